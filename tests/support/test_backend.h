#pragma once

#include "backend_client/auth_options.h"
#include "backend_client/backend_client.h"
#include "backend_client/session.h"
#include "models/devices/app_device_credential.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>
#include <memory>

class FakeSecureStorage;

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
    // The device its sessions registered in the company; empty when signed in without one.
    AppDeviceCredential deviceCredential;
};

// The backend gives company data only to a session whose device the company approved.
// `Approved`: the sign-in registers the device a returning member has, approved the real
// way (a company's first administrator device by the backend's own rule, any other by the
// owner's session). `None`: no device, as a first sign-in before the application's gate.
enum class TestDevice
{
    Approved,
    None,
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

    // The /rest/v1 requests the user made so far, by method and path ("GET companies": 2); `reset`
    // starts the count again.
    QHash<QString, int> restCalls(const QString &userId, bool reset = false);

    std::unique_ptr<BackendClient> newClient(AuthOptions options = {}) const;
    // With `TestDevice::Approved`, registers the session's device in every company the user is an
    // active member of; the same user in the same company always has the same device.
    Session signIn(BackendClient &client, const QString &email, const QString &password,
                   TestDevice device = TestDevice::Approved);

    // A company with an owner, an administrator and a technician, each signed in on its own client.
    TestCompany createCompany(QString name = {}, TestDevice device = TestDevice::Approved);

    // Registers (and gets approved) the device of the client's current session in every company
    // its user belongs to now: for a membership added after the sign-in, as the gate would.
    void registerSessionDevices(BackendClient &client, const QString &password);

    // The device the user's sessions registered in the company; empty when none did.
    AppDeviceCredential deviceCredential(const QString &companyId, const QString &userId) const;
    // Puts the user's device credentials (one per company) where the application's device identity
    // reads them, so the application's gate finds its device approved, as on a returning device.
    // Before the application signs in: its gate reads the store as soon as the session begins.
    void storeDevices(FakeSecureStorage &storage, const QString &userId) const;

private:
    struct Approver
    {
        QString email;
        QString password;
        std::unique_ptr<BackendClient> client; // signed in when first needed
    };

    QByteArray admin(const QString &path, const QJsonObject &body);
    TestMember addMember(const QString &companyId, const QString &role, TestDevice device);
    void registerDevices(BackendClient &client, const Session &session, const QString &password);
    QJsonObject deviceCommand(BackendClient &client, const QString &action, const QJsonObject &input);

    QUrl m_url;
    QString m_anonKey;
    QString m_serviceKey;
    QUrl m_relayUrl;
    QString m_pgConninfo;
    std::unique_ptr<BackendClient> m_admin;
    QHash<QString, AppDeviceCredential> m_devices; // by company id + "/" + user id
    std::map<QString, Approver> m_approvers;       // by company id: an administrator with an approved device
};
