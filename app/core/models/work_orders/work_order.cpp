/*
 * Reads a work order's row leniently, with the customer embedded in it. The two ids turn none into
 * an empty text, while the other columns keep none and empty apart.
 */
#include "models/work_orders/work_order.h"

#include "models/common/model_fields.h"
#include "models/customers/customer_name.h"

using model_fields::shownText;

WorkOrder WorkOrder::fromMap(const QJsonObject &row)
{
    WorkOrder workOrder;
    workOrder.m_id = shownText(row, QStringLiteral("id")).value_or(QString());
    workOrder.m_code = shownText(row, QStringLiteral("code"));
    workOrder.m_title = shownText(row, QStringLiteral("title"));
    workOrder.m_quoteReference = shownText(row, QStringLiteral("quote_reference"));
    workOrder.m_status = shownText(row, QStringLiteral("status"));
    workOrder.m_customerId = shownText(row, QStringLiteral("customer_id")).value_or(QString());
    const QJsonValue customer = row.value(QLatin1String("customers"));
    // Tells a real embedded customer from a fallback name, which the name's text alone cannot do.
    workOrder.m_hasCustomer = customer.isObject();
    workOrder.m_customerName = customer_name::ofEmbedded(customer);
    return workOrder;
}
