#pragma once

#include <QJsonValue>
#include <QString>

// The name a list shows for a customer embedded in another table's row (`customers`).
namespace customer_name {

// The company's name for a company (a number written out), the non-blank person names
// otherwise; "Cliente" without one (no customer, a company without a name).
QString ofEmbedded(const QJsonValue &customer);
// The same from texts only and trimmed: a company without a name falls back to the person names.
QString ofEmbeddedTrimmed(const QJsonValue &customer);

} // namespace customer_name
