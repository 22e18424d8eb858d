/*
 * Chooses what a signed-in user sees first. A busy page stands while decide() asks whether the
 * user is a platform operator and, if not, for their company. Operators get the console, members
 * of a company the dashboard, users without one the tickets page, and a failed company lookup a
 * short text. These outcomes go through setContent(), which replaces the page before, and are
 * followed by settled().
 */
#include "main/authenticated_home.h"

#include "backend_client/backend_client.h"
#include "pages/dashboard_page.h"
#include "pages/developer_console_page.h"
#include "pages/self_tickets_page.h"
#include "widgets/text.h"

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
    // Before decide(): the coroutine runs inside this call up to its first wait and may already
    // replace the busy page.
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
        setContent(new DeveloperConsolePage);
        emit settled();
        co_return;
    }
    std::optional<Company> company;
    try {
        company = co_await companyService.getCurrentCompany();
    } catch (const std::exception &) {
        if (!self)
            co_return;
        setContent(new Text(unavailableText, TextStyle{}, Qt::AlignCenter));
        emit settled();
        co_return;
    }
    if (!self)
        co_return;
    if (company)
        setContent(new DashboardPage);
    else
        setContent(new SelfTicketsPage(std::nullopt, std::nullopt, false));
    emit settled();
}

void AuthenticatedHome::setContent(QWidget *content)
{
    // Deleting the old page also takes it out of the layout; on the first call there is none, and
    // deleting null does nothing.
    delete m_content.data();
    m_content = content;
    m_layout->addWidget(content);
    content->show();
}
