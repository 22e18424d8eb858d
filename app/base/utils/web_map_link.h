#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <utility>

// Links into the web map service: its origin (MORVANE_MAPS_URL in the environment, else the build
// setting) and the form-encoded queries it expects.
namespace web_map_link {

// Form encoding of the pairs in their order: letters, digits and "-._~" stay, a blank becomes "+",
// every other character its UTF-8 bytes percent-encoded.
QString formEncoded(const QList<std::pair<QString, QString>> &items);

// The web map's origin as configured.
QUrl origin();

// `base` with `path` below its own path and the pairs as its query.
QUrl link(const QUrl &base, const QString &path, const QList<std::pair<QString, QString>> &items);

} // namespace web_map_link
