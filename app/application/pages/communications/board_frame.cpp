#include "pages/communications/board_frame.h"

#include "pages/communications/chat_grant.h"
#include "services/communications/communications_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"

#include <QVBoxLayout>

BoardFrame::BoardFrame(Company company, CompanyMessenger::FrameFactory frameFactory, QWidget *parent)
    : QWidget(parent), m_company(std::move(company)), m_service(std::make_shared<CommunicationsService>())
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("boardFrame"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    CompanyMessenger::Options options;
    options.board = true;
    options.ticker = true;
    options.frameFactory = std::move(frameFactory);
    const auto self = m_scope.self(this);
    m_messenger = new CompanyMessenger(
        [self](QStringList participants) -> QCoro::Task<QJsonObject> {
            if (!self)
                throw StateException(QStringLiteral("Chat chiusa."));
            const bool dark = MorvaneTheme::modeAt(self) == ThemeMode::Dark;
            return chatGrant(self->m_service, dark, self->m_company.id(), std::move(participants), std::nullopt,
                             QStringLiteral("board-preview"));
        },
        options, this);
    layout->addWidget(m_messenger);
}

BoardFrame::~BoardFrame()
{
    // The messenger (and its frame) go first; then the relay client.
    delete m_messenger;
    m_service->dispose();
}
