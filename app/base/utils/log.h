#pragma once

#include <QLoggingCategory>

// The base layer's logging category: the platform's stores and services as the app meets
// them. Debug output is off unless QT_LOGGING_RULES asks for it (see the README).
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
