#pragma once

#include <QString>

// Which backend a run talks to: the built-in hosted project or the company's own server.
enum class BackendMode { cloud, onPremise };

// The text stored in the preferences for a mode ("cloud", "on_premise").
inline QString backendModeText(BackendMode mode)
{
    return mode == BackendMode::onPremise ? QStringLiteral("on_premise") : QStringLiteral("cloud");
}
