#pragma once

#include "platform/clipboard.h"

#include <QByteArray>

class QMimeData;

// The toolkit's clipboard. A secret carries, besides its text, the formats clipboard managers
// honour: on Windows the history and cloud-sync exclusions, elsewhere the KDE password hint.
class QtClipboard final : public Clipboard
{
public:
    void setText(const QString &text, bool secret) override;
    std::optional<QString> text() const override;
    void clear() override;

    // What setText puts on the clipboard; exposed so the formats can be checked on any system.
    static QMimeData *mimeDataFor(const QString &text, bool secret, bool windows);
};
