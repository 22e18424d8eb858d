/*
 * Holds what the pages show of the open area and passes its writes to the session. Each coroutine
 * notes the generation before it suspends and goes on afterwards only if the object still exists
 * and the number is unchanged; clear(), which runs when the session is wiped, raises it, so a late
 * answer cannot refill an emptied list. A finished save or removal goes through reload(), which
 * swaps the list and resets the editor.
 */
#include "services/safe/safe_entries_flow.h"

#include "services/safe/safe_locked.h"
#include "services/safe/safe_session.h"

SafeEntriesFlow::SafeEntriesFlow(SafeSession &session, QObject *parent)
    : QObject(parent)
    , m_session(&session)
{
    connect(&session, &SafeSession::wiped, this, [this] { clear(); });
}

void SafeEntriesFlow::replace(QList<SafeEntry> entries)
{
    m_entries = std::move(entries);
    ++m_version;
}

void SafeEntriesFlow::select(const SafeEntry &entry)
{
    // Set together with the selection because remove() works on the edited entry, so a deletion
    // can start from the details too.
    m_edited = entry;
    m_selected = entry;
    m_editing = false;
    m_deleteConfirmed = false;
}

void SafeEntriesFlow::edit(const std::optional<SafeEntry> &entry)
{
    m_edited = entry;
    m_selected.reset();
    m_editing = true;
    m_deleteConfirmed = false;
}

void SafeEntriesFlow::leave()
{
    m_editing = false;
    m_selected.reset();
    m_edited.reset();
    m_deleteConfirmed = false;
}

QCoro::Task<> SafeEntriesFlow::save(morvane::safe::ReservedContent content)
{
    if (!m_session)
        throw SafeLocked();
    // Lives in the coroutine's frame, so it can tell after the await whether `this` is still there
    // to be read.
    const QPointer<SafeEntriesFlow> self(this);
    const quint64 generation = m_generation;
    auto saving = m_session->saveEntry(std::move(content), m_edited);
    co_await std::move(saving);
    if (!self || generation != m_generation)
        co_return;
    auto reloading = reload();
    co_await std::move(reloading);
}

QCoro::Task<bool> SafeEntriesFlow::remove()
{
    if (!m_deleteConfirmed || !m_edited)
        co_return false;
    if (!m_session)
        throw SafeLocked();
    const QPointer<SafeEntriesFlow> self(this);
    const quint64 generation = m_generation;
    auto removing = m_session->removeEntry(*m_edited);
    co_await std::move(removing);
    // Still true: the removal itself has finished, and just the new reading is left out.
    if (!self || generation != m_generation)
        co_return true;
    auto reloading = reload();
    co_await std::move(reloading);
    co_return true;
}

QCoro::Task<> SafeEntriesFlow::reload()
{
    if (!m_session)
        throw SafeLocked();
    const QPointer<SafeEntriesFlow> self(this);
    const quint64 generation = m_generation;
    auto reading = m_session->readOpenArea();
    QList<SafeEntry> entries = co_await std::move(reading);
    if (!self || generation != m_generation)
        co_return;
    replace(std::move(entries));
    m_editing = false;
    m_edited.reset();
    m_deleteConfirmed = false;
}

bool SafeEntriesFlow::matches(const SafeEntry &entry, const QString &query)
{
    const QString wanted = query.trimmed().toLower();
    if (wanted.isEmpty())
        return true;
    // A query " Bank " becomes "bank" and finds a title "My BANK"; the password and the notes are
    // not searched.
    return QString::fromUtf8(entry.content().title()).toLower().contains(wanted)
           || QString::fromUtf8(entry.content().username()).toLower().contains(wanted);
}

void SafeEntriesFlow::clear()
{
    // Raised with the emptying, so a read under way returns without calling replace().
    ++m_generation;
    m_entries.clear();
    ++m_version;
    leave();
}
