#pragma once

#include "models/company/company.h"
#include "models/safe/safe_entry.h"
#include "models/safe/safe_space.h"
#include "services/safe/safe_devices_flow.h"
#include "services/safe/safe_entries_flow.h"
#include "services/safe/safe_export_flow.h"
#include "services/safe/safe_import_flow.h"
#include "services/safe/safe_pin_entry.h"
#include "services/safe/safe_recovery_flow.h"
#include "services/safe/safe_session.h"
#include "screen/task_scope.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

// What the safe's views show and the user's steps on it: the session and its flows, the few
// choices of the screen itself (the generator's settings, what is shown) and the text fields the
// views place. Each view reads from here and refreshes itself on changed(); the page only places
// the views and its own frame. Every secret is wiped at each lock of the session.
class SafeScreen final : public QObject
{
    Q_OBJECT

public:
    // The screen's own choices; the device, the areas, the open area and its key are the
    // session's; the PIN typed, the recovery and the import are their flows'.
    struct State
    {
        std::optional<SafeSpace> awaitingLink;
        bool passwordShown = false;
        bool searchOpen = false;
        bool generatorOpen = false;
        bool generatedShown = false;
        int length = 20;
        bool uppercase = true;
        bool lowercase = true;
        bool digits = true;
        bool symbols = true;
        bool excludeLookAlikes = true;
        bool changePinOpen = false;
        bool busy = true;
        QString message;
        quint64 generation = 0;
        bool disposed = false;
    };

    // `session` serves `company`'s safe; the fields are made as children of `owner`.
    SafeScreen(Company company, SafeSession &session, QWidget &owner);
    ~SafeScreen() override;

    const Company &company() const { return m_company; }
    const State &state() const { return m_state; }
    const SafeSession &session() const { return *m_safe; }
    bool locked() const { return !m_safe || m_safe->locked(); }
    bool accountMode() const { return m_safe && m_safe->accountMode(); }
    const SafePinEntry &pinEntry() const { return m_pin; }
    const SafeEntriesFlow &entries() const { return *m_entries; }
    const SafeRecoveryFlow &recovery() const { return *m_recovery; }
    const SafeImportFlow &importing() const { return *m_import; }
    const SafeDevicesFlow &devices() const { return *m_devices; }
    const SafeExportFlow &exporting() const { return *m_export; }

    // The text fields the views place; the screen fills and empties them.
    QLineEdit *titleField() const { return m_title; }
    QLineEdit *usernameField() const { return m_username; }
    QLineEdit *passwordField() const { return m_password; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QLineEdit *generatedField() const { return m_generated; }
    QLineEdit *recoveryCodeField() const { return m_recoveryCode; }
    QLineEdit *currentPinField() const { return m_currentPin; }
    QLineEdit *newPinField() const { return m_newPin; }
    QLineEdit *repeatPinField() const { return m_repeatPin; }
    QLineEdit *searchField() const { return m_search; }

    // Connects (again): the first read of the screen, and "Riprova".
    void retry();
    void activity();

    // The PIN screen.
    void typeDigit(QChar digit);
    void eraseDigit();
    void unlock();

    // Areas, entries and the editor.
    void openArea(const SafeSpace &area);
    void createArea(bool personal);
    void selectEntry(const SafeEntry &entry);
    void edit(const std::optional<SafeEntry> &entry);
    void leaveEditor();
    void save();
    void remove();
    void setDeleteConfirmed(bool confirmed);
    void togglePasswordShown();
    void toggleGeneratedShown();
    void copyField(const QString &text, const QString &label);
    void pasteField(QLineEdit *field);
    void toggleGenerator();
    void setGeneratorLength(int length);
    enum class Option
    {
        Uppercase,
        Lowercase,
        Digits,
        Symbols,
        ExcludeLookAlikes
    };
    void setGeneratorOption(Option option, bool on);
    void generatePassword();
    void useGeneratedPassword();
    bool matchesSearch(const SafeEntry &entry) const;
    bool canReadField();
    bool canGenerate() const;
    void toggleSearch();

    // Devices, users and linking.
    void showDevices();
    void selectRow(const QJsonObject &row);
    void setCodesCompared(bool compared);
    void setChosenAccess(const QString &access);
    void closeRows();
    void authorizeDevice();
    void revokeDeviceUser();
    void forgetAwaitingLink();

    // PIN change (account mode) and recovery.
    void openChangePin();
    void cancelChangePin();
    void changePin();
    void prepareRecovery();
    void setCodeKept(bool kept);
    void dropRecoveryPackage();
    void saveRecovery();
    void pickRecovery();

    // Import of another password manager's export into the open area.
    void chooseImport();
    // `field` is "title", "username", "password" or "notes"; -1 maps no column.
    void setImportColumn(const QString &field, int column);
    void runImport();
    void cancelImport();

    // Export of the open area as a readable JSON file.
    void armExport();
    void disarmExport();
    void exportEntries();

    void lock();
    // One step back inside the safe; true when none is left and the safe locked (the page goes).
    bool back();
    // Wipes what the screen holds and locks the session for good: the page is going.
    void dispose();

signals:
    // After every change: the views show the state as it is now. `wiped`: a lock emptied the
    // screen, which a hidden view follows too, so that no text stays behind in it.
    void changed(bool wiped);
    // A short notice for the page to show ("Password: copiato negli appunti").
    void notice(const QString &text);

private:
    using Action = std::function<QCoro::Task<>(quint64 generation)>;

    void buildFields(QWidget &owner);
    QCoro::Task<> initialize();
    QCoro::Task<> runUnlock();
    QCoro::Task<> operation(Action action);
    QCoro::Task<> runOpen(SafeSpace area, quint64 generation);
    QCoro::Task<> runPickRecovery();
    QCoro::Task<> runSaveRecovery();
    QCoro::Task<> runChooseImport();
    void loadImport(const SafeImportSource &source);
    QCoro::Task<> runImportSaves(quint64 generation);
    QString errorText(const std::exception_ptr &failure) const;
    bool canUseGenerator();
    void clear();
    void clearEntryFields();
    // The editor's fields and the generator emptied once an entry was written.
    void closeEditorFields();
    void backToAreas();
    bool current(quint64 generation) const { return !m_state.disposed && generation == m_state.generation; }
    void onApplicationState(Qt::ApplicationState state);
    void rebuild();

    Company m_company;
    State m_state;
    QPointer<SafeSession> m_safe;
    SafePinEntry m_pin;
    std::shared_ptr<SafeRecoveryFlow> m_recovery;
    std::shared_ptr<SafeEntriesFlow> m_entries;
    std::shared_ptr<SafeImportFlow> m_import;
    std::shared_ptr<SafeDevicesFlow> m_devices;
    std::shared_ptr<SafeExportFlow> m_export;
    bool m_wiped = true; // every view follows the first change

    QLineEdit *m_title = nullptr;
    QLineEdit *m_username = nullptr;
    QLineEdit *m_password = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QLineEdit *m_generated = nullptr;
    QLineEdit *m_recoveryCode = nullptr;
    QLineEdit *m_currentPin = nullptr;
    QLineEdit *m_newPin = nullptr;
    QLineEdit *m_repeatPin = nullptr;
    QLineEdit *m_search = nullptr;

    // Last: ends the running work first, and keeps the flows for a step still running.
    TaskScope m_scope;
};
