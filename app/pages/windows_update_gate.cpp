/*
 * Wraps its child through PassThroughContainer; no update check happens in this constructor.
 */
#include "pages/windows_update_gate.h"

WindowsUpdateGate::WindowsUpdateGate(QWidget *child, QWidget *parent)
    : PassThroughContainer(child, parent)
{
    setObjectName(QStringLiteral("WindowsUpdateGate"));
}
