#pragma once

#include "platform/url_launcher.h"

#include <QObject>

namespace morvane::plugins {

// Hands web and mail links to the desktop (QDesktopServices); any other scheme is refused.
class UrlLauncherPlugin final : public QObject, public UrlLauncher
{
    Q_OBJECT
    Q_INTERFACES(UrlLauncher)

public:
    using QObject::QObject;
    QCoro::Task<bool> launchUrl(QUrl url) override;

    static bool isLaunchable(const QUrl &url);
};

} // namespace morvane::plugins
