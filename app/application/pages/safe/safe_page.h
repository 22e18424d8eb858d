#pragma once

#include "models/company/company.h"
#include "models/safe/safe_device.h"
#include "models/safe/safe_entry.h"
#include "models/safe/safe_space.h"
#include "services/safe/safe_devices_flow.h"
#include "services/safe/safe_entries_flow.h"
#include "services/safe/safe_export_flow.h"
#include "services/safe/safe_import_flow.h"
#include "services/safe/safe_pin_entry.h"
#include "services/safe/safe_recovery_flow.h"
#include "services/safe/safe_session.h"


#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class BackendClient;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class SafeAreasView;
class SafeChangePinView;
class SafeDevicesView;
class SafeEntryListView;
class SafeEntryView;
class SafeImportView;
class SafeLinkView;
class SafePinView;
class SafeRecoveryView;
class SecureStorage;

// The password safe: the PIN screen, then the company and personal areas with their entries,
// their devices and users, the PIN change and recovery. Every secret it shows is wiped at each
// lock (idle, expiry, a changed user or company, the application leaving the foreground, Home,
// leaving the page). Its texts are Italian in every language.
class SafePage final : public QWidget
{
    Q_OBJECT

public:
    // Where the page reaches the backend and keeps its device record: the process-wide client and
    // the platform's secure storage unless given.
    struct Environment
    {
        BackendClient *client = nullptr;
        SecureStorage *storage = nullptr;
        // The member session's safe (SafeSession::current()) when it serves this company; else the
        // page keeps one of its own over `client` and `storage`.
        SafeSession *session = nullptr;
    };

    // What the views read besides the session and the flows; only the page changes it. The
    // device, the areas, the open area and its key are the session's; the PIN typed, the recovery
    // and the import are their flows'.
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

    explicit SafePage(Company company, QWidget *parent = nullptr);
    SafePage(Company company, Environment environment, QWidget *parent = nullptr);
    ~SafePage() override;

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

    // The text fields the views place; the page fills and empties them.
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
    bool canUseGenerator();
    bool canGenerate() const;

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
    void disarmExport();
    void exportEntries();

    // The page frame's own controls.
    void back();
    void home();
    void lock();
    void toggleSearch();
    void retry();
    void activity();
    // One of the menu's values: "version", "help", "recover", "prepare", "verify", "lock".
    void menu(const QString &value);
    // Whether the menu's `value` may be chosen now.
    bool menuEnabled(const QString &value) const;

signals:
    // After every rebuild: the views show the state as it is now.
    void rebuilt();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    using Action = std::function<QCoro::Task<>(quint64 generation)>;

    void build();
    void buildFields();
    QCoro::Task<> initialize();
    QCoro::Task<> runUnlock();
    QCoro::Task<> operation(Action action);
    QCoro::Task<> runOpen(SafeSpace area, quint64 generation);
    QCoro::Task<> runCreateArea(bool personal, quint64 generation);
    QCoro::Task<> runPickRecovery();
    QCoro::Task<> runSaveRecovery();
    QCoro::Task<> runChooseImport();
    void loadImport(const SafeImportSource &source);
    QCoro::Task<> runImportSaves(quint64 generation);
    QString errorText(const std::exception_ptr &failure) const;
    void clear();
    void clearEntryFields();
    // The editor's fields and the generator emptied once an entry was written.
    void closeEditorFields();
    void backToAreas();
    void dispose();
    bool current(quint64 generation) const { return !m_state.disposed && generation == m_state.generation; }
    void onApplicationState(Qt::ApplicationState state);
    void rebuild();
    void showInformation(const QString &title, const QString &body);

    Company m_company;
    Environment m_environment;
    State m_state;
    std::unique_ptr<SafeSession> m_ownSafe;
    QPointer<SafeSession> m_safe;
    SafePinEntry m_pin;
    std::unique_ptr<SafeRecoveryFlow> m_recovery;
    std::unique_ptr<SafeEntriesFlow> m_entries;
    std::unique_ptr<SafeImportFlow> m_import;
    std::unique_ptr<SafeDevicesFlow> m_devices;
    std::unique_ptr<SafeExportFlow> m_export;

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

    QToolButton *m_backButton = nullptr;
    QToolButton *m_searchButton = nullptr;
    QToolButton *m_menuButton = nullptr;
    QScrollArea *m_scroll = nullptr;
    QPushButton *m_changePinButton = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_retry = nullptr;
    QWidget *m_views = nullptr;
    SafePinView *m_pinView = nullptr;
    SafeChangePinView *m_changePinView = nullptr;
    SafeRecoveryView *m_recoveryView = nullptr;
    SafeLinkView *m_linkView = nullptr;
    SafeAreasView *m_areasView = nullptr;
    SafeDevicesView *m_devicesView = nullptr;
    SafeEntryView *m_entryView = nullptr;
    SafeEntryListView *m_entryListView = nullptr;
    SafeImportView *m_importView = nullptr;
    QWidget *m_shownView = nullptr;
    bool m_wipedViews = true; // every view follows the next rebuild
    QString m_scrollKey;
    QHash<QString, int> m_scrollPositions;
};
