#pragma once

#include "backend_client/auth_options.h"
#include "backend_client/backend_client.h"
#include "backend_client/session.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

struct TestUser
{
    QString id;
    QString email;
    QString password;
};

// A member of a test company with its own client, already signed in.
struct TestMember
{
    TestUser user;
    QString role;
    std::unique_ptr<BackendClient> client;
};

struct TestCompany
{
    QString id;
    QString name;
    TestMember owner;
    TestMember admin;
    TestMember technician;
};

// The local backend the CTest fixture started for this run, read from the file
// MORVANE_BACKEND_ENV names, and its test administration. Every call blocks in a
// nested event loop and throws on failure, so tests read straight through.
class TestBackend final
{
public:
    TestBackend(); // throws std::runtime_error when the backend's file is missing or incomplete
    ~TestBackend();

    const QUrl &url() const { return m_url; }
    const QString &anonKey() const { return m_anonKey; }
    const QString &serviceKey() const { return m_serviceKey; }
    const QUrl &relayUrl() const { return m_relayUrl; }
    const QString &pgConninfo() const { return m_pgConninfo; }

    // A fresh address, so tests never meet each other's users.
    static QString uniqueEmail(const QString &prefix = QStringLiteral("user"));
    static QString uniqueName(const QString &prefix); // letters, digits and "_": usable as an identifier

    // E-mail confirmed. An empty e-mail or password gets a fresh one.
    TestUser createUser(QString email = {}, QString password = {}, QJsonObject metadata = {});
    // Runs as the database owner, without row-level security; $1..$n bound as text.
    QList<QJsonObject> sql(const QString &query, const QStringList &params = {});

    std::unique_ptr<BackendClient> newClient(AuthOptions options = {}) const;
    Session signIn(BackendClient &client, const QString &email, const QString &password);

    // A company with an owner, an administrator and a technician, each signed in on its own client.
    TestCompany createCompany(QString name = {});

private:
    QByteArray admin(const QString &path, const QJsonObject &body);
    TestMember addMember(const QString &companyId, const QString &role);

    QUrl m_url;
    QString m_anonKey;
    QString m_serviceKey;
    QUrl m_relayUrl;
    QString m_pgConninfo;
    std::unique_ptr<BackendClient> m_admin;
};
