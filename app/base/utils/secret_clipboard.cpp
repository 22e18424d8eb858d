#include "utils/secret_clipboard.h"

#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/platform.h"

#include <QCryptographicHash>

SecretClipboard &SecretClipboard::instance()
{
    static SecretClipboard clipboard;
    return clipboard;
}

QByteArray SecretClipboard::digest(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

void SecretClipboard::copy(const QString &text)
{
    Platform::clipboard().setText(text, true);
    m_digest = digest(text);
    // A new timer each time: the clock may have been swapped since the last copy.
    m_timer = Platform::clock().createTimer([this] { clearIfUnchanged(); });
    m_timer->start(kClearAfter);
}

void SecretClipboard::reset()
{
    m_timer.reset();
    m_digest.clear();
}

void SecretClipboard::clearIfUnchanged()
{
    const QByteArray copied = m_digest;
    // The timer may be destroyed from inside its own callback.
    reset();
    try {
        Clipboard &clipboard = Platform::clipboard();
        const std::optional<QString> now = clipboard.text();
        if (now && digest(*now) == copied)
            clipboard.clear();
    } catch (...) {
        // A clipboard that cannot be read now cannot be cleared either; nothing else to do.
    }
}
