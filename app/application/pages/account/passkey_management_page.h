#pragma once

#include "models/devices/passkey.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QScrollArea;
class QVBoxLayout;
class QWidget;

// The account's passkeys: see, rename and remove them. Opened from the account page.
class PasskeyManagementPage final : public QWidget
{
    Q_OBJECT

public:
    explicit PasskeyManagementPage(QWidget *parent = nullptr);

    // At opening, on "Riprova" and on a pull to refresh (which does nothing while busy).
    QCoro::Task<> load();
    void pullToRefresh();
    // The card menu's entries: "rename" or "remove".
    QCoro::Task<> act(QString passkeyId, QString action);

    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    const std::optional<QString> &errorText() const { return m_error; }
    const QList<Passkey> &passkeys() const { return m_passkeys; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    QWidget *card(const Passkey &passkey);

    QList<Passkey> m_passkeys;
    bool m_loading = true;
    bool m_busy = false;
    std::optional<QString> m_error;
    quint64 m_loadGeneration = 0;

    QWidget *m_loadingRing = nullptr;
    QScrollArea *m_scroll = nullptr;
};
