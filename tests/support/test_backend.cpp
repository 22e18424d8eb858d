#include "support/test_backend.h"

#include "backend_client/backend_exception.h"
#include "support/await.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <stdexcept>

namespace {

constexpr int kAdminTimeoutMs = 30000;

QString uuidHex()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// Permission rows with the defaults each role has without one.
QString permissionInsert(const QString &role)
{
    const bool manager = role == QLatin1String("owner") || role == QLatin1String("admin");
    const bool technician = role == QLatin1String("technician");
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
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
    if (envPath.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw std::runtime_error("TestBackend: no backend.env at '" + envPath.toStdString()
                                 + "' (is the test declared BACKEND?)");
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (line.startsWith(QLatin1Char('#')) || equals <= 0)
            continue;
        const QString key = line.left(equals);
        QString value = line.mid(equals + 1);
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))))
            value = value.mid(1, value.size() - 2);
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
    if (!m_url.isValid() || m_anonKey.isEmpty() || m_serviceKey.isEmpty())
        throw std::runtime_error("TestBackend: " + envPath.toStdString()
                                 + " lacks the URL, the anon key or the service key (started without --test?)");
    // The service key as the client's key: every admin call carries it as its bearer.
    m_admin = std::make_unique<BackendClient>(m_url, m_serviceKey);
}

TestBackend::~TestBackend() = default;

QString TestBackend::uniqueEmail(const QString &prefix)
{
    return prefix + QLatin1Char('.') + uuidHex() + QStringLiteral("@test.morvane.local");
}

QString TestBackend::uniqueName(const QString &prefix)
{
    return prefix + QLatin1Char('_') + uuidHex();
}

QByteArray TestBackend::admin(const QString &path, const QJsonObject &body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = m_admin->endpoint(QStringLiteral("/admin/v1/") + path);
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.headers.emplaceBack("Content-Type", "application/json");
    request.options.timeoutMs = kAdminTimeoutMs;
    const HttpResponse response = awaitTask(m_admin->send(std::move(request)), kAdminTimeoutMs + 5000);
    if (!response.isSuccess())
        throw std::runtime_error("TestBackend: /admin/v1/" + path.toStdString() + " answered "
                                 + std::to_string(response.status) + ": " + response.body.toStdString() + " for "
                                 + QJsonDocument(body).toJson(QJsonDocument::Compact).left(300).toStdString());
    return response.body;
}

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
    if (id.isEmpty())
        throw std::runtime_error("TestBackend: user creation gave no id");
    return {id, email, password};
}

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

std::unique_ptr<BackendClient> TestBackend::newClient(AuthOptions options) const
{
    return std::make_unique<BackendClient>(m_url, m_anonKey, std::move(options));
}

Session TestBackend::signIn(BackendClient &client, const QString &email, const QString &password)
{
    const AuthResponse response = awaitTask(client.signInWithPassword(email, password));
    if (!response.session)
        throw std::runtime_error("TestBackend: sign-in gave no session");
    return *response.session;
}

TestMember TestBackend::addMember(const QString &companyId, const QString &role)
{
    TestMember member;
    member.role = role;
    member.user = createUser(uniqueEmail(role));
    sql(QStringLiteral("insert into public.company_members (company_id, user_id, role, active, is_technician,"
                       " first_name, last_name, email) values ($1::uuid, $2::uuid, $3, true, $4::boolean, $5, $6, $7)"),
        {companyId, member.user.id, role, role == QLatin1String("technician") ? QStringLiteral("true") : QStringLiteral("false"),
         QStringLiteral("Test"), role, member.user.email});
    sql(permissionInsert(role), {companyId, member.user.id});
    member.client = newClient();
    signIn(*member.client, member.user.email, member.user.password);
    return member;
}

TestCompany TestBackend::createCompany(QString name)
{
    if (name.isEmpty())
        name = uniqueName(QStringLiteral("Azienda"));
    const QList<QJsonObject> rows = sql(QStringLiteral("insert into public.companies (name) values ($1) returning id"), {name});
    if (rows.size() != 1)
        throw std::runtime_error("TestBackend: company insert gave no row");
    TestCompany company;
    company.id = rows.first().value(QLatin1String("id")).toString();
    company.name = name;
    company.owner = addMember(company.id, QStringLiteral("owner"));
    company.admin = addMember(company.id, QStringLiteral("admin"));
    company.technician = addMember(company.id, QStringLiteral("technician"));
    return company;
}
