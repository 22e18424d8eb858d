/*
 * Builds the "Nuova password" placeholder, which takes nothing but its parent.
 */
#include "pages/password_recovery_page.h"

PasswordRecoveryPage::PasswordRecoveryPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("Nuova password"), parent)
{
    setObjectName(QStringLiteral("PasswordRecoveryPage"));
}
