/*
 * Builds the "Notifiche email" placeholder and moves the company it was opened for into it.
 */
#include "pages/notification_settings_page.h"

NotificationSettingsPage::NotificationSettingsPage(Company company, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Notifiche email"), parent)
    , m_company(std::move(company))
{
    setObjectName(QStringLiteral("NotificationSettingsPage"));
}
