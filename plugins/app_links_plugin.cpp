/*
 * Finds the start-up link once, at construction: the first constructor passes the process's
 * arguments to the second, which keeps appLinkIn's result.
 */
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
    return appLinkIn(arguments);
}

} // namespace morvane::plugins
