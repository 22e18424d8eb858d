#pragma once

#include <QObject>
#include <QStringList>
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

// The first argument after the program (`arguments` as QCoreApplication::arguments() gives them)
// that is a well-formed link of this application's scheme; anything else (options, files, other
// schemes) is not a link.
inline std::optional<QUrl> appLinkIn(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments.at(i), QUrl::StrictMode);
        if (url.isValid() && url.scheme().compare(QLatin1String("morvane"), Qt::CaseInsensitive) == 0)
            return url;
    }
    return std::nullopt;
}

#define Morvane_AppLinks_iid "com.morvane.platform.AppLinks/1"
Q_DECLARE_INTERFACE(AppLinks, Morvane_AppLinks_iid)
