#include "pages/persistent_navigation_shell.h"

PersistentNavigationShell::PersistentNavigationShell(QWidget *child, QWidget *parent)
    : PassThroughContainer(child, parent)
{
    setObjectName(QStringLiteral("PersistentNavigationShell"));
}
