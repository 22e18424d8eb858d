#include "url_launcher_plugin.h"

#include <QDesktopServices>

namespace morvane::plugins {

namespace {

QtMessageHandler forwardTo = nullptr;
QString openedAddress;
QString shownAddress;

// Qt names the whole address it could not hand to a browser; an authorisation address carries
// its state and code challenge, which have no place in the output: the line keeps the rest.
void withoutQuery(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!forwardTo)
        return;
    if (!openedAddress.isEmpty() && message.contains(openedAddress)) {
        QString shown = message;
        forwardTo(type, context, shown.replace(openedAddress, shownAddress));
        return;
    }
    forwardTo(type, context, message);
}

} // namespace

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
    openedAddress = url.toString();
    shownAddress = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    forwardTo = qInstallMessageHandler(withoutQuery);
    const bool opened = QDesktopServices::openUrl(url);
    qInstallMessageHandler(forwardTo);
    openedAddress.clear();
    co_return opened;
}

} // namespace morvane::plugins
