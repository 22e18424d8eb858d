/*
 * Defines the logging category, with info as its lowest default level.
 */
#include "utils/log.h"

Q_LOGGING_CATEGORY(lcPlatform, "morvane.platform", QtInfoMsg)
