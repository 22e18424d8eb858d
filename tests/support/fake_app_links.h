#pragma once

#include "platform/app_links.h"

#include <QUrl>

#include <functional>
#include <optional>

// Delivers the links a test hands it, as the system would open them in the application.
class FakeAppLinks final : public AppLinks
{
public:
    std::optional<QUrl> initialLink() const override { return std::nullopt; }
    void setLinkHandler(std::function<void(const QUrl &)> handler) override { m_handler = std::move(handler); }
    void deliver(const QUrl &link)
    {
        if (m_handler)
            m_handler(link);
    }

private:
    std::function<void(const QUrl &)> m_handler;
};
