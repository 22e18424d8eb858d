#pragma once

#include "screen/loading_page.h"
#include "services/tickets/self_ticketing_service.h"

#include <QDate>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class BackendClient;
class QVBoxLayout;
class UnifiedSectionActions;

// "Self Ticketing" of one customer: the contacts who may use the ticket portal (invite, send
// again, revoke) and the end of the customer's assistance contract. Texts are shown as written
// (Italian).
class SelfTicketingAccountsPage final : public LoadingPage
{
    Q_OBJECT

public:
    // An account card's status text and buttons.
    struct AccountView
    {
        QString text;
        bool invite = false;
        bool revoke = false;
        bool operator==(const AccountView &) const = default;
    };

    SelfTicketingAccountsPage(QString companyId, QString customerId, QString customerName, QWidget *parent = nullptr,
                              BackendClient *client = nullptr);

    QJsonObject scope() const;
    const std::optional<QJsonObject> &summary() const { return m_summary; }
    bool isBusy() const { return m_busy; }

    QCoro::Task<> invite(QString email);
    QCoro::Task<> invite() { return invite(QString()); }
    QCoro::Task<> revoke(QJsonObject account);
    QCoro::Task<> contractEnd();
    // Runs `action` with the busy flag, shows its failure and reloads, whatever the outcome.
    QCoro::Task<> run(std::function<QCoro::Task<>()> action);

    static AccountView accountView(const QJsonObject &account);
    // The day the picker opens on: the stored end inside the picker's range (clamped to it), else today.
    static QDate pickerStart(const QJsonValue &contractEnd, const QDate &today);
    static const QDate kFirstDay;
    static const QDate kLastDay;

protected:
    QWidget *buildBody(QWidget *parent) override;
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    // The failure shows above what was read before, which stays.
    void refresh() override;

private:
    void rebuild();
    void snack(const QString &text);

    QString m_customerId;
    QString m_customerName;
    BackendClient *m_client;
    std::shared_ptr<SelfTicketingService> m_service;
    std::optional<QJsonObject> m_summary;
    bool m_busy = false;

    UnifiedSectionActions *m_toolbar = nullptr;
    QVBoxLayout *m_column = nullptr;
    QPointer<QWidget> m_content;
};
