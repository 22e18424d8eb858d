#pragma once

#include "models/company/company.h"
#include "models/devices/vault_device_record.h"
#include "models/permissions/member_permission.h"
#include "screen/loading_page.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class BackendClient;
class CardListModel;
class CardListView;
class QLabel;
class SecureStorage;
class UnifiedSectionActions;

// "Chiavi del Vault": the company's devices in the credential vault. This device is registered
// here, the vault is started on a vault administrator's first device, pending devices are
// approved (after comparing key fingerprints) and approved ones revoked, which re-keys the vault.
class VaultSetupPage final : public LoadingPage
{
    Q_OBJECT

public:
    // What one load found.
    struct Snapshot
    {
        QList<VaultDeviceRecord> devices; // newest first
        std::optional<MemberPermission> permission;
        std::optional<QString> deviceName; // the row's name, else this device's
        std::optional<QString> currentDeviceId;
        bool localKeyPair = false;
        std::optional<QString> localPublicKey; // base64, when the pair exists
        bool keyAvailable = false;
    };

    // `userId`: the signed-in member, whose key pair this device holds. `client` defaults to the
    // process-wide backend client, `storage` to the platform's.
    VaultSetupPage(Company company, QString userId, QWidget *parent = nullptr, BackendClient *client = nullptr,
                   SecureStorage *storage = nullptr);
    ~VaultSetupPage() override;

    QCoro::Task<> registerCurrentDevice();
    QCoro::Task<> initializeCurrentDevice();
    QCoro::Task<> approveDevice(VaultDeviceRecord device);
    QCoro::Task<> revokeDevice(VaultDeviceRecord device);

    // Shows `snapshot` as a finished load; a load still running lands nothing.
    void apply(Snapshot snapshot);
    void setViewRows(int rows);
    void toggleSort();

    std::optional<VaultDeviceRecord> currentDevice() const;
    bool currentDeviceIsAuthorized() const;
    bool hasAnyAuthorizedDevice() const;
    bool canInitializeVaultHere() const;
    bool canApproveFromCurrentDevice() const;
    // This member's row for this computer: the one the load resolved, else the one carrying his
    // own public key; another member's row of the same computer (and name) never is.
    bool isThisDevice(const VaultDeviceRecord &device) const;
    // One line per device in the loaded order.
    QStringList printLines() const;

    const Snapshot &snapshot() const { return m_state; }
    bool isBusy() const { return m_busy; }
    bool sortAscending() const { return m_sortAscending; }
    bool showRevoked() const { return m_showRevoked; }
    int viewRows() const { return m_viewRows; }
    const std::optional<QString> &errorMessage() const { return error(); }
    UnifiedSectionActions *toolbar() const { return m_toolbar; }

protected:
    QWidget *buildBody(QWidget *parent) override;
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    void refresh() override;
    void showFailure(const QString &text) override;
    void changeEvent(QEvent *event) override;

private:
    // What a row of the list shows; device rows also say which (in m_active or m_revoked).
    enum class RowKind
    {
        CurrentDevice,
        Heading,
        AdminNotice,
        KeyMissingNotice,
        NoDevices,
        Device,
        RevokedHeading,
        RevokedNote,
        RevokedDevice
    };
    struct Row
    {
        RowKind kind;
        qsizetype index = 0;
    };

    void rebuild();
    // The widget of the list's row `row`, made when it comes on screen.
    QWidget *rowWidget(int row, QWidget *parent);
    QWidget *rowContent(const Row &row);
    QWidget *buildHeadingRow();
    void updateToolbar();
    void showMessage(const QString &text);
    QWidget *buildCurrentDeviceCard();
    QWidget *buildDeviceCard(const VaultDeviceRecord &device);
    QWidget *buildRevokedDeviceCard(const VaultDeviceRecord &device);
    QWidget *noticeCard(const QString &name, const QString &literal, const QString &icon = {});
    QList<VaultDeviceRecord> sorted(bool revoked) const;
    bool isVaultAdmin() const;
    QString fingerprintOf(const VaultDeviceRecord &device) const;
    QLabel *cardIcon(const QString &name, const QColor &color);
    QIcon revokeIcon(const QColor &color);
    QCoro::Task<> runSetup(bool initialize);
    // Approves or revokes, reloads and says how it went; failures keep the content.
    QCoro::Task<> changeDevice(VaultDeviceRecord device, bool approve);

    QString m_userId;
    BackendClient *m_client;
    SecureStorage *m_storage; // null: the platform's, asked when needed

    bool m_busy = false;
    bool m_showRevoked = false;
    bool m_sortAscending = true;
    int m_viewRows = 2;
    Snapshot m_state;

    QHash<QString, QPixmap> m_icons; // by name and colour

    UnifiedSectionActions *m_toolbar = nullptr;
    // Only the rows on screen are made: hundreds of devices cost what a screenful does.
    std::unique_ptr<CardListModel> m_model;
    CardListView *m_list = nullptr;
    QList<Row> m_rows; // by the model's row
    QList<VaultDeviceRecord> m_active;  // as listed
    QList<VaultDeviceRecord> m_revoked; // as listed
};
