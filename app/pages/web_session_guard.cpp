/*
 * Hands its child to PassThroughContainer and adds only an object name.
 */
#include "pages/web_session_guard.h"

WebSessionGuard::WebSessionGuard(QWidget *child, QWidget *parent)
    : PassThroughContainer(child, parent)
{
    setObjectName(QStringLiteral("WebSessionGuard"));
}
