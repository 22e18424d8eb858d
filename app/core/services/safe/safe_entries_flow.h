#pragma once

#include "models/safe/safe_entry.h"

#include "reserved_content.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

class SafeSession;

// The open area's entries beside the session: the list as last read, the entry shown or edited,
// and its writes. An edit is saved at the revision it was opened at (a newer one on the backend
// refuses it), a removal waits for its confirmation, and every write reads the list again and
// closes the editor. Every lock of the session empties it.
class SafeEntriesFlow final : public QObject
{
    Q_OBJECT

public:
    explicit SafeEntriesFlow(SafeSession &session, QObject *parent = nullptr);

    const QList<SafeEntry> &list() const { return m_entries; }
    // Changes whenever list() is replaced.
    quint64 version() const { return m_version; }
    // The list an area's opening or an import read.
    void replace(QList<SafeEntry> entries);

    // The entry whose details are shown.
    const std::optional<SafeEntry> &selected() const { return m_selected; }
    // The entry the editor or the details are for; none for a new one.
    const std::optional<SafeEntry> &edited() const { return m_edited; }
    bool editing() const { return m_editing; }
    bool deleteConfirmed() const { return m_deleteConfirmed; }
    void setDeleteConfirmed(bool confirmed) { m_deleteConfirmed = confirmed && m_edited; }

    // The details of `entry`.
    void select(const SafeEntry &entry);
    // The editor for `entry`, or for a new one.
    void edit(const std::optional<SafeEntry> &entry);
    // Back to the list.
    void leave();

    // A new entry, or the edited one at the revision it was opened at; then the list again.
    QCoro::Task<> save(morvane::safe::ReservedContent content);
    // The edited entry, once confirmed (false, nothing asked, before); then the list again.
    QCoro::Task<bool> remove();
    // The list read again; the editor closes.
    QCoro::Task<> reload();

    // Whether the title or the user name holds `query` (trimmed, any case); an empty one holds.
    static bool matches(const SafeEntry &entry, const QString &query);

    void clear();

private:
    QPointer<SafeSession> m_session;
    QList<SafeEntry> m_entries;
    quint64 m_version = 0;
    std::optional<SafeEntry> m_selected;
    std::optional<SafeEntry> m_edited;
    bool m_editing = false;
    bool m_deleteConfirmed = false;
    quint64 m_generation = 0;
};
