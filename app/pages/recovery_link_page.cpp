/*
 * Placeholder with a fixed title; its object name replaces the base's.
 */
#include "pages/recovery_link_page.h"

RecoveryLinkPage::RecoveryLinkPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("Recupero password"), parent)
{
    setObjectName(QStringLiteral("RecoveryLinkPage"));
}
