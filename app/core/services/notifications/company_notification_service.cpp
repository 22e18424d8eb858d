/*
 * Loads and saves a company's e-mail notification settings, lists its recent deliveries and
 * requests a test mail, all through one backend client shared with the audit service. Loading
 * writes nothing: without a stored row the defaults exist only in memory until they are saved.
 * Saving stores the row first and logs it second, so a write that throws leaves no audit entry.
 * The test mail request carries the company id but no settings, so a caller must save edits before
 * testing them.
 */
#include "services/notifications/company_notification_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/functions_client.h"
#include "models/audit/audit_event_type.h"
#include "models/common/models_of.h"
#include "utils/app_exception.h"

#include <QDateTime>
#include <QJsonValue>
#include <QMap>

CompanyNotificationService::CompanyNotificationService(BackendClient &client)
    : m_client(client), m_audit(client)
{}

QCoro::Task<CompanyNotificationSettings> CompanyNotificationService::getSettings(QString companyId,
                                                                                 QString defaultSenderName)
{
    auto read = m_client.from(QStringLiteral("company_notification_settings"))
                    .select()
                    .eq(QStringLiteral("company_id"), companyId)
                    .limit(1)
                    .maybeSingle();
    const std::optional<QJsonObject> row = co_await std::move(read);
    if (row)
        co_return CompanyNotificationSettings::fromMap(*row);
    // Stays empty when nobody is signed in; the defaults are then built without an address instead
    // of failing.
    std::optional<QString> email;
    if (const std::optional<User> user = m_client.currentUser())
        email = user->email;
    co_return CompanyNotificationSettings::defaults(companyId, defaultSenderName, email);
}

QCoro::Task<> CompanyNotificationService::saveSettings(CompanyNotificationSettings settings)
{
    // Checked before anything is written, because the row needs the user's id for `updated_by`.
    const std::optional<User> user = m_client.currentUser();
    if (!user)
        throw AppException(QStringLiteral("Utente non autenticato."));
    QJsonObject row = settings.toUpsertMap();
    // The backend stamps both again; sent so a row written by hand looks the same.
    row.insert(QStringLiteral("updated_by"), user->id);
    // `company_id` is the conflict key: a second save for the same company updates its row instead
    // of adding another.
    auto write = m_client.from(QStringLiteral("company_notification_settings"))
                     .upsert(row, QStringLiteral("company_id"))
                     .execute();
    co_await std::move(write);
    QJsonObject metadata;
    metadata.insert(QStringLiteral("notify_technician_assignment"), settings.notifyTechnicianAssignment());
    metadata.insert(QStringLiteral("notify_administration_report"), settings.notifyAdministrationReport());
    // Only the number of addresses goes into the audit metadata, not the addresses: two
    // administrators are logged as 2.
    metadata.insert(QStringLiteral("admin_email_count"), static_cast<int>(settings.adminEmails().size()));
    const QString companyId = settings.companyId();
    const QString entityType = audit_entity_type::company;
    const QString eventType = audit_event_type::notificationsSettingsUpdate;
    const std::optional<QString> entityId = companyId;
    const std::optional<QJsonObject> auditMetadata = metadata;
    co_await m_audit.log(companyId, entityType, eventType, entityId, std::nullopt, auditMetadata);
}

QCoro::Task<QList<NotificationDelivery>> CompanyNotificationService::getRecentDeliveries(QString companyId)
{
    // The order on `id` breaks ties: deliveries with the same `created_at` keep a fixed order, so
    // the limit cuts the list at the same place on each read.
    auto read = m_client.from(QStringLiteral("notification_deliveries"))
                    .select()
                    .eq(QStringLiteral("company_id"), companyId)
                    .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                    .order(QStringLiteral("id"))
                    .limit(kRecentDeliveries)
                    .rows();
    const QList<QJsonObject> rows = co_await std::move(read);
    co_return modelsOf<NotificationDelivery>(rows);
}

QCoro::Task<QJsonObject> CompanyNotificationService::sendTestEmail(QString companyId)
{
    // A fresh token, so a session about to expire does not fail the mail half-way.
    RequestOptions options;
    auto refresh = m_client.refreshSession(options);
    co_await std::move(refresh);
    // Read only after the refresh has finished; a session copied earlier would still carry the old
    // access token into the header below.
    const std::optional<Session> session = m_client.currentSession();
    if (!session || !m_client.currentUser())
        throw AppException(QStringLiteral("Sessione non disponibile. Esci da Morvane ed effettua nuovamente il login."));
    QJsonObject body;
    body.insert(QStringLiteral("company_id"), companyId);
    QMap<QString, QString> headers;
    headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + session->accessToken);
    FunctionsClient functions = m_client.functions();
    const QString name = QStringLiteral("send-test-email");
    auto call = functions.invoke(name, body, headers);
    const FunctionResponse response = co_await std::move(call);
    if (response.status >= 400) {
        // `toObject()` gives an empty object when the answer is not one, so this lookup is
        // harmless for a plain-text or empty body.
        const QJsonValue error = response.data.toObject().value(QLatin1String("error"));
        if (response.data.isObject() && error.isString())
            throw AppException(error.toString());
        // Without a text under `error` the status is all there is to show: a 503 with an HTML body
        // gives "Test email non riuscito (503).".
        throw AppException(QStringLiteral("Test email non riuscito (%1).").arg(response.status));
    }
    if (response.data.isObject())
        co_return response.data.toObject();
    QJsonObject unknown;
    unknown.insert(QStringLiteral("status"), QStringLiteral("unknown"));
    co_return unknown;
}
