/*
 * Carries a file from the dialog to written entries in steps that the pages drive: choose() parks
 * it, waitingArea() and take() hand it over after the unlock, load() parses and plans it, and
 * run() writes the plan. The steps share the members that abandon() empties. The generation raised
 * there tells load() and run(), after each suspension, that their state has been dropped.
 */
#include "services/safe/safe_import_flow.h"

#include "services/safe/safe_file_selector.h"
#include "services/safe/safe_import_parser.h"
#include "services/safe/safe_locked.h"
#include "services/safe/safe_service.h"
#include "services/safe/safe_session.h"
#include "utils/app_exception.h"

#include "reserved_content.h"
#include "secure_buffer.h"

SafeImportFlow::SafeImportFlow(SafeSession &session, QObject *parent)
    : QObject(parent)
    , m_session(&session)
{
    connect(&session, &SafeSession::wiped, this, [this] { abandon(); });
}

SafeImportFlow::~SafeImportFlow()
{
    abandon();
}

bool SafeImportFlow::current(quint64 generation) const
{
    return generation == m_generation && m_session;
}

QCoro::Task<bool> SafeImportFlow::choose()
{
    if (!m_session || m_session->locked() || !m_session->openArea() || !m_session->openArea()->writable())
        co_return false;
    // The area and the service are noted before lock(), as the open area is not to be counted on
    // afterwards; they become the target and the identity check once the dialog returns.
    const QString target = m_session->openArea()->id();
    const std::shared_ptr<SafeService> service = m_session->service();
    m_session->lock();
    abandon();
    // Called for its exception alone: without file dialogs it throws here, before a source is
    // asked for.
    safeFileSelector();
    const QPointer<SafeImportFlow> self(this);
    auto picking = SafeImportSource::pick();
    std::optional<SafeImportSource> source = co_await std::move(picking);
    // Locks while the dialog is open (the window losing the focus to it) change nothing; another
    // user or company does.
    if (!self || !source || !m_session || m_session->service() != service || !m_session->locked())
        co_return false;
    service->verifyIdentity();
    m_pending = std::move(source);
    m_target = target;
    co_return true;
}

std::optional<SafeSpace> SafeImportFlow::waitingArea()
{
    if (!m_pending || !m_session)
        return std::nullopt;
    QList<SafeSpace> targets;
    for (const SafeSpace &area : m_session->areas())
        if (area.id() == m_target && area.writable())
            targets.append(area);
    // Exactly one writable match is accepted. With none, or with two of the same id, the file is
    // dropped rather than assigned by guess.
    if (targets.size() == 1)
        return targets.first();
    m_pending.reset();
    m_target.clear();
    return std::nullopt;
}

std::optional<SafeImportSource> SafeImportFlow::take(const QString &areaId)
{
    std::optional<SafeImportSource> source;
    if (m_pending && m_target == areaId)
        source = std::move(m_pending);
    // Needed even after the move, because a moved-from optional still has a value and waiting()
    // would stay true. A file meant for another area is dropped here too.
    m_pending.reset();
    m_target.clear();
    return source;
}

QCoro::Task<> SafeImportFlow::load(SafeImportSource source, QList<SafeEntry> existing)
{
    const QPointer<SafeImportFlow> self(this);
    const quint64 generation = m_generation;
    // Zeroed when it goes away, also on failure.
    auto reading = source.read();
    morvane::safe::SecureBuffer bytes = co_await std::move(reading);
    if (!self || !current(generation))
        co_return;
    // The parser gets a view into `bytes`, so the buffer is cleared once the table has been built
    // and not earlier.
    SafeImportTable table = SafeImportParser::parse(
        source.name(), QByteArrayView(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
    bytes.clear();
    if (!m_session->allows(true))
        throw SafeLocked();
    m_mapping = table.suggestedMapping();
    m_table = std::move(table);
    m_saved = 0;
    replan(existing);
}

bool SafeImportFlow::setColumn(const QString &field, int column, const QList<SafeEntry> &existing)
{
    // An unmapped field reads as -1, so choosing "no column" for it counts as no change and does
    // not plan again.
    if (!m_table || m_mapping.value(field, -1) == column)
        return false;
    m_mapping.insert(field, column);
    replan(existing);
    return true;
}

void SafeImportFlow::replan(const QList<SafeEntry> &existing)
{
    // Dropped first, so a mapping that fails leaves an error and no plan, and canRun() turns
    // false.
    m_plan.reset();
    m_planError.clear();
    if (!m_table)
        return;
    try {
        m_plan = m_table->plan(m_mapping, existing);
    } catch (const FormatException &error) {
        m_planError = error.message();
    }
}

bool SafeImportFlow::canRun() const
{
    return m_table && m_plan && m_plan->rejected.isEmpty() && m_session
           && m_session->openArea() && m_session->openArea()->writable();
}

QCoro::Task<SafeImportFlow::Result> SafeImportFlow::run(std::function<void()> progress)
{
    Result result;
    if (!canRun())
        co_return result;
    const QPointer<SafeImportFlow> self(this);
    const quint64 generation = m_generation;
    auto reading = m_session->readOpenArea();
    const QList<SafeEntry> fresh = co_await std::move(reading);
    if (!self || !current(generation))
        co_return result;
    replan(fresh);
    if (!m_plan)
        throw FormatException(m_planError);
    m_saved = 0;
    result.duplicates = m_plan->duplicates;
    if (progress)
        progress();
    if (!m_plan->rejected.isEmpty()) {
        result.outcome = Result::Outcome::Rejected;
        co_return result;
    }
    // A copy, because a lock during a write calls abandon(), which resets m_plan while this loop
    // is still walking the entries.
    const SafeImportPlan plan = *m_plan;
    try {
        for (const morvane::safe::ReservedContent &content : plan.entries) {
            // Checked before each write as well, since the progress callback may itself have
            // abandoned the flow.
            if (!self || !current(generation))
                co_return result;
            auto saving = m_session->saveEntry(morvane::safe::ReservedContent(content), std::nullopt);
            co_await std::move(saving);
            // Counted before the check, so a confirmed write is reported even if the flow is gone;
            // m_saved is a member and has to wait until after it.
            ++result.saved;
            if (!self || !current(generation))
                co_return result;
            m_saved = result.saved;
            if (progress)
                progress();
        }
        auto rereading = m_session->readOpenArea();
        result.entries = co_await std::move(rereading);
    } catch (...) {
        // With three entries and a failing second write, this leaves saved at 1. The final reading
        // is inside the same try, so its failure also counts as interrupted, with saved at 3.
        result.failure = std::current_exception();
    }
    if (!self || !current(generation))
        co_return result;
    if (result.failure) {
        result.outcome = Result::Outcome::Interrupted;
        co_return result;
    }
    result.outcome = Result::Outcome::Completed;
    // The flow has ended: nothing of the file stays.
    abandon();
    // abandon() has just set the count to zero; the page still shows the finished run's number.
    m_saved = result.saved;
    co_return result;
}

void SafeImportFlow::abandon()
{
    ++m_generation;
    m_pending.reset();
    m_target.clear();
    m_table.reset();
    m_mapping.clear();
    m_plan.reset();
    m_planError.clear();
    m_saved = 0;
}
