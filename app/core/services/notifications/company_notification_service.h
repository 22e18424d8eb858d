#pragma once

#include "models/notifications/company_notification_settings.h"
#include "models/notifications/notification_delivery.h"
#include "services/company/audit_service.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class BackendClient;

// The company's e-mail notification settings, the log of the mails sent for it and the test
// e-mail, over the backend's tables and the "send-test-email" function.
class CompanyNotificationService final
{
public:
    explicit CompanyNotificationService(BackendClient &client);

    static constexpr int kRecentDeliveries = 30;

    // The stored row; without one, the defaults with `defaultSenderName` and the signed-in
    // user's e-mail as reply-to and administration address.
    QCoro::Task<CompanyNotificationSettings> getSettings(QString companyId, QString defaultSenderName);
    // Writes the row (one per company) and its audit entry; the entry never fails the save.
    QCoro::Task<> saveSettings(CompanyNotificationSettings settings);
    // The newest deliveries first (no date last), at most kRecentDeliveries.
    QCoro::Task<QList<NotificationDelivery>> getRecentDeliveries(QString companyId);
    // Sends the test mail to the stored administration addresses with a freshly refreshed
    // session; the function's answer, {"status": "unknown"} when it is not an object.
    QCoro::Task<QJsonObject> sendTestEmail(QString companyId);

private:
    BackendClient &m_client;
    AuditService m_audit;
};
