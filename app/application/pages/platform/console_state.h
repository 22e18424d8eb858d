#pragma once

#include "backend_client/session.h"
#include "models/platform/app_release.h"
#include "models/platform/developer_client_diagnostics.h"
#include "models/platform/developer_platform_diagnostics.h"
#include "models/platform/developer_platform_log.h"
#include "models/support/support_access_request.h"
#include "screen/loading_page.h"
#include "widgets/lists/card_list_view.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class BackendClient;
class CardListModel;

// What the operators' console read and its tabs draw, with what the tabs may ask of it. The
// console fills it and wires the actions; a tab reads it when drawn and never calls the console.
class ConsoleState
{
public:
    // The operators' actions a tab offers; each does nothing once the console is gone.
    struct Actions
    {
        std::function<QCoro::Task<>(QString requestId)> accept;
        std::function<QCoro::Task<>(QString requestId)> revoke;
        std::function<QCoro::Task<>()> checkDeveloperRelease;
        std::function<QCoro::Task<>()> loadDiagnostics;
        std::function<QCoro::Task<>()> loadPlatformLogs;
        // A tab's list of its own rows, and where a row's card stands in it (the console's frame).
        std::function<CardListView *(CardListModel *model, const QString &name, CardListView::RowWidget row,
                                     QWidget *parent)>
            buildRowList;
        std::function<QWidget *(QWidget *card, bool first, bool last, QWidget *parent)> placeRow;
    };

    explicit ConsoleState(BackendClient &client) : m_client(client) {}

    BackendClient &client() const { return m_client; }
    int pendingCount() const;
    int activeCount() const;
    // The client holds a session now.
    bool sessionPresent() const;
    // A session, as the client diagnostics found it, or as the client holds it until they are read.
    bool sessionHolds() const;

    QList<SupportAccessRequest> requests;
    std::optional<AppUpdateCheck> updateCheck;
    LoadingPage::Part releasePart;
    std::optional<DeveloperPlatformDiagnostics> diagnostics;
    LoadingPage::Part diagnosticsPart;
    std::optional<DeveloperClientDiagnostics> clientDiagnostics;
    LoadingPage::Part clientPart;
    QList<DeveloperPlatformLog> logs;
    LoadingPage::Part logsPart;
    // Whether the backend counts the account as an operator; none until it answered.
    std::optional<bool> isDeveloper;
    LoadingPage::Part rolePart;
    // The signed-in operator's account.
    std::optional<User> user;
    // The width the tabs' column takes, as the console last laid them out.
    int contentWidth = 0;
    Actions actions;

private:
    BackendClient &m_client;
};
