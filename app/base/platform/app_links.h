#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

// Links that open the application (deep links).
class AppLinks
{
public:
    virtual ~AppLinks() = default;

    // The link the application was started with, if any.
    virtual std::optional<QUrl> initialLink() const = 0;
    // Called for each link that arrives while the application runs; one handler at a time.
    virtual void setLinkHandler(std::function<void(const QUrl &)> handler) = 0;
};

#define Morvane_AppLinks_iid "com.morvane.platform.AppLinks/1"
Q_DECLARE_INTERFACE(AppLinks, Morvane_AppLinks_iid)
