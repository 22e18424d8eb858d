#pragma once

#include "models/company/company.h"
#include "screen/loading_page.h"
#include "services/servers/company_server_service.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class BackendClient;
class CardListModel;
class CardListView;

// "Morvane Server": the company's own linked servers with their online state and the one-time
// activation codes still waiting. Owners and administrators create and revoke codes and disable
// or delete servers; other members only look. Behind the "servers.manage" capability; its texts
// come from its own table in four languages, and a few stay Italian in every language.
class CompanyServerInfrastructurePage final : public LoadingPage
{
    Q_OBJECT

public:
    // Null client: the process-wide one.
    explicit CompanyServerInfrastructurePage(Company company, BackendClient *client = nullptr, QWidget *parent = nullptr);
    ~CompanyServerInfrastructurePage() override;

    // The text for `languageCode`: English, French or German for "en", "fr", "de", else Italian.
    static QString t(const QString &languageCode, const QString &it, const QString &en, const QString &fr,
                     const QString &de);
    // The same for the page's current language.
    QString t(const QString &it, const QString &en, const QString &fr, const QString &de) const;

    // Disabled by `disabled_at` or by the status "disabled" alone.
    // Enabled and a parsable heartbeat less than 180 s before `now` (one in the future counts).

    QCoro::Task<> createCode();
    // One operation for the three changes: a code's revocation, or a server's disabling or (remove) deletion.
    QCoro::Task<> revoke(QString id, bool server, bool remove = false);

    bool isCreating() const { return m_creating; }
    bool isBusy() const { return m_busy; }
    const QList<CompanyServer> &servers() const { return m_servers; }
    const QList<ServerActivationCode> &codes() const { return m_codes; }

protected:
    QWidget *buildBody(QWidget *parent) override;
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    // A failure shows above the rows read before, which stay: the list itself says it.
    void refresh() override;
    QWidget *buildProgress(QWidget *parent) override;
    QWidget *buildFailure(QWidget *parent) override;
    void changeEvent(QEvent *event) override;

private:
    // What a row of the list shows; Code and Server rows also say which.
    enum class RowKind
    {
        Header,
        Error,
        Busy,
        CodesHeading,
        Code,
        Empty,
        Server
    };
    struct Row
    {
        RowKind kind;
        qsizetype index = 0; // into m_codes or m_servers
    };

    void rebuild();
    // The widget of the list's row `row`, made when it comes on screen.
    QWidget *rowWidget(int row, QWidget *parent);
    QWidget *rowContent(const Row &row);
    QWidget *headerCard();
    QWidget *errorCard();
    QWidget *emptyCard();
    QWidget *codeCard(const ServerActivationCode &code);
    QWidget *serverCard(const CompanyServer &server);
    QCoro::Task<> openArchitecture();
    void showMessage(const QString &text);
    bool actionsEnabled() const { return company().isAdministrator() && !m_creating && !m_busy; }

    BackendClient *m_client;
    std::shared_ptr<CompanyServerService> m_service; // shared with the calls in flight
    bool m_creating = false;
    bool m_busy = false;
    QList<CompanyServer> m_servers;
    QList<ServerActivationCode> m_codes;

    QPointer<QWidget> m_progress;
    // Only the rows on screen are made: hundreds of servers cost what a screenful does.
    std::unique_ptr<CardListModel> m_model;
    QPointer<CardListView> m_list;
    QList<Row> m_rows; // by the model's row
};
