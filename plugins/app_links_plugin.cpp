#include "app_links_plugin.h"

#include <QCoreApplication>

namespace morvane::plugins {

AppLinksPlugin::AppLinksPlugin(QObject *parent)
    : AppLinksPlugin(QCoreApplication::arguments(), parent)
{
}

AppLinksPlugin::AppLinksPlugin(const QStringList &arguments, QObject *parent)
    : QObject(parent)
    , m_initialLink(linkIn(arguments))
{
}

std::optional<QUrl> AppLinksPlugin::linkIn(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments.at(i), QUrl::StrictMode);
        if (url.isValid() && url.scheme().compare(QLatin1String("morvane"), Qt::CaseInsensitive) == 0)
            return url;
    }
    return std::nullopt;
}

} // namespace morvane::plugins
