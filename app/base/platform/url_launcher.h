#pragma once

#include <QObject>
#include <QUrl>

#include <QCoroTask>

// Opens links outside the application (browser, mail client).
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;

    // Answers whether the system opened the link. Only web and mail links are handed on: a link
    // made from outside data must not start local programs or open local files.
    virtual QCoro::Task<bool> launchUrl(QUrl url) = 0;
};

#define Morvane_UrlLauncher_iid "com.morvane.platform.UrlLauncher/1"
Q_DECLARE_INTERFACE(UrlLauncher, Morvane_UrlLauncher_iid)
