#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// Rules the pages only hide hold at the API: feature rights on reads (surveys in full only with
// their own right), a contract's customer in its own company, the owner's columns, the backend's
// author, creation time and status stamps, audit entries only of the member's own rights,
// labelled from their record, the vault's key only for approved devices, support requests that
// lapse, and refusals answered as refusals.
class RightsEnforcedTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void request_data();
    void request();
    void statisticsCountSurveysForTheirReadersOnly_data();
    void statisticsCountSurveysForTheirReadersOnly();

private:
    QString resolve(QString text) const;

    QMap<QString, QString> m_names; // placeholder -> id
    QMap<QString, QString> m_tokens; // principal -> access token
};
