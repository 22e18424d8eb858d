#pragma once

#include <QString>

// How the messenger writes a person and a moment.
namespace ChatText {

// The first character of the first two words, upper case; a letter with its accents or one
// emoji counts as one character. "Mario Rossi" gives "MR", an empty name nothing.
QString initials(const QString &name);

// A moment in milliseconds since 1970 UTC as the local hour and minute, "HH:mm".
QString clock(qint64 milliseconds);

} // namespace ChatText
