/*
 * Builds the "Calendario" placeholder and moves the given company into it.
 */
#include "pages/calendar_page.h"

CalendarPage::CalendarPage(Company company, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Calendario"), parent)
    , m_company(std::move(company))
{
    setObjectName(QStringLiteral("CalendarPage"));
}
