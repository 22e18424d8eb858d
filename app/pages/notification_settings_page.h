#pragma once

#include "models/company.h"
#include "pages/placeholder_page.h"

// The company's e-mail notification settings. Stands in until its own subsystem replaces it;
// it keeps the company it was opened for.
class NotificationSettingsPage final : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit NotificationSettingsPage(Company company, QWidget *parent = nullptr);

    const Company &company() const { return m_company; }

private:
    Company m_company;
};
