#pragma once

#include "models/devices/passkey.h"
#include "screen/loading_page.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QScrollArea;
class QVBoxLayout;
class QWidget;

// The account's passkeys: see, rename and remove them. Opened from the account page.
class PasskeyManagementPage final : public LoadingPage
{
    Q_OBJECT

public:
    explicit PasskeyManagementPage(QWidget *parent = nullptr);

    // A pull to refresh reads again (not while busy); so do the opening and "Riprova".
    void pullToRefresh();
    // The card menu's entries: "rename" or "remove".
    QCoro::Task<> act(QString passkeyId, QString action);

    bool isBusy() const { return m_busy; }
    const QList<Passkey> &passkeys() const { return m_passkeys; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    QWidget *buildBody(QWidget *parent) override;
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    // The list shows loading and failure itself.
    void refresh() override;

private:
    void rebuild();
    QWidget *card(const Passkey &passkey);

    QList<Passkey> m_passkeys;
    bool m_busy = false;

    QWidget *m_loadingRing = nullptr;
    QScrollArea *m_scroll = nullptr;
};
