#pragma once

#include "models/backend_configuration.h"
#include "pages/placeholder_page.h"

// Where the user will choose the company server; until that page is built it
// only keeps the configuration it was opened with and offers the way back.
class ServerConfigurationPage final : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit ServerConfigurationPage(BackendConfiguration configuration, QWidget *parent = nullptr);

    const BackendConfiguration &configuration() const { return m_configuration; }

private:
    BackendConfiguration m_configuration;
};
