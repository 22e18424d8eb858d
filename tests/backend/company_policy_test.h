/*
 * Declares a Qt Test suite whose slots run in declaration order and share the ids of two companies
 * and their users, plus sign-ins keyed by user id.
 */
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class CompanyPolicyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void membersOnlyTouchTheirCompany_data();
    void membersOnlyTouchTheirCompany();
    void auditEvents_cannotBeChangedByAnyone();
    void restRequests_seeAndChangeNothingOfAnotherCompany();

private:
    QString m_companyA, m_companyB;
    QString m_ownerA, m_ownerB, m_technicianA, m_formerA;
    QHash<QString, QString> m_sessions; // user id -> a sign-in whose device the company approved
};
