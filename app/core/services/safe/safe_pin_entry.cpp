#include "services/safe/safe_pin_entry.h"

namespace {

void overwrite(QString &text)
{
    text.fill(QChar(u'\0'));
    text.clear();
}

} // namespace

bool SafePinEntry::type(QChar digit)
{
    if (!digit.isDigit() || m_typed.size() >= kLength)
        return false;
    m_typed.append(digit);
    return true;
}

bool SafePinEntry::erase()
{
    if (m_typed.isEmpty())
        return false;
    m_typed[m_typed.size() - 1] = QChar(u'\0');
    m_typed.chop(1);
    return true;
}

SafePinEntry::Step SafePinEntry::submit(bool twice)
{
    if (m_typed.size() != kLength)
        return Step::Incomplete;
    if (twice && m_first.isEmpty()) {
        m_first = m_typed;
        overwrite(m_typed);
        return Step::Repeat;
    }
    if (twice && m_first != m_typed) {
        clear();
        return Step::Mismatch;
    }
    overwrite(m_ready);
    m_ready = m_typed;
    overwrite(m_typed);
    overwrite(m_first);
    return Step::Ready;
}

QString SafePinEntry::take()
{
    QString pin = m_ready;
    overwrite(m_ready);
    return pin;
}

void SafePinEntry::clear()
{
    overwrite(m_typed);
    overwrite(m_first);
    overwrite(m_ready);
}
