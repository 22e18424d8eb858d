/*
 * Keeps one process-wide pointer to the preferences store; it must be set before the first read
 * and stay valid afterwards.
 */
#include "platform/platform.h"

#include "platform/preferences.h"
#include "utils/app_exception.h"

namespace {
Preferences *g_preferences = nullptr;
}

Preferences &Platform::preferences()
{
    if (!g_preferences)
        throw StateException(QStringLiteral("Archivio impostazioni non disponibile."));
    return *g_preferences;
}

void Platform::setPreferences(Preferences *preferences) { g_preferences = preferences; }
