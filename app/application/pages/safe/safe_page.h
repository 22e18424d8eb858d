#pragma once

#include "models/company/company.h"
#include "models/safe/safe_device.h"
#include "models/safe/safe_entry.h"
#include "models/safe/safe_import_plan.h"
#include "models/safe/safe_import_table.h"
#include "models/safe/safe_space.h"
#include "services/safe/safe_import_source.h"

#include "safe_json.h"
#include "safe_recovery_package.h"
#include "safe_scope.h"
#include "secure_buffer.h"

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
class SafeDeviceStore;
class SafeDevicesView;
class SafeEntryListView;
class SafeEntryView;
class SafeImportView;
class SafeLinkView;
class SafePinView;
class SafeRecoveryView;
class SafeService;
class SafeSessionHost;
class SecureStorage;
class Timer;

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
    };

    // What the views read; only the page changes it.
    struct State
    {
        std::shared_ptr<SafeService> service;
        std::shared_ptr<SafeDeviceStore> store;
        bool storeExists = false;
        std::optional<SafeDevice> device; // absent: locked
        QString fingerprint;
        QList<SafeSpace> areas;
        std::optional<SafeSpace> openArea;
        std::optional<SafeSpace> awaitingLink;
        std::shared_ptr<morvane::safe::SecureBuffer> areaKey;
        QList<SafeEntry> entries;
        quint64 entriesVersion = 0; // changes whenever `entries` is replaced
        std::optional<SafeEntry> selected;
        bool editing = false;
        std::optional<SafeEntry> edited;
        bool passwordShown = false;
        bool deleteConfirmed = false;
        bool searchOpen = false;
        bool generatorOpen = false;
        bool generatedShown = false;
        int length = 20;
        bool uppercase = true;
        bool lowercase = true;
        bool digits = true;
        bool symbols = true;
        bool excludeLookAlikes = true;
        std::optional<QList<QJsonObject>> deviceRows;
        std::optional<QJsonObject> selectedRow;
        bool codesCompared = false;
        QString chosenAccess = QStringLiteral("read");
        QString typedPin;
        QString firstPin;
        bool changePinOpen = false;
        std::optional<morvane::safe::Json> restoreData;
        std::shared_ptr<const morvane::safe::SafeRecoveryPackage> recoveryPackage;
        bool codeKept = false;
        // A file picked on a locked page, waiting for the PIN and its area.
        std::optional<SafeImportSource> pendingImport;
        QString importTarget;
        std::optional<SafeImportTable> importTable;
        std::optional<SafeImportPlan> importPlan;
        SafeImportMapping importMapping;
        int savedCount = 0;
        bool exportArmed = false;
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
    bool locked() const { return !m_state.device.has_value(); }
    bool accountMode() const;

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
    // SHA-256 of the decoded key as 32 lower-case hexadecimal pairs joined by ":".
    static QString fingerprintOf(const QByteArray &publicKey);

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
    QCoro::Task<std::shared_ptr<SafeService>> currentService();
    morvane::safe::SafeScope scope(bool personal) const;
    morvane::safe::SafeScope openScope() const;
    void openGrant(const morvane::safe::SafeScope &scope, bool writable);
    void startAccessCheck();
    QCoro::Task<> checkAccess();
    QCoro::Task<> runUnlock();
    QCoro::Task<> operation(Action action);
    QCoro::Task<> runOpen(SafeSpace area, quint64 generation);
    QCoro::Task<> reloadEntries(quint64 generation);
    QCoro::Task<> runPickRecovery();
    QCoro::Task<> runSaveRecovery();
    QCoro::Task<> runExport(quint64 generation);
    QCoro::Task<> runChooseImport();
    void loadImport(const SafeImportSource &source);
    void refreshImportPlan();
    QCoro::Task<> runImportSaves(quint64 generation);
    QString errorText(const std::exception_ptr &failure) const;
    void clear();
    void clearEntryFields();
    void backToAreas();
    void dispose();
    bool current(quint64 generation) const { return !m_state.disposed && generation == m_state.generation; }
    void onApplicationState(Qt::ApplicationState state);
    void rebuild();
    void showInformation(const QString &title, const QString &body);

    Company m_company;
    Environment m_environment;
    State m_state;
    std::unique_ptr<SafeSessionHost> m_session;
    std::unique_ptr<Timer> m_accessCheck;
    QMetaObject::Connection m_userSubscription;
    std::optional<QString> m_userSubscriptionService;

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
    QString m_scrollKey;
    QHash<QString, int> m_scrollPositions;
};
