#pragma once

#include <QObject>
#include <QString>

// One reading of an e-mail address on every route that takes one: sign-up and recovery (read by
// the server) and a company's invitations (read by the database) accept and refuse the same
// addresses, and the database's own check agrees.
class AddressRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyRouteReadsAnAddressAlike_data();
    void everyRouteReadsAnAddressAlike();

private:
    QString m_company;
    QString m_ownerToken;
};
