/*
 * Holds the single definition of the category; QtInfoMsg leaves its debug messages off by default.
 */
#include "widgets/log.h"

Q_LOGGING_CATEGORY(lcSections, "morvane.sections", QtInfoMsg)
