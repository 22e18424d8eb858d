/*
 * Builds web map links from a configurable origin, a path and form-encoded query pairs.
 */
#include "utils/web_map_link.h"

#include <QByteArray>

#ifndef MORVANE_MAPS_URL
#define MORVANE_MAPS_URL "https://www.google.com"
#endif

namespace web_map_link {

QString formEncoded(const QList<std::pair<QString, QString>> &items)
{
    QByteArray query;
    for (const auto &[key, value] : items) {
        if (!query.isEmpty())
            query += '&';
        // A literal "+" in a value has already become "%2B" here, so each "+" put in place of
        // "%20" can only mean a blank: "a+b c" gives "a%2Bb+c".
        query += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value).replace("%20", "+");
    }
    return QString::fromLatin1(query);
}

QUrl origin()
{
    return QUrl(qEnvironmentVariableIsSet("MORVANE_MAPS_URL") ? qEnvironmentVariable("MORVANE_MAPS_URL")
                                                              : QString::fromUtf8(MORVANE_MAPS_URL));
}

QUrl link(const QUrl &base, const QString &path, const QList<std::pair<QString, QString>> &items)
{
    QUrl url = base;
    QString basePath = url.path();
    // Without this, a base path of "/x/" and a path of "/y" would join as "/x//y".
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + path);
    // Strict: the escapes written above stay exactly as they are.
    url.setQuery(formEncoded(items), QUrl::StrictMode);
    return url;
}

} // namespace web_map_link
