/*
 * Connects tests to a local backend: the constructor reads addresses and keys from an env file,
 * and a client holding the service key then posts to the /admin/v1/ endpoints that create users,
 * run SQL and count REST calls. createCompany builds on these: it inserts a company, and addMember
 * adds a user with its membership and permission rows and signs it in on a client of its own.
 * Sign-ins with a device pass through registerDevices, which shares two caches for the object's
 * life: credentials by company and user, and one approver per company. An owner or admin must have
 * signed in with a device before another member's pending device can be approved.
 */
#include "support/test_backend.h"

#include "backend_client/backend_exception.h"
#include "services/devices/app_device_access_service.h"
#include "services/devices/app_device_identity.h"
#include "support/await.h"
#include "support/fake_secure_storage.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUuid>

#include <stdexcept>

namespace {

// Milliseconds: the limit of a request in admin() and of the wait in deviceCommand().
constexpr int kAdminTimeoutMs = 30000;
// The first try counts too: 30 attempts have 29 pauses of one second between them, so a backend
// that stays busy fails the test after about half a minute plus the time the requests take.
constexpr int kBusyAttempts = 30;

// 32 hex digits without braces or hyphens, so the result fits inside an SQL identifier as well as
// an e-mail address.
QString uuidHex()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// Permission rows with the defaults each role has without one.
QString permissionInsert(const QString &role)
{
    // Owner and admin share one set of defaults. A role that is neither of these nor technician
    // gets the four views written as a literal true below and nothing more.
    const bool manager = role == QLatin1String("owner") || role == QLatin1String("admin");
    const bool technician = role == QLatin1String("technician");
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    // Values match the column list by position, so a new column needs its value at the same place.
    // %1 is true for managers, %2 for managers and technicians, and %3 is the vault level. A
    // technician thus edits interventions and sees and edits activities, while site surveys, work
    // orders and rental contracts stay closed. arg() leaves $1 and $2 alone for sql() to bind.
    return QStringLiteral(
               "insert into public.company_member_permissions (company_id, user_id,"
               " can_view_customers, can_edit_customers, can_view_systems, can_edit_systems,"
               " can_view_documents, can_edit_documents, can_view_interventions, can_edit_interventions,"
               " can_validate_interventions, can_edit_intervention_costs, can_view_site_surveys,"
               " can_edit_site_surveys, can_view_work_orders, can_edit_work_orders, can_view_activities,"
               " can_edit_activities, can_view_rental_contracts, can_edit_rental_contracts, vault_access,"
               " can_manage_users, feature_permissions)"
               " values ($1::uuid, $2::uuid, true, %1, true, %1, true, %1, true, %2, %1, %1, %1, %1, %1, %1,"
               " %2, %2, %1, %1, '%3', %1, '{}'::jsonb)")
        .arg(flag(manager), flag(manager || technician), manager ? QStringLiteral("admin") : QStringLiteral("none"));
}

} // namespace

TestBackend::TestBackend()
{
    const QString envPath = qEnvironmentVariable("MORVANE_BACKEND_ENV");
    QFile file(envPath);
    // A test declared BACKEND gets the variable from its fixture; a bench from whoever started the backend.
    if (envPath.isEmpty())
        throw std::runtime_error("MORVANE_BACKEND_ENV is not set: it names the backend.env of a local backend started"
                                 " with --test (scripts/backend-start <data dir> --test; a test is declared BACKEND)");
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("MORVANE_BACKEND_ENV names '" + envPath.toStdString()
                                 + "', which cannot be read: no backend started there with --test?");
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // The first '=' separates key and value, so a value that contains more of them, as a
        // connection string may, stays whole.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // indexOf gives -1 for a line without '=' and 0 for one that starts with it, so blank
        // lines and lines with an empty key are passed over along with the comments.
        if (line.startsWith(QLatin1Char('#')) || equals <= 0)
            continue;
        const QString key = line.left(equals);
        QString value = line.mid(equals + 1);
        // One pair of quotes is dropped, so 'abc' gives abc; the text between them is taken
        // literally, without escape sequences.
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))))
            value = value.mid(1, value.size() - 2);
        // Other keys in the file are ignored, and a key that appears twice keeps its last value.
        if (key == QLatin1String("MORVANE_BACKEND_URL"))
            m_url = QUrl(value);
        else if (key == QLatin1String("MORVANE_BACKEND_ANON_KEY"))
            m_anonKey = value;
        else if (key == QLatin1String("MORVANE_BACKEND_SERVICE_KEY"))
            m_serviceKey = value;
        else if (key == QLatin1String("MORVANE_RELAY_URL"))
            m_relayUrl = QUrl(value);
        else if (key == QLatin1String("MORVANE_BACKEND_PG_CONNINFO"))
            m_pgConninfo = value;
    }
    // The relay URL and the database connection string may be absent; their getters then return
    // empty values, and a test that needs them has to check.
    if (!m_url.isValid() || m_anonKey.isEmpty() || m_serviceKey.isEmpty())
        throw std::runtime_error("TestBackend: " + envPath.toStdString()
                                 + " lacks the URL, the anon key or the service key (started without --test?)");
    // The service key as the client's key: every admin call carries it as its bearer.
    m_admin = std::make_unique<BackendClient>(m_url, m_serviceKey);
}

TestBackend::~TestBackend() = default;

// addMember passes the role as prefix, so an address such as "owner." plus 32 hex digits tells
// which member it belongs to.
QString TestBackend::uniqueEmail(const QString &prefix)
{
    return prefix + QLatin1Char('.') + uuidHex() + QStringLiteral("@test.morvane.local");
}

QString TestBackend::uniqueName(const QString &prefix)
{
    return prefix + QLatin1Char('_') + uuidHex();
}

// Posts the body as JSON and returns the raw answer. createUser, sql and restCalls all go through
// here, so they share its retries and its rule that an unsuccessful status becomes an exception.
QByteArray TestBackend::admin(const QString &path, const QJsonObject &body)
{
    HttpResponse response;
    // A backend whose connections are all taken (a loaded machine running many suites) answers
    // 503 "server_busy" before it runs anything: the fixture waits as asked and sends it again.
    for (int attempt = 1;; ++attempt) {
        // Built anew in each round, because send() is given the request by move.
        HttpRequest request;
        request.method = "POST";
        request.url = m_admin->endpoint(QStringLiteral("/admin/v1/") + path);
        request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        request.headers.emplaceBack("Content-Type", "application/json");
        request.options.timeoutMs = kAdminTimeoutMs;
        // The outer wait is 35000 ms against the request's own 30000 ms, so a slow request can end
        // by its own timeout before the wait gives up on it.
        response = awaitTask(m_admin->send(std::move(request)), kAdminTimeoutMs + 5000);
        // Both marks are required: another kind of 503 might follow work already done, and
        // repeating an insert could then add a second row. On the last attempt the busy answer
        // leaves the loop and throws below.
        if (response.status != 503 || !response.body.contains("server_busy") || attempt == kBusyAttempts)
            break;
        // A nested event loop, unlike a sleep, keeps this thread's timers and sockets running
        // during the one-second pause.
        QEventLoop wait;
        QTimer::singleShot(1000, &wait, &QEventLoop::quit);
        wait.exec();
    }
    // The request is quoted up to 300 bytes, enough to recognise the query without burying the
    // backend's answer.
    if (!response.isSuccess())
        throw std::runtime_error("TestBackend: /admin/v1/" + path.toStdString() + " answered "
                                 + std::to_string(response.status) + ": " + response.body.toStdString() + " for "
                                 + QJsonDocument(body).toJson(QJsonDocument::Compact).left(300).toStdString());
    return response.body;
}

// Returns the password in plain text beside the id, since signIn needs it later and a generated
// one is known nowhere else in the test.
TestUser TestBackend::createUser(QString email, QString password, QJsonObject metadata)
{
    if (email.isEmpty())
        email = uniqueEmail();
    if (password.isEmpty())
        password = QStringLiteral("Pw-") + uuidHex();
    const QJsonObject answer = QJsonDocument::fromJson(admin(QStringLiteral("users"),
                                                             {{QStringLiteral("email"), email},
                                                              {QStringLiteral("password"), password},
                                                              {QStringLiteral("user_metadata"), metadata}}))
                                   .object();
    const QString id = answer.value(QLatin1String("id")).toString();
    // An answer that is not a JSON object also ends here, because reading "id" from it gives an
    // empty string.
    if (id.isEmpty())
        throw std::runtime_error("TestBackend: user creation gave no id");
    return {id, email, password};
}

// Each row is an object keyed by column name or alias. An answer that is not a JSON array gives an
// empty list, just as an empty array does, so callers check the size or read with value(0).
// Parameters travel as strings, hence casts such as $1::uuid in the queries.
QList<QJsonObject> TestBackend::sql(const QString &query, const QStringList &params)
{
    const QByteArray body = admin(QStringLiteral("sql"), {{QStringLiteral("sql"), query},
                                                          {QStringLiteral("params"), QJsonArray::fromStringList(params)}});
    QList<QJsonObject> rows;
    const QJsonArray array = QJsonDocument::fromJson(body).array();
    for (const QJsonValue &row : array)
        rows.append(row.toObject());
    return rows;
}

QHash<QString, int> TestBackend::restCalls(const QString &userId, bool reset)
{
    const QJsonObject answer = QJsonDocument::fromJson(admin(QStringLiteral("rest-calls"),
                                                             {{QStringLiteral("user_id"), userId},
                                                              {QStringLiteral("reset"), reset}}))
                                   .object();
    QHash<QString, int> calls;
    // The keys are taken over as the backend wrote them; a value that is not an integer counts as
    // 0.
    for (auto it = answer.begin(); it != answer.end(); ++it)
        calls.insert(it.key(), it.value().toInt());
    return calls;
}

// Carries the anon key, unlike m_admin, so requests have the rights of whoever signs in on it and
// not those of the service key. The caller owns the client.
std::unique_ptr<BackendClient> TestBackend::newClient(AuthOptions options) const
{
    return std::make_unique<BackendClient>(m_url, m_anonKey, std::move(options));
}

Session TestBackend::signIn(BackendClient &client, const QString &email, const QString &password, TestDevice device)
{
    const AuthResponse response = awaitTask(client.signInWithPassword(email, password));
    if (!response.session)
        throw std::runtime_error("TestBackend: sign-in gave no session");
    // Has to follow the session check, because the device commands run on this client as the
    // signed-in user. The password goes along in case this user becomes the company's approver.
    if (device == TestDevice::Approved)
        registerDevices(client, *response.session, password);
    return *response.session;
}

// Runs as the user of the given client and not through admin(), so the backend decides by that
// user's rights.
QJsonObject TestBackend::deviceCommand(BackendClient &client, const QString &action, const QJsonObject &input)
{
    const QJsonValue answer = awaitTask(
        client.rpc(QStringLiteral("app_device_command"), {{QStringLiteral("action"), action}, {QStringLiteral("input"), input}})
            .execute(),
        kAdminTimeoutMs);
    if (!answer.isObject())
        throw std::runtime_error("TestBackend: app_device_command " + action.toStdString() + " gave no object");
    return answer.toObject();
}

// Registers the user's device in each company where the membership and the company are active. An
// approved device is done, a pending one is decided by the company's approver, and another state
// throws. Memberships are read with sql(), so the list does not depend on what the session may see
// before its device is approved. Without an active membership nothing happens.
void TestBackend::registerDevices(BackendClient &client, const Session &session, const QString &password)
{
    const QString userId = session.user.id;
    const QList<QJsonObject> memberships =
        sql(QStringLiteral("select m.company_id::text as company_id, m.role from public.company_members m"
                           " join public.companies c on c.id = m.company_id"
                           " where m.user_id = $1::uuid and m.active and c.active order by m.company_id"),
            {userId});
    for (const QJsonObject &membership : memberships) {
        const QString companyId = membership.value(QLatin1String("company_id")).toString();
        // deviceCredential looks entries up by this same layout and storeDevices cuts the user
        // part off again, so the three must change together.
        const QString key = companyId + QLatin1Char('/') + userId;
        // Generated once per company and user; a later sign-in sends the stored credential again
        // instead of presenting a new device that needs its own approval.
        if (!m_devices.contains(key))
            m_devices.insert(key, AppDeviceCredential::generate(QString(AppDeviceAccessService::platformName)));
        const AppDeviceCredential device = m_devices.value(key);
        const QJsonObject record = deviceCommand(client, QStringLiteral("register"),
                                                 {{QStringLiteral("company_id"), companyId},
                                                  {QStringLiteral("platform"), QString(AppDeviceAccessService::platformName)},
                                                  {QStringLiteral("credential"), device.credential},
                                                  {QStringLiteral("label"), device.label}});
        const QString state = record.value(QLatin1String("state")).toString();
        if (state == QLatin1String("approved")) {
            const QString role = membership.value(QLatin1String("role")).toString();
            // The first owner or admin seen with an approved device is kept as approver. In
            // createCompany that is the owner, whose entry then serves the admin and the
            // technician. The client stays null until a pending device needs it.
            if (!m_approvers.contains(companyId) && (role == QLatin1String("owner") || role == QLatin1String("admin")))
                m_approvers.emplace(companyId, Approver{session.user.email, password, nullptr});
            continue;
        }
        if (state != QLatin1String("pending"))
            throw std::runtime_error("TestBackend: the member's device is " + state.toStdString()
                                     + " (refused by an administrator, so the test support does not approve it)");
        const auto approver = m_approvers.find(companyId);
        if (approver == m_approvers.end())
            throw std::runtime_error("TestBackend: no approved administrator device in the company to approve a"
                                     " member's device (sign in its owner with a device first)");
        // signIn re-enters this function for the approver. Its stored credential is already
        // approved in this company, so the inner call takes the approved branch here and needs no
        // decision. It may add approvers for other companies, which leaves the iterator valid
        // because m_approvers is a std::map.
        if (!approver->second.client) {
            // Another sign-in of the administrator on its own device: the same, approved record.
            approver->second.client = newClient();
            signIn(*approver->second.client, approver->second.email, approver->second.password);
        }
        // Sent by the approver's client about the member's record: id and updated_at go back
        // exactly as the register answer gave them, so the decision refers to that state of the
        // record.
        deviceCommand(*approver->second.client, QStringLiteral("decide"),
                      {{QStringLiteral("company_id"), companyId},
                       {QStringLiteral("device_id"), record.value(QLatin1String("id")).toString()},
                       {QStringLiteral("user_id"), userId},
                       {QStringLiteral("updated_at"), record.value(QLatin1String("updated_at")).toString()},
                       {QStringLiteral("state"), QStringLiteral("approved")}});
    }
}

// The password must belong to the user of the current session, since it is stored for later
// sign-ins if that user becomes an approver.
void TestBackend::registerSessionDevices(BackendClient &client, const QString &password)
{
    const std::optional<Session> session = client.currentSession();
    if (!session)
        throw std::runtime_error("TestBackend: the client is not signed in");
    registerDevices(client, *session, password);
}

AppDeviceCredential TestBackend::deviceCredential(const QString &companyId, const QString &userId) const
{
    return m_devices.value(companyId + QLatin1Char('/') + userId);
}

void TestBackend::storeDevices(FakeSecureStorage &storage, const QString &userId) const
{
    // The key the application's identity derives from the URL its own client normalised.
    const QString url = newClient()->url().toString();
    const QString suffix = QLatin1Char('/') + userId;
    // Keys have the form company/user, so for user U the suffix "/U" picks the entries and
    // chopping it from "C/U" leaves the company id C.
    for (auto it = m_devices.cbegin(); it != m_devices.cend(); ++it)
        if (it.key().endsWith(suffix))
            storage.values.insert(AppDeviceIdentity::storageKey(url, it.key().chopped(suffix.size()), userId),
                                  QString::fromUtf8(it.value().toJson()));
}

// The order matters: registerDevices reads the active memberships during the sign-in, so signing
// in before the membership insert would register no device and leave deviceCredential empty.
TestMember TestBackend::addMember(const QString &companyId, const QString &role, TestDevice device)
{
    TestMember member;
    member.role = role;
    member.user = createUser(uniqueEmail(role));
    // The boolean is passed as the text "true" or "false" and cast in the query, because
    // parameters are bound as text.
    sql(QStringLiteral("insert into public.company_members (company_id, user_id, role, active, is_technician,"
                       " first_name, last_name, email) values ($1::uuid, $2::uuid, $3, true, $4::boolean, $5, $6, $7)"),
        {companyId, member.user.id, role, role == QLatin1String("technician") ? QStringLiteral("true") : QStringLiteral("false"),
         QStringLiteral("Test"), role, member.user.email});
    sql(permissionInsert(role), {companyId, member.user.id});
    member.client = newClient();
    signIn(*member.client, member.user.email, member.user.password, device);
    member.deviceCredential = deviceCredential(companyId, member.user.id);
    return member;
}

// With TestDevice::None the three members are signed in but no approver is recorded, so an owner
// or admin has to sign in with a device before another member's pending device can be approved.
TestCompany TestBackend::createCompany(QString name, TestDevice device)
{
    if (name.isEmpty())
        name = uniqueName(QStringLiteral("Azienda"));
    const QList<QJsonObject> rows = sql(QStringLiteral("insert into public.companies (name) values ($1) returning id"), {name});
    if (rows.size() != 1)
        throw std::runtime_error("TestBackend: company insert gave no row");
    TestCompany company;
    company.id = rows.first().value(QLatin1String("id")).toString();
    company.name = name;
    // The owner first: its device is the company's first administrator device.
    company.owner = addMember(company.id, QStringLiteral("owner"), device);
    company.admin = addMember(company.id, QStringLiteral("admin"), device);
    company.technician = addMember(company.id, QStringLiteral("technician"), device);
    return company;
}
