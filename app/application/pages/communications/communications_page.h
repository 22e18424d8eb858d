#pragma once

#include "models/company/company.h"
#include "pages/communications/company_messenger.h"
#include "screen/task_scope.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class CommunicationsService;
class MemberFeatureGate;
class QVBoxLayout;
class UnifiedSectionActions;

// "Chat": the company's conversations, its notice board (`board`) or one customer self-ticket's
// thread (`ticketId`), drawn by the messenger. A change of the signed-in user turns the page into
// a dead end for good: the chat of the previous user is never shown to the next one.
class CommunicationsPage final : public QWidget
{
    Q_OBJECT

public:
    CommunicationsPage(Company company, std::optional<QString> ticketId, bool board,
                       CompanyMessenger::FrameFactory frameFactory = {}, QWidget *parent = nullptr);
    ~CommunicationsPage() override;

    // The grant the chat page gets: the relay's answer with "dark" and "view".
    QCoro::Task<QJsonObject> authorize(QStringList participants);

    const Company &company() const { return m_company; }
    bool isBoard() const { return m_board; }
    const std::optional<QString> &ticketId() const { return m_ticketId; }
    bool isSignedOut() const { return m_signedOut; }
    int searchRequests() const { return m_searchRequests; }
    int publishRequests() const { return m_publishRequests; }
    int reloadCount() const { return m_reloadCount; }
    MemberFeatureGate *gate() const { return m_gate; }
    CompanyMessenger *messenger() const { return m_messenger; }
    UnifiedSectionActions *toolbar() const { return m_toolbar; }
    bool publishOffered() const { return m_publishAllowed; }

    void reload();
    void raisePublishRequests();
    QCoro::Task<> toggleNotifications();

private:
    QWidget *buildAuthorized(QWidget *parent);
    void rebuildToolbar();
    QCoro::Task<> askPublish();
    void rebuildBody();
    void authChanged(const std::optional<QString> &userId);

    Company m_company;
    std::optional<QString> m_ticketId;
    bool m_board;
    CompanyMessenger::FrameFactory m_frameFactory;
    std::shared_ptr<CommunicationsService> m_service;
    std::optional<QString> m_userId;
    bool m_signedOut = false;
    int m_searchRequests = 0;
    int m_publishRequests = 0;
    int m_reloadCount = 0;
    bool m_publishAllowed = false;
    UnifiedSectionActions *m_toolbar = nullptr;
    MemberFeatureGate *m_gate = nullptr;
    QPointer<QWidget> m_bodyHost;
    QVBoxLayout *m_bodyLayout = nullptr;
    QPointer<CompanyMessenger> m_messenger;
    QPointer<QWidget> m_deadEnd;

private:
    TaskScope m_scope; // last: ends the running work first
};
