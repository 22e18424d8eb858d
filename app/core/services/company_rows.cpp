/*
 * Deletes a chosen set of rows in one request, limited to one company, and reports the ids the
 * backend returns as deleted.
 */
#include "services/company_rows.h"

#include "backend_client/backend_client.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariantList>

QCoro::Task<QStringList> deleteCompanyRows(BackendClient &client, QString table, QString companyId, QStringList ids)
{
    QVariantList values;
    for (const QString &id : std::as_const(ids))
        values.append(id);
    const auto query = client.from(table)
                           .remove()
                           .eq(QStringLiteral("company_id"), companyId)
                           .in(QStringLiteral("id"), values)
                           .select(QStringLiteral("id"));
    auto deleting = query.execute();
    const QJsonValue deleted = co_await std::move(deleting);
    // Asked for a, b and c, an answer with rows a and c gives just those two. An answer that is
    // not an array gives an empty list.
    QStringList gone;
    for (const QJsonValue &row : deleted.toArray())
        gone.append(row.toObject().value(QStringLiteral("id")).toString());
    co_return gone;
}
