#pragma once

#include "models/company/company.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class BackendClient;
class QLabel;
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
class SafeScreen;
class SafeSession;
class SecureStorage;

// The password safe: the PIN screen, then the company and personal areas with their entries,
// their devices and users, the PIN change and recovery. The page holds the frame (the top bar and
// its menu, the busy line, the message, "Riprova") and places the views; what they show and the
// user's steps are its SafeScreen's, over the session's safe. Every secret it shows is wiped at
// each lock (idle, expiry, a changed user or company, the application leaving the foreground,
// Home, leaving the page). Its texts are Italian in every language.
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
        // The member session's safe, as the section's factory finds it, when it serves this
        // company; else the page keeps one of its own over `client` and `storage`.
        SafeSession *session = nullptr;
    };

    explicit SafePage(Company company, QWidget *parent = nullptr);
    SafePage(Company company, Environment environment, QWidget *parent = nullptr);
    ~SafePage() override;

    const Company &company() const { return m_company; }
    SafeScreen &screen() const { return *m_screen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitPadding();
    void build();
    void place(bool wiped);
    void back();
    void home();
    void toggleSearch();
    // One of the menu's values: "version", "help", "recover", "prepare", "verify", "lock",
    // "import", "export"; whether it may be chosen now.
    bool menuEnabled(const QString &value) const;
    void menu(const QString &value);
    void showInformation(const QString &title, const QString &body);

    Company m_company;
    std::unique_ptr<SafeSession> m_ownSafe;
    // After the session it runs on, before it in destruction.
    std::unique_ptr<SafeScreen> m_screen;

    QToolButton *m_backButton = nullptr;
    QToolButton *m_searchButton = nullptr;
    QScrollArea *m_scroll = nullptr;
    QPushButton *m_changePinButton = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_retry = nullptr;
    SafePinView *m_pinView = nullptr;
    SafeChangePinView *m_changePinView = nullptr;
    SafeRecoveryView *m_recoveryView = nullptr;
    SafeLinkView *m_linkView = nullptr;
    SafeAreasView *m_areasView = nullptr;
    SafeDevicesView *m_devicesView = nullptr;
    SafeEntryView *m_entryView = nullptr;
    SafeEntryListView *m_entryListView = nullptr;
    SafeImportView *m_importView = nullptr;
    QList<QWidget *> m_views; // all of the above
    QWidget *m_shownView = nullptr;
    QString m_scrollKey;
    QHash<QString, int> m_scrollPositions;
};
