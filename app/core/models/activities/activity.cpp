#include "models/activities/activity.h"

#include "models/activities/activity_time.h"
#include "models/common/model_fields.h"
#include "models/customers/customer_name.h"

using model_fields::shownText;

namespace {

// An identifier as text: a string as it is, a number written out; none otherwise.
std::optional<QString> identifierOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return std::nullopt;
}

} // namespace

Activity Activity::fromMap(const QJsonObject &row)
{
    Activity activity;
    activity.m_id = shownText(row, QStringLiteral("id")).value_or(QString());
    activity.m_customerId = identifierOf(row.value(QLatin1String("customer_id")));
    activity.m_workOrderId = identifierOf(row.value(QLatin1String("work_order_id")));
    activity.m_technicianUserId = identifierOf(row.value(QLatin1String("technician_user_id")));
    activity.m_startedAt = ActivityTime::parse(row.value(QLatin1String("started_at")));
    activity.m_endedAt = ActivityTime::parse(row.value(QLatin1String("ended_at")));
    activity.m_workDescription = shownText(row, QStringLiteral("work_description"));
    activity.m_extraMaterials = shownText(row, QStringLiteral("extra_materials"));
    activity.m_notes = shownText(row, QStringLiteral("notes"));
    activity.m_billingStatus = shownText(row, QStringLiteral("billing_status")).value_or(QStringLiteral("pending"));
    const QJsonValue customer = row.value(QLatin1String("customers"));
    activity.m_hasCustomer = customer.isObject();
    activity.m_customerName = customer_name::ofEmbedded(customer);
    activity.m_sheetCustomerName = customer_name::ofEmbeddedTrimmed(customer);
    const QJsonValue workOrder = row.value(QLatin1String("work_orders"));
    activity.m_hasWorkOrder = workOrder.isObject();
    if (activity.m_hasWorkOrder) {
        activity.m_workOrderCode = shownText(workOrder.toObject(), QStringLiteral("code"));
        activity.m_workOrderTitle = shownText(workOrder.toObject(), QStringLiteral("title"));
    }
    return activity;
}
