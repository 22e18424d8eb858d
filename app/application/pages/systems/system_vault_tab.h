#pragma once

#include "models/systems/device.h"
#include "models/vault/vault_entry.h"
#include "models/vault/vault_readiness.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

class CardListModel;
class CardListView;
class Clock;
class FloatingActionButton;
class LoadStateStack;
class QFrame;
class QStackedLayout;
class QToolButton;
class Timer;

// The system detail's "Codici": the codes' loading, failure with "Riprova", empty state or one
// card per code, masked until revealed; a revealed value goes back behind its mask kRevealTime
// after its latest reveal. What the member may do (edit, delete) is fixed when the tab is made.
// It asks for what the user chose; the page reads, decrypts and opens.
class SystemVaultTab final : public QWidget
{
    Q_OBJECT

public:
    // How long a revealed code stays in clear after its latest reveal.
    static constexpr std::chrono::seconds kRevealTime{30};

    // `clock` runs the timers that mask revealed codes again.
    SystemVaultTab(bool mayEdit, bool mayDelete, Clock &clock, QWidget *parent = nullptr);
    ~SystemVaultTab() override;

    // The codes as read; the cards follow.
    void setEntries(const QList<VaultEntry> &entries);
    // The system's devices: a card names the device its code belongs to.
    void setDevices(const QList<Device> &devices);
    // Shows the state of the page's read: loading, its failure, or the codes.
    void showState(bool loading, const std::optional<QString> &error);

    // Above the codes, why none can be saved or read on this device and the way to "Chiavi del
    // Vault"; Ready (as at first) shows nothing.
    void setReadiness(VaultReadiness readiness);
    VaultReadiness readiness() const { return m_readiness; }

    const QHash<QString, QString> &revealedValues() const { return m_revealed; }
    const QSet<QString> &revealing() const { return m_revealing; }
    // Marks a code as being decrypted (a small progress in place of its eye) or no longer.
    void setRevealing(const QString &entryId, bool revealing);
    // Shows a decrypted code in clear for kRevealTime, counted again from now.
    void showValue(const QString &entryId, const QString &value);
    // Masks a shown code at once.
    void hideValue(const QString &entryId);
    // Masks every shown code, with no card drawn again (a read follows).
    void forgetValues();

signals:
    void revealRequested(const VaultEntry &entry);
    void editRequested(const VaultEntry &entry);
    void deleteRequested(const VaultEntry &entry);
    void addRequested();
    void importRequested();
    void retryRequested();
    void vaultKeysRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildEmpty(QWidget *parent);
    QWidget *vaultCard(int row, QWidget *parent);
    // The value line and the reveal button of `card` as the state stands.
    void showRevealState(QWidget *card, const QString &entryId);
    // The card of that code, when on screen, shown again in place.
    void refreshVaultCard(const QString &entryId);
    QToolButton *vaultActionsMenu(QWidget *parent);
    void placeVaultControls();
    std::optional<Device> findDevice(const std::optional<QString> &deviceId) const;

    bool m_mayEdit;
    bool m_mayDelete;
    Clock &m_clock;
    QList<VaultEntry> m_entries;
    QList<Device> m_devices;
    bool m_loading = false;
    std::optional<QString> m_error;
    QHash<QString, QString> m_revealed; // entry id to the value in clear
    QSet<QString> m_revealing;
    std::map<QString, std::unique_ptr<Timer>> m_revealTimers; // by entry id
    std::unique_ptr<CardListModel> m_model;
    VaultReadiness m_readiness = VaultReadiness::Ready;

    QPointer<QWidget> m_noticeRow;
    QPointer<QFrame> m_notice;
    QPointer<LoadStateStack> m_stack;
    QPointer<QStackedLayout> m_content;
    QPointer<QWidget> m_empty;
    QPointer<CardListView> m_list;
    QPointer<FloatingActionButton> m_fab;
    QPointer<QToolButton> m_fabMenu;
};
