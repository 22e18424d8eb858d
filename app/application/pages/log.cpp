#include "pages/log.h"

Q_LOGGING_CATEGORY(lcShell, "morvane.shell", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSignin, "morvane.signin", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAccount, "morvane.account", QtInfoMsg)
