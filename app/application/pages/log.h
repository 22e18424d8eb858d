#pragma once

#include <QLoggingCategory>

// The logging categories of the areas that live only in pages; the others are the services'.
Q_DECLARE_LOGGING_CATEGORY(lcShell)
Q_DECLARE_LOGGING_CATEGORY(lcSignin)
Q_DECLARE_LOGGING_CATEGORY(lcAccount)
