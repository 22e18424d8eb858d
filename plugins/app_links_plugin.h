#pragma once

#include "platform/app_links.h"

#include <QObject>

namespace morvane::plugins {

// Deep links: no link scheme is registered for this desktop build, so none ever arrives.
class AppLinksPlugin final : public QObject, public AppLinks
{
    Q_OBJECT
    Q_INTERFACES(AppLinks)

public:
    using QObject::QObject;
    std::optional<QUrl> initialLink() const override { return std::nullopt; }
    void setLinkHandler(std::function<void(const QUrl &)> handler) override { m_handler = std::move(handler); }

private:
    std::function<void(const QUrl &)> m_handler;
};

} // namespace morvane::plugins
