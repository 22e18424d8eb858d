#include "main/authenticated_home.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "screen/section_registry.h"
#include "services/session/session_context.h"
#include "services/log.h"
#include "widgets/text/text.h"

#include <QProgressBar>
#include <QVBoxLayout>

#include <exception>

QWidget *makeProgressPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("ProgressPage"));
    auto *layout = new QVBoxLayout(page);
    auto *progress = new QProgressBar(page);
    progress->setRange(0, 0); // busy, no known end
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    layout->addStretch(1);
    layout->addWidget(progress, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return page;
}

AuthenticatedHome::AuthenticatedHome(QWidget *parent)
    : QWidget(parent)
    , m_platformAccess(BackendClient::instance(), BackendConfigurationService())
    , m_companyService(BackendClient::instance())
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("AuthenticatedHome"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    setContent(makeProgressPage());
    decide();
}

QCoro::Task<> AuthenticatedHome::decide()
{
    const QPointer<AuthenticatedHome> self(this);
    // The frame keeps its own copies: a sign-out may delete this home while a lookup runs.
    PlatformAccessService platformAccess = m_platformAccess;
    CompanyService companyService = m_companyService;
    const bool developer = co_await platformAccess.isDeveloper();
    if (!self)
        co_return;
    if (developer) {
        setContent(SectionRegistry::instance().create(QStringLiteral("developer_console"),
                                                      SessionContext(std::nullopt, std::nullopt)));
        emit settled();
        co_return;
    }
    std::optional<Company> company;
    try {
        company = co_await companyService.getCurrentCompany();
    } catch (const std::exception &error) {
        qCWarning(lcSession).noquote() << "current company not loaded:" << logText(error);
        if (!self)
            co_return;
        setContent(new Text(unavailableText, TextStyle{}, Qt::AlignCenter));
        emit settled();
        co_return;
    }
    if (!self)
        co_return;
    // The dashboard for a member; a customer contact without a company gets the ticket portal.
    const SessionContext context(company, std::nullopt);
    setContent(SectionRegistry::instance().create(company ? QStringLiteral("dashboard") : QStringLiteral("tickets"),
                                                  context));
    emit settled();
}

void AuthenticatedHome::setContent(QWidget *content)
{
    delete m_content.data();
    m_content = content;
    m_layout->addWidget(content);
    content->show();
}
