#pragma once

#include <QLoggingCategory>

// The logging category of the section frame (toolbar, menus, access gates around a section).
Q_DECLARE_LOGGING_CATEGORY(lcSections)
