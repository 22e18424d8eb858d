#pragma once

#include <QString>
#include <QUrl>

// The relay origin the communications tests hand the frame and the navigation rules.
inline const QUrl kRelayUrl(QStringLiteral("https://relay.example"));
