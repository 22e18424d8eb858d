#pragma once

#include <QChar>
#include <QString>

// The PIN screen's digits: six of them, and a new PIN (a new record, a restore) typed twice and
// equal before it is used. What it holds is overwritten as it goes.
class SafePinEntry final
{
public:
    static constexpr int kLength = 6;

    enum class Step
    {
        Incomplete, // fewer than six digits
        Repeat,     // the first of two entries is kept; the same six digits again
        Mismatch,   // the repeat differed: both are gone, the choice starts over
        Ready,      // take() hands the PIN out
    };

    SafePinEntry() = default;
    SafePinEntry(const SafePinEntry &) = delete;
    SafePinEntry &operator=(const SafePinEntry &) = delete;
    ~SafePinEntry() { clear(); }

    // False for anything but a digit, or a seventh.
    bool type(QChar digit);
    bool erase();
    const QString &typed() const { return m_typed; }
    // A first entry of a new PIN waits for its repeat.
    bool repeating() const { return !m_first.isEmpty(); }

    // Ends an entry; `twice` for a new PIN.
    Step submit(bool twice);
    // The PIN once submit() answered Ready; the entry is empty after.
    QString take();
    void clear();

private:
    QString m_typed;
    QString m_first;
    QString m_ready;
};
