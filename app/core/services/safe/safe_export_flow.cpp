/*
 * Turns the armed open area into bytes, locks the session and hands the bytes to the file dialog.
 * Everything needed after the lock is held in locals, so the save can finish even if the flow
 * object goes away while the dialog is open.
 */
#include "services/safe/safe_export_flow.h"

#include "platform/file_selector.h"
#include "services/safe/safe_file_selector.h"
#include "services/safe/safe_session.h"

#include "wiping_allocator.h"

#include <QByteArray>

namespace {

// Overwrites bytes the flow alone holds; writing through a shared buffer's data() would only
// detach and zero a fresh copy.
void wipe(QByteArray &bytes)
{
    if (bytes.isDetached())
        morvane::safe::secureZero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace

SafeExportFlow::SafeExportFlow(SafeSession &session, QObject *parent)
    : QObject(parent)
    , m_session(&session)
{
    connect(&session, &SafeSession::wiped, this, [this] { disarm(); });
}

bool SafeExportFlow::arm()
{
    m_armed = m_session && m_session->openArea();
    return m_armed;
}

QCoro::Task<SafeExportFlow::Outcome> SafeExportFlow::run()
{
    if (!m_armed || !m_session || !m_session->openArea())
        co_return Outcome::Refused;
    const QPointer<SafeExportFlow> self(this);
    const QPointer<SafeSession> session(m_session);
    // Taken while the area is still open, since the file name is built after the lock.
    const bool personal = m_session->openArea()->ownerId().has_value();
    const quint64 epoch = m_session->epoch();
    // Read again: a search, or entries saved elsewhere meanwhile, never narrow the file.
    auto exporting = m_session->exportOpenArea();
    QByteArray bytes = co_await std::move(exporting);
    // The epoch is compared before the flow's own lock, so a difference here means the session
    // changed during the read; the bytes are then dropped unsaved.
    if (!self || !session || session->epoch() != epoch) {
        wipe(bytes);
        co_return Outcome::Refused;
    }
    m_armed = false;
    session->lock();
    Outcome outcome = Outcome::NotSaved;
    try {
        FileSelector &selector = safeFileSelector();
        const QString name = QStringLiteral("Morvane-Cassaforte-")
                             + (personal ? QStringLiteral("personale") : QStringLiteral("aziendale"))
                             + QStringLiteral(".json");
        auto saving =
            selector.saveFile(QStringLiteral("Esporta password e note"), name, bytes, FileSelector::Access::OwnerOnly);
        const std::optional<QString> path = co_await std::move(saving);
        outcome = path ? Outcome::Saved : Outcome::Cancelled;
    } catch (...) {
        // A throwing dialog becomes an outcome, which lets the wipe below run on this path as
        // well.
        outcome = Outcome::NotSaved;
    }
    // Placed after the try block, whose end destroys the save task, so a reference held in that
    // task no longer keeps the array shared.
    wipe(bytes);
    co_return outcome;
}
