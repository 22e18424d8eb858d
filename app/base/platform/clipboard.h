#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The system clipboard, injectable so copies and pastes of secrets run against a fake in tests.
class Clipboard
{
public:
    virtual ~Clipboard() = default;

    // Puts `text` on the clipboard. A secret is marked so the system keeps it out of clipboard
    // history and cloud sync. Throws when the clipboard refuses it.
    virtual void setText(const QString &text, bool secret) = 0;
    // The clipboard's plain text; nothing when it holds none. Throws when it cannot be read.
    virtual std::optional<QString> text() const = 0;
    virtual void clear() = 0;
};

#define Morvane_Clipboard_iid "com.morvane.platform.Clipboard/1"
Q_DECLARE_INTERFACE(Clipboard, Morvane_Clipboard_iid)
