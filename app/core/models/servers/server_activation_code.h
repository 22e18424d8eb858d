#pragma once

#include <QJsonObject>
#include <QString>

// A one-time code that links a server to the company: a waiting one as listed (id, name, expiry),
// or a new one as generated (the code itself and its expiry). Texts as the backend wrote them;
// fields of another type count as blank.
class ServerActivationCode final
{
public:
    static ServerActivationCode fromMap(const QJsonObject &map);

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    // Only a newly generated code carries it; the list never does.
    const QString &code() const { return m_code; }
    const QString &expiresAt() const { return m_expiresAt; }

private:
    QString m_id;
    QString m_name;
    QString m_code;
    QString m_expiresAt;
};
