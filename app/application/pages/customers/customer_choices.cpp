/*
 * Runs one read as a coroutine: it marks loading and clears the old failure, waits for the
 * service, then stores either the list or the failure texts.
 */
#include "pages/customers/customer_choices.h"

#include "l10n/translate_ui_literal.h"
#include "backend_client/log.h"
#include "services/customers/customer_service.h"
#include "utils/app_exception.h"


QCoro::Task<bool> CustomerChoices::load(QObject *owner, std::shared_ptr<CustomerService> service, QString companyId)
{
    // This object lives inside `owner`: once it is gone, nothing here may be touched.
    const LatestRequest::Ticket ticket = m_latest.start(owner);
    m_loading = true;
    m_failure.reset();
    try {
        auto reading = service->getCustomers(companyId);
        QList<Customer> customers = co_await std::move(reading);
        if (!ticket.isLatest())
            co_return false;
        m_customers = std::move(customers);
    } catch (const std::exception &error) {
        if (!ticket.isLatest())
            co_return false;
        // A failed reread leaves the earlier m_customers in place, so customers() and failure()
        // can both hold something.
        m_failure = failureMessage(error);
        m_failureForLog = logText(error);
    }
    m_loading = false;
    co_return true;
}
