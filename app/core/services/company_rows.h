#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class BackendClient;

// Deletes the company's rows of `table` among `ids` in one request; the ids actually deleted.
// The backend leaves a row the caller may not delete out silently, so only its answer says
// which went.
QCoro::Task<QStringList> deleteCompanyRows(BackendClient &client, QString table, QString companyId, QStringList ids);
