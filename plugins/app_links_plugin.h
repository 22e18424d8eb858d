#pragma once

#include "platform/app_links.h"

#include <QObject>
#include <QStringList>

namespace morvane::plugins {

// Deep links: the `morvane://` link the program was started with (a command-line
// argument, as the desktop hands it over) is the initial link. Later links would
// need a channel between running instances; none is set up on this desktop build.
class AppLinksPlugin final : public QObject, public AppLinks
{
    Q_OBJECT
    Q_INTERFACES(AppLinks)

public:
    explicit AppLinksPlugin(QObject *parent = nullptr);
    // `arguments` as QCoreApplication::arguments() gives them, the program first.
    AppLinksPlugin(const QStringList &arguments, QObject *parent);

    std::optional<QUrl> initialLink() const override { return m_initialLink; }
    void setLinkHandler(std::function<void(const QUrl &)> handler) override { m_handler = std::move(handler); }

    // appLinkIn: the first argument after the program that is a link of this application.
    static std::optional<QUrl> linkIn(const QStringList &arguments);

private:
    std::optional<QUrl> m_initialLink;
    std::function<void(const QUrl &)> m_handler;
};

} // namespace morvane::plugins
