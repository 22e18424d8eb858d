#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// A procedure's refusal of a row that is not there, or that changed since the caller read it,
// answers 404 or 409 with its own text, never 500 as a failure of the server.
class RefusalStatusTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusals_data();
    void refusals();

private:
    QMap<QString, QString> m_names;  // placeholder -> id
    QMap<QString, QString> m_tokens; // principal -> access token
};
