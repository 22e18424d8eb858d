#pragma once

#include "safe_json.h"
#include "safe_recovery_package.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class SafeSession;

// Getting the safe back, beside the session. Preparing (unlocked): a new recovery package whose
// code is shown once, marked as kept, then saved as an owner-only file (device mode; the backend
// keeps account mode's). Restoring (locked): the recovery file read back (device mode) or only the
// code (account mode), then the code and a new PIN open the device. It holds the package and the
// restore's data until the flow ends; abandon() and every lock of the session wipe both.
class SafeRecoveryFlow final : public QObject
{
    Q_OBJECT

public:
    explicit SafeRecoveryFlow(SafeSession &session, QObject *parent = nullptr);
    ~SafeRecoveryFlow() override;

    // ---- Restoring, on the PIN screen
    // Starts a restore: device mode asks for the recovery file and reads it (FormatException
    // "File di recupero non valido." above its size or unreadable; SafeUnsupported without file
    // dialogs); account mode needs nothing yet. False when the dialog was cancelled, or refused:
    // the session unlocked or not connected.
    QCoro::Task<bool> beginRestore();
    bool restoring() const { return m_restoreData.has_value(); }
    const std::optional<morvane::safe::Json> &restoreData() const { return m_restoreData; }
    // Opens the device with the new PIN and the code, and ends the restore once it opened. A wrong
    // code fails as the session's unlock does and keeps the restore for another try.
    QCoro::Task<bool> restore(QString pin, QString code);

    // ---- Preparing, while unlocked
    // A new package (account mode: a new code, the previous one no longer counts).
    QCoro::Task<> prepare();
    const std::shared_ptr<const morvane::safe::SafeRecoveryPackage> &package() const { return m_package; }
    bool codeKept() const { return m_codeKept; }
    void setCodeKept(bool kept);
    // Refused (false) without a package whose code is marked kept. Account mode ends the flow.
    // Device mode locks the session first (the code leaves memory before the dialog opens), then
    // saves the file for its owner only; a failed write throws, a cancelled dialog answers false.
    QCoro::Task<bool> save();

    // Wipes whatever either side holds.
    void abandon();

private:
    QPointer<SafeSession> m_session;
    std::optional<morvane::safe::Json> m_restoreData;
    std::shared_ptr<const morvane::safe::SafeRecoveryPackage> m_package;
    bool m_codeKept = false;
    quint64 m_generation = 0; // every abandon() ends what was started before it
};
