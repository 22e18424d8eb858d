#pragma once

#include "models/safe/safe_entry.h"
#include "models/safe/safe_import_plan.h"
#include "models/safe/safe_import_table.h"
#include "models/safe/safe_space.h"
#include "services/safe/safe_import_source.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class SafeSession;

// Another password manager's export brought into the open area, beside the session: the file is
// chosen with the safe locked and waits for the PIN and its area; once that area is open it is
// read and parsed, its columns mapped, the plan previewed; then each new entry is written and the
// area read again. Abandoning it, or any lock of the session, drops the file, the table and the
// plan. A run that stops part way keeps what the backend confirmed and says how much that was:
// the next run finds those entries in the area and plans them as duplicates.
class SafeImportFlow final : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        enum class Outcome
        {
            Completed,   // every planned entry written; the flow ended
            Rejected,    // the area read again made rows invalid: nothing written, the new plan shown
            Interrupted, // a write failed (`failure`); the table and plan stay for another run
            Abandoned,   // the flow was abandoned or the safe locked meanwhile
        };
        Outcome outcome = Outcome::Abandoned;
        // Entries whose write the backend confirmed in this run.
        int saved = 0;
        int duplicates = 0;
        // The area read again once every write ended (Completed).
        QList<SafeEntry> entries;
        std::exception_ptr failure;
    };

    explicit SafeImportFlow(SafeSession &session, QObject *parent = nullptr);
    ~SafeImportFlow() override;

    // ---- The source
    // From an open writable area: locks the session (no key and no decrypted entry stays behind
    // while the dialog is open), then asks for the file, which waits for the PIN. False when
    // refused or cancelled; SafeUnsupported without file dialogs.
    QCoro::Task<bool> choose();
    bool waiting() const { return m_pending.has_value(); }
    // After an unlock: the one writable area the waiting file is for. None when there is no such
    // area, and the file is dropped.
    std::optional<SafeSpace> waitingArea();
    // Once `areaId` is open: the waiting file when it is for that area. The file waits no longer.
    std::optional<SafeImportSource> take(const QString &areaId);

    // ---- Parse and preview
    // Reads and parses `source` under the open writable area, maps its columns as its headers
    // suggest and plans against the area's `existing` entries. The parser's FormatException, or
    // SafeLocked without a writable grant, fail it and keep nothing of the file.
    QCoro::Task<> load(SafeImportSource source, QList<SafeEntry> existing);
    const std::optional<SafeImportTable> &table() const { return m_table; }
    const SafeImportMapping &mapping() const { return m_mapping; }
    // None while the mapping makes no plan; planError() then says why.
    const std::optional<SafeImportPlan> &plan() const { return m_plan; }
    const QString &planError() const { return m_planError; }
    // `field` is "title", "username", "password" or "notes"; -1 maps no column. False when
    // nothing changed.
    bool setColumn(const QString &field, int column, const QList<SafeEntry> &existing);

    // ---- The writes
    // A plan without rejected rows, under an open writable area.
    bool canRun() const;
    // Reads the area again and plans once more (entries written since the preview, also by an
    // earlier interrupted run, become duplicates), then writes each new entry under the area's
    // writable grant. `progress` after the new plan and after each confirmed write.
    QCoro::Task<Result> run(std::function<void()> progress);
    // Confirmed writes of the run under way (or the last one).
    int saved() const { return m_saved; }

    void abandon();

private:
    void replan(const QList<SafeEntry> &existing);
    bool current(quint64 generation) const;

    QPointer<SafeSession> m_session;
    std::optional<SafeImportSource> m_pending;
    QString m_target;
    std::optional<SafeImportTable> m_table;
    SafeImportMapping m_mapping;
    std::optional<SafeImportPlan> m_plan;
    QString m_planError;
    int m_saved = 0;
    quint64 m_generation = 0;
};
