#include "url_launcher_plugin.h"

#include <QDesktopServices>

namespace morvane::plugins {

bool UrlLauncherPlugin::isLaunchable(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return !url.host().isEmpty();
    return scheme == u"mailto";
}

QCoro::Task<bool> UrlLauncherPlugin::launchUrl(QUrl url)
{
    if (!isLaunchable(url))
        co_return false;
    co_return QDesktopServices::openUrl(url);
}

} // namespace morvane::plugins
