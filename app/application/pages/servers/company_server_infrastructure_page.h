#pragma once

#include "models/company/company.h"
#include "services/servers/company_server_service.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class BackendClient;
class MemberFeatureGate;
class QStackedWidget;
class QVBoxLayout;

// "Morvane Server": the company's own linked servers with their online state and the one-time
// activation codes still waiting. Owners and administrators create and revoke codes and disable
// or delete servers; other members only look. Behind the "servers.manage" capability; its texts
// come from its own table in four languages, and a few stay Italian in every language.
class CompanyServerInfrastructurePage final : public QWidget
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

    QCoro::Task<> load();
    QCoro::Task<> createCode();
    // One operation for the three changes: a code's revocation, or a server's disabling or (remove) deletion.
    QCoro::Task<> revoke(QString id, bool server, bool remove = false);

    const Company &company() const { return m_company; }
    MemberFeatureGate *gate() const { return m_gate; }
    bool isLoading() const { return m_loading; }
    bool isCreating() const { return m_creating; }
    bool isBusy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    const QList<CompanyServer> &servers() const { return m_servers; }
    const QList<ServerActivationCode> &codes() const { return m_codes; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildAuthorized(QWidget *parent);
    void rebuild();
    QWidget *headerCard();
    QWidget *codeCard(const ServerActivationCode &code);
    QWidget *serverCard(const CompanyServer &server);
    QCoro::Task<> openArchitecture();
    void showMessage(const QString &text);
    bool actionsEnabled() const { return m_company.isAdministrator() && !m_creating && !m_busy; }

    Company m_company;
    BackendClient *m_client;
    CompanyServerService m_service;
    MemberFeatureGate *m_gate = nullptr;
    bool m_loading = true;
    bool m_creating = false;
    bool m_busy = false;
    std::optional<QString> m_error;
    QList<CompanyServer> m_servers;
    QList<ServerActivationCode> m_codes;
    quint64 m_loadGeneration = 0;

    QPointer<QWidget> m_body;
    QPointer<QStackedWidget> m_stack;
    QPointer<QWidget> m_column;
    QPointer<QVBoxLayout> m_columnLayout;
};
