/*
 * Builds the "Autorizzazioni" placeholder and moves the given company into it.
 */
#include "pages/device_access_page.h"

DeviceAccessPage::DeviceAccessPage(Company company, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Autorizzazioni"), parent)
    , m_company(std::move(company))
{
    setObjectName(QStringLiteral("DeviceAccessPage"));
}
