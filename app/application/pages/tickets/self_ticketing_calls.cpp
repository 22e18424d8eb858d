/*
 * Turns the exception of an awaited call into a snack bar and a plain false, and builds the
 * toolbar menu whose single action loads the page again.
 */
#include "pages/tickets/self_ticketing_calls.h"

#include "screen/loading_page.h"
#include "screen/message_host.h"
#include "services/tickets/self_ticketing_service.h"

#include <exception>
#include <utility>

QCoro::Task<bool> runSayingFailure(QPointer<QWidget> page, std::function<QCoro::Task<>()> call)
{
    try {
        // `call` is a by-value parameter, so the lambda and what it captured live in this
        // coroutine's frame until the call has ended.
        auto running = call();
        co_await std::move(running);
    } catch (const std::exception &failure) {
        if (page)
            if (MessageHost *host = MessageHost::of(page))
                host->showSnackBar(SelfTicketingService::error(failure));
        co_return false;
    }
    // A call that succeeded still answers false if the page went away meanwhile, which tells the
    // caller to stop.
    co_return !page.isNull();
}

MobileSectionMenu selfTicketingMenu(TaskScope::Self<LoadingPage> page, const QString &companyName, const QString &documentTitle,
                                    bool refreshEnabled)
{
    MobileSectionMenu menu;
    menu.companyName = companyName;
    menu.documentTitle = documentTitle;
    menu.showPrint = false;
    menu.showLanguage = false;
    menu.showHome = false;
    MobileSectionMenuAction refresh{QStringLiteral("Aggiorna"), SectionIcon::Refresh, {}, [page]() -> QCoro::Task<> {
                                        if (page)
                                            co_await page->load();
                                    }};
    refresh.enabled = refreshEnabled;
    menu.actions.append(refresh);
    return menu;
}
