#pragma once

#include "platform/clipboard.h"

// An in-memory clipboard: what was put on it, whether it was marked secret, and switches to make
// it refuse.
class FakeClipboard final : public Clipboard
{
public:
    void setText(const QString &text, bool secret) override;
    std::optional<QString> text() const override;
    void clear() override;

    std::optional<QString> content;
    bool secret = false;
    int clears = 0;
    bool refuseWrite = false;
    bool refuseRead = false;
};
