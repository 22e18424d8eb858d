#pragma once

#include "models/servers/server_node.h"
#include "screen/loading_page.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class BackendClient;
class CardListModel;
class CardListView;
class PlatformAccessService;

// Every company's registered server as the platform operators see it: state, company, machine,
// version and heartbeat; an operator disables or deletes one. The backend decides what an operator
// may do. Its texts are shown as written, in Italian.
class DeveloperServerManagementPage final : public LoadingPage
{
    Q_OBJECT

public:
    // `client` defaults to the process-wide backend client.
    explicit DeveloperServerManagementPage(QWidget *parent = nullptr, BackendClient *client = nullptr);
    ~DeveloperServerManagementPage() override;

    // A heartbeat under 180 s old by `now` (one in the future counts as online).
    static bool isOnline(const ServerNode &row, const QDateTime &now);
    static QString stateLabel(const ServerNode &row, const QDateTime &now);
    static QString versionText(const ServerNode &row);

    const QList<ServerNode> &rows() const { return m_rows; }
    // The list: the header, then a notice or a card per server; only those on screen are built.
    CardListView *list() const { return m_list; }

    QCoro::Task<> disable(ServerNode row);
    QCoro::Task<> remove(ServerNode row);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    QWidget *buildBody(QWidget *parent) override;
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    // The list shows the loading and the failure itself.
    void refresh() override;

private:
    void rebuild();
    QWidget *rowWidget(int row, QWidget *parent);
    int detailsPerRow() const;
    QWidget *buildHeader();
    QWidget *buildNotice(const QString &objectName, const QString &icon, const QString &title, const QString &text,
                         bool withRefresh);
    QWidget *buildServerCard(const ServerNode &row);

    std::shared_ptr<PlatformAccessService> m_service;
    std::unique_ptr<CardListModel> m_model;
    CardListView *m_list = nullptr;
    int m_detailsPerRow = 0;
    QList<ServerNode> m_rows;
};
