#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>

class Timer;

// Copies secrets to the clipboard and takes them off again after 30 seconds, unless something
// else was copied meanwhile. One object for the whole process, so the clearing outlives the page
// that copied (a safe page locks and closes as soon as the user switches windows). It keeps only
// a SHA-256 of what it copied, never the text.
class SecretClipboard final
{
public:
    static constexpr std::chrono::seconds kClearAfter{30};

    static SecretClipboard &instance();

    // Puts `text` on Platform::clipboard() marked as secret and arms the clearing; the clipboard's
    // own failure reaches the caller, and nothing is armed then.
    void copy(const QString &text);

    // Whether a clearing is still pending.
    bool pending() const { return m_timer != nullptr; }

    // Forgets a pending clearing without touching the clipboard (a test's clock is going away).
    void reset();

private:
    SecretClipboard() = default;
    void clearIfUnchanged();
    static QByteArray digest(const QString &text);

    QByteArray m_digest;
    std::unique_ptr<Timer> m_timer;
};
