#pragma once
// Uses QString without including it: it compiles only after a file that includes QString first.

inline QString probeGreeting()
{
    return QStringLiteral("ciao");
}
