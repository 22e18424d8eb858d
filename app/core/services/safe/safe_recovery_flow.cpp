/*
 * Restores a locked safe and prepares the recovery file, in coroutines over a SafeSession that may
 * lock, change or vanish while they wait. beginRestore() fills m_restoreData, which restore()
 * passes to the session's unlock. prepare() fills m_package, which save() writes out once
 * setCodeKept(true) has marked its code. abandon() empties both sides and also runs on the
 * session's wiped signal, so beginRestore() and prepare() check their state again after waiting,
 * before they store a result.
 */
#include "services/safe/safe_recovery_flow.h"

#include "platform/file_selector.h"
#include "services/safe/safe_core_errors.h"
#include "services/safe/safe_file_selector.h"
#include "services/safe/safe_locked.h"
#include "services/safe/safe_session.h"
#include "utils/app_exception.h"

#include "safe_recovery.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Signed like QFileInfo::size() and QFile::read(), so the comparison and the "+ 1" below mix no
// signedness.
constexpr qint64 kMaximumRecoveryFile = qint64(morvane::safe::SafeRecovery::kMaximumFileSize);

FormatException invalidRecoveryFile()
{
    return FormatException(QStringLiteral("File di recupero non valido."));
}

} // namespace

SafeRecoveryFlow::SafeRecoveryFlow(SafeSession &session, QObject *parent)
    : QObject(parent)
    , m_session(&session)
{
    connect(&session, &SafeSession::wiped, this, [this] { abandon(); });
}

SafeRecoveryFlow::~SafeRecoveryFlow()
{
    abandon();
}

QCoro::Task<bool> SafeRecoveryFlow::beginRestore()
{
    if (!m_session || !m_session->store() || !m_session->locked())
        co_return false;
    if (m_session->accountMode()) {
        // Only a marker: it makes restoring() true and lets restore() pass its own check, with no
        // file involved.
        m_restoreData = morvane::safe::Json{{"account", true}};
        co_return true;
    }
    const QPointer<SafeRecoveryFlow> self(this);
    // Held across the dialog, so the pointer comparison afterwards is sound: a new service cannot
    // take the address of this one.
    const std::shared_ptr<SafeService> service = m_session->service();
    FileSelector &selector = safeFileSelector();
    const QStringList extensions(QStringLiteral("json"));
    auto choosing = selector.openFile(QStringLiteral("Recupera cassaforte"), extensions);
    const std::optional<QString> path = co_await std::move(choosing);
    // A lock while the dialog is open (the window losing the focus to it) changes nothing; another
    // user or company does.
    if (!self || !path || !m_session || m_session->service() != service)
        co_return false;
    // Refused before a byte is read.
    if (QFileInfo(*path).size() > kMaximumRecoveryFile)
        throw invalidRecoveryFile();
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw invalidRecoveryFile();
    // One byte more than allowed: a file that grew meanwhile is still refused.
    const QByteArray bytes = file.read(kMaximumRecoveryFile + 1);
    morvane::safe::Json data = callSafeCore(
        [&bytes] { return morvane::safe::SafeRecovery::readFile({bytes.constData(), size_t(bytes.size())}); });
    // The sign-in may have ended or expired during the dialog; SafeLocked then leaves
    // m_restoreData unset.
    service->verifyIdentity();
    m_restoreData = std::move(data);
    co_return true;
}

QCoro::Task<bool> SafeRecoveryFlow::restore(QString pin, QString code)
{
    if (!m_session || !m_restoreData)
        throw SafeLocked();
    const QPointer<SafeRecoveryFlow> self(this);
    // Tells this attempt from a later one. If it starts at 3 and a wipe makes it 4, a restore
    // begun since then is left alone when this one returns.
    const quint64 generation = m_generation;
    auto unlocking = m_session->unlock(pin, m_restoreData, code);
    const bool opened = co_await std::move(unlocking);
    if (self && opened && generation == m_generation)
        abandon();
    co_return opened;
}

QCoro::Task<> SafeRecoveryFlow::prepare()
{
    if (!m_session || m_session->locked())
        throw SafeLocked();
    const QPointer<SafeRecoveryFlow> self(this);
    const quint64 epoch = m_session->epoch();
    auto preparing = m_session->prepareRecovery();
    std::shared_ptr<const morvane::safe::SafeRecoveryPackage> package = co_await std::move(preparing);
    // A lock meanwhile: the code is not kept for a locked safe.
    if (!self || !m_session || m_session->epoch() != epoch)
        co_return;
    m_package = std::move(package);
    // The mark belongs to one package: a new code must be confirmed again before save() accepts
    // it.
    m_codeKept = false;
}

void SafeRecoveryFlow::setCodeKept(bool kept)
{
    m_codeKept = kept && m_package;
}

QCoro::Task<bool> SafeRecoveryFlow::save()
{
    if (!m_package || !m_codeKept || !m_session)
        co_return false;
    if (m_session->accountMode()) {
        abandon();
        co_return true;
    }
    // Serialized while m_package still exists; the lock and abandon() below drop it.
    const std::string json = morvane::safe::compactJson(m_package->file());
    const QByteArray bytes = QByteArray::fromStdString(json);
    // The code leaves memory before the dialog opens; the file alone holds nothing readable.
    m_session->lock();
    abandon();
    FileSelector &selector = safeFileSelector();
    auto saving = selector.saveFile(QStringLiteral("Salva recupero cassaforte"),
                                    QStringLiteral("Morvane-Cassaforte-recupero.json"), bytes,
                                    FileSelector::Access::OwnerOnly);
    // No member is touched after this wait, so no check that the flow still lives is needed.
    const std::optional<QString> saved = co_await std::move(saving);
    co_return saved.has_value();
}

void SafeRecoveryFlow::abandon()
{
    // Raised even when nothing is held, so that a restore() still waiting notices.
    ++m_generation;
    m_restoreData.reset();
    m_package.reset();
    m_codeKept = false;
}
