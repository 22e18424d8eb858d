#pragma once

#include "models/company/company.h"
#include "pages/communications/company_messenger.h"
#include "screen/task_scope.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class CommunicationsService;

// The dashboard's one-line board: a messenger of its own in ticker mode, with its own chat
// frame and relay client, all gone with this widget.
class BoardFrame final : public QWidget
{
    Q_OBJECT

public:
    explicit BoardFrame(Company company, CompanyMessenger::FrameFactory frameFactory = {}, QWidget *parent = nullptr);
    ~BoardFrame() override;

    CompanyMessenger *messenger() const { return m_messenger; }

private:
    Company m_company;
    std::shared_ptr<CommunicationsService> m_service;
    CompanyMessenger *m_messenger = nullptr;

private:
    TaskScope m_scope; // last: ends the running work first
};
