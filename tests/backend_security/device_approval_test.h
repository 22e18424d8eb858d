#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// Company data reaches a session only through a device the company approved for the member:
// tables, stored files and functions alike, whatever the session's membership.
class DeviceApprovalTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void companyData_data();
    void companyData();

private:
    QString resolve(QString text) const;

    QMap<QString, QString> m_names;  // placeholder -> id
    QMap<QString, QString> m_tokens; // principal -> access token
};
