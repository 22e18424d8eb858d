#pragma once

#include "models/backend_configuration.h"
#include "pages/placeholder_page.h"

#include <QString>

// The sign-in page for the backend of this run. Stands in until its own subsystem replaces it; it keeps
// what it was opened with so the way it was reached can be checked.
class LoginPage final : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit LoginPage(BackendConfiguration configuration, QWidget *parent = nullptr);

    const BackendConfiguration &configuration() const { return m_configuration; }

private:
    BackendConfiguration m_configuration;
};
