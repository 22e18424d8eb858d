/*
 * Takes a survey's estimate request through its steps on the backend: its row is looked up or
 * saved, its PDF is stored in a bucket or posted to a backend function, the row is marked
 * submitted, and the survey can be turned into a work order. The request methods do not call one
 * another, so the caller keeps the order and carries the request id, file name and path from one
 * step to the next. Updates read an id back, because one that matches no row brings no error. Two
 * static functions, which need no client, turn raw answers into a result or a message.
 */
#include "services/site_surveys/site_survey_estimate_request_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/functions_client.h"
#include "backend_client/read_paged.h"
#include "backend_client/storage_bucket.h"
#include "backend_client/storage_client.h"
#include "utils/app_exception.h"
#include "utils/shown_failure.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

const QString SiteSurveyEstimateRequestService::kBucket = QStringLiteral("quillane-documents");

namespace {

const QString kEstimateRequestsTable = QStringLiteral("site_survey_estimate_requests");
constexpr int kEstimateRequestsPageSize = 1000;
// Shared by saveRequest and markSubmitted. Both learn only that no row came back, not whether it
// is absent or refused, so the text names both causes.
const QString kEstimateRequestNotChanged = QStringLiteral("Richiesta di preventivo non trovata o non modificabile.");

// Converting to UTC first makes the text end in Z, so the value does not depend on this computer's
// time zone.
QString nowUtcText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

} // namespace

SiteSurveyEstimateRequestService::SiteSurveyEstimateRequestService(BackendClient &client) : m_client(client)
{
}

QCoro::Task<std::optional<QJsonObject>> SiteSurveyEstimateRequestService::getRequest(QString companyId,
                                                                                      QString surveyId)
{
    // Two rows read back so that a second request shows as the failure it is.
    auto reading = m_client.from(kEstimateRequestsTable)
                       .select(QStringLiteral("*"))
                       .eq(QStringLiteral("company_id"), companyId)
                       .eq(QStringLiteral("site_survey_id"), surveyId)
                       .limit(2)
                       .rows();
    const QList<QJsonObject> rows = co_await std::move(reading);
    // With the limit the size is 0, 1 or 2. Three stored requests also arrive as two rows and fail
    // here, while a limit of 1 would hide the duplicate.
    if (rows.size() > 1)
        throw AppException(QStringLiteral("Più di una richiesta di preventivo per questo sopralluogo."));
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first();
}

QCoro::Task<QHash<QString, QString>> SiteSurveyEstimateRequestService::getStatuses(QString companyId)
{
    BackendClient *client = &m_client;
    // Paging needs a fixed order. Sorting by id keeps a row from being repeated or missed where
    // one page ends and the next begins.
    PostgrestBuilder page = client->from(kEstimateRequestsTable)
                                .select(QStringLiteral("id, site_survey_id, status"))
                                .eq(QStringLiteral("company_id"), companyId)
                                .order(QStringLiteral("id"));
    auto reading = readPaged(std::move(page), kEstimateRequestsPageSize);
    const QList<QJsonObject> rows = co_await std::move(reading);
    QHash<QString, QString> statuses;
    for (const QJsonObject &row : rows) {
        const QString survey = row.value(QStringLiteral("site_survey_id")).toString();
        const QJsonValue status = row.value(QStringLiteral("status"));
        // A row without a survey id or without a text status is left out, so a survey missing from
        // the hash may still have a row. Two requests for one survey do not fail here as they do
        // in getRequest: insert replaces, and the row with the later id wins.
        if (!survey.isEmpty() && status.isString())
            statuses.insert(survey, status.toString());
    }
    co_return statuses;
}

QCoro::Task<QString> SiteSurveyEstimateRequestService::saveRequest(QString companyId, std::optional<QString> requestId,
                                                                  QJsonObject row)
{
    // Checked before either branch sends anything, so an update needs a signed-in user too,
    // although only the insert uses the id.
    const std::optional<User> user = m_client.currentUser();
    if (!user)
        throw AppException(QStringLiteral("Utente non autenticato."));
    if (!requestId) {
        // Overwrites any author already in `row`. The update below sends `row` as given, so a
        // changed author would go out with it. `row` is this call's own copy, and the caller's
        // object stays as it was.
        row.insert(QStringLiteral("created_by"), user->id);
        auto inserting = m_client.from(kEstimateRequestsTable).insert(row).select(QStringLiteral("id")).single();
        const QJsonObject inserted = co_await std::move(inserting);
        co_return inserted.value(QStringLiteral("id")).toString();
    }
    // Both filters have to match. With the id of another company's request no row is touched, and
    // the call ends in the exception below.
    auto updating = m_client.from(kEstimateRequestsTable)
                        .update(row)
                        .eq(QStringLiteral("company_id"), companyId)
                        .eq(QStringLiteral("id"), *requestId)
                        .select(QStringLiteral("id"))
                        .maybeSingle();
    const std::optional<QJsonObject> updated = co_await std::move(updating);
    if (!updated)
        throw AppException(kEstimateRequestNotChanged);
    co_return *requestId;
}

QCoro::Task<> SiteSurveyEstimateRequestService::uploadSheet(QString path, QByteArray pdf)
{
    FileOptions options;
    options.contentType = QStringLiteral("application/pdf");
    // Without upsert a second upload to the same path would be refused as a duplicate. With it, a
    // caller can repeat the upload after a later step has failed.
    options.upsert = true;
    options.cacheControl = QStringLiteral("3600");
    const StorageBucket bucket = m_client.storage().from(kBucket);
    auto uploading = bucket.upload(path, pdf, options);
    co_await std::move(uploading);
}

QCoro::Task<> SiteSurveyEstimateRequestService::sendSheet(QString requestId, QString fileName, QByteArray pdf)
{
    // The PDF travels inside the JSON body as base64, which turns every 3 bytes into 4 characters:
    // a 3 MB sheet makes about 4 MB of text. Base64 is plain ASCII, so fromLatin1 loses nothing.
    const QJsonObject body{{QStringLiteral("estimate_request_id"), requestId},
                           {QStringLiteral("file_name"), fileName},
                           {QStringLiteral("pdf_base64"), QString::fromLatin1(pdf.toBase64())}};
    FunctionsClient functions = m_client.functions();
    auto invoking = functions.invoke(QStringLiteral("send-site-survey-estimate-request"), body);
    const FunctionResponse response = co_await std::move(invoking);
    // A 502 with {"error":"x"} throws a ShownFailure carrying "x", while a 200 returns normally
    // whatever its body holds.
    if (const std::optional<QString> failure = sendFailure(response.status, response.data))
        throw ShownFailure(*failure); // the administration's delivery refused, as the backend said it
}

QCoro::Task<> SiteSurveyEstimateRequestService::markSubmitted(QString companyId, QString requestId, QString fileName,
                                                             QString path)
{
    const std::optional<User> user = m_client.currentUser();
    if (!user)
        throw AppException(QStringLiteral("Utente non autenticato."));
    // The path is recorded as given and nothing here looks into the bucket, so uploadSheet has to
    // have succeeded for that path first.
    const QString now = nowUtcText();
    // The backend stamps the time and the author itself; these are what the row reads until then.
    const QJsonObject columns{{QStringLiteral("status"), QStringLiteral("submitted")},
                              {QStringLiteral("submitted_at"), now},
                              {QStringLiteral("submitted_by"), user->id},
                              {QStringLiteral("report_file_name"), fileName},
                              {QStringLiteral("report_storage_path"), path}};
    auto updating = m_client.from(kEstimateRequestsTable)
                        .update(columns)
                        .eq(QStringLiteral("company_id"), companyId)
                        .eq(QStringLiteral("id"), requestId)
                        .select(QStringLiteral("id"))
                        .maybeSingle();
    const std::optional<QJsonObject> updated = co_await std::move(updating);
    if (!updated)
        throw AppException(kEstimateRequestNotChanged);
}

QCoro::Task<std::optional<QString>> SiteSurveyEstimateRequestService::convertSurvey(QString surveyId)
{
    auto calling = m_client.rpc(QStringLiteral("convert_site_survey_to_work_order"),
                                QJsonObject{{QStringLiteral("p_survey_id"), surveyId}})
                       .execute();
    const QJsonValue answer = co_await std::move(calling);
    co_return convertedWorkOrder(answer);
}

// Keeps whatever the backend put in `error`: text is returned unchanged, a number, a boolean, a
// map or a list is written out as text, and a map or list becomes compact JSON such as {"code":5}.
std::optional<QString> SiteSurveyEstimateRequestService::sendFailure(int status, const QJsonValue &body)
{
    // The status alone decides success. Below 400 the body is not read, even if it has an `error`.
    if (status < 400)
        return std::nullopt;
    if (body.isObject()) {
        const QJsonValue error = body.toObject().value(QStringLiteral("error"));
        if (error.isString())
            return error.toString();
        // Seventeen significant digits are enough to tell any two doubles apart. Whole numbers
        // stay short, so 42 gives "42", but 0.1 gives "0.10000000000000001".
        if (error.isDouble())
            return QString::number(error.toDouble(), 'g', 17);
        if (error.isBool())
            return error.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        if (error.isObject())
            return QString::fromUtf8(QJsonDocument(error.toObject()).toJson(QJsonDocument::Compact));
        if (error.isArray())
            return QString::fromUtf8(QJsonDocument(error.toArray()).toJson(QJsonDocument::Compact));
    }
    // Reached when the body is not a map, or when its `error` is missing or null. Status 500 then
    // gives "Invio amministrazione non riuscito (500).".
    return QStringLiteral("Invio amministrazione non riuscito (%1).").arg(status);
}

std::optional<QString> SiteSurveyEstimateRequestService::convertedWorkOrder(const QJsonValue &answer)
{
    if (!answer.isObject())
        throw AppException(QStringLiteral("Risposta della conversione non valida."));
    const QJsonValue id = answer.toObject().value(QStringLiteral("work_order_id"));
    // A missing key reads as undefined and an explicit null as null. Both mean that no work order
    // was named, which is a valid answer and not a failure.
    if (id.isNull() || id.isUndefined())
        return std::nullopt;
    if (!id.isString())
        throw AppException(QStringLiteral("Commessa della conversione non valida."));
    return id.toString();
}
