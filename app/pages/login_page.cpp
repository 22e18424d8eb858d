/*
 * Builds the "Accedi" placeholder and moves the backend configuration into it.
 */
#include "pages/login_page.h"

LoginPage::LoginPage(BackendConfiguration configuration, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Accedi"), parent)
    , m_configuration(std::move(configuration))
{
    setObjectName(QStringLiteral("LoginPage"));
}
