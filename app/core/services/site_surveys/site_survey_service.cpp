/*
 * Lists a company's surveys, as full rows from the table or as calendar entries from a view, and
 * writes surveys and their document links. Both lists are read through readPaged and turned into
 * models once the rows are in. Updates and links select the id back and throw when no row answers;
 * deletion is left to a shared helper that reports the ids.
 */
#include "services/site_surveys/site_survey_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/postgrest_filter.h"
#include "backend_client/read_paged.h"
#include "models/common/models_of.h"
#include "services/company_rows.h"
#include "utils/app_exception.h"

#include <QJsonValue>
#include <QVariant>

#include <optional>

namespace {

const QString kSurveysTable = QStringLiteral("site_surveys");
// The scheduled surveys with only what the calendar shows, for members who see the calendar too.
const QString kScheduleView = QStringLiteral("site_survey_schedule");
constexpr int kSurveysPageSize = 1000;

} // namespace

SiteSurveyService::SiteSurveyService(BackendClient &client) : m_client(client)
{
}

QCoro::Task<QList<SiteSurvey>> SiteSurveyService::getSurveys(QString companyId)
{
    BackendClient *client = &m_client;
    // Surveys can share a creation time, so the id breaks ties. Without it, rows with equal times
    // could change places between two page requests and be repeated or missed.
    PostgrestBuilder page = client->from(kSurveysTable)
                                .select(QStringLiteral("*"))
                                .eq(QStringLiteral("company_id"), companyId)
                                .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                                .order(QStringLiteral("id"));
    auto reading = readPaged(std::move(page), kSurveysPageSize);
    const QList<QJsonObject> rows = co_await std::move(reading);
    co_return modelsOf<SiteSurvey>(rows);
}

QCoro::Task<QList<ScheduledSurvey>> SiteSurveyService::getScheduledSurveys(QString companyId)
{
    BackendClient *client = &m_client;
    // The negated `is` filter with an empty QVariant means "scheduled_at is not null". The `neq`
    // also drops rows whose status is null, because SQL does not count a comparison with null as
    // true.
    PostgrestBuilder page = client->from(kScheduleView)
                                .select(QStringLiteral("*"))
                                .eq(QStringLiteral("company_id"), companyId)
                                .notFilter(PostgrestFilter::is(QStringLiteral("scheduled_at"), QVariant()))
                                .neq(QStringLiteral("status"), QStringLiteral("cancelled"))
                                .order(QStringLiteral("scheduled_at"), Order::Descending, Nulls::Last)
                                .order(QStringLiteral("id"));
    auto reading = readPaged(std::move(page), kSurveysPageSize);
    const QList<QJsonObject> rows = co_await std::move(reading);
    co_return modelsOf<ScheduledSurvey>(rows);
}

QCoro::Task<QString> SiteSurveyService::insertSurvey(QJsonObject row)
{
    // The row is sent exactly as given, so the caller has to put the company in it. `single`
    // expects one row back, and its id is the result.
    const auto query = m_client.from(kSurveysTable).insert(row).select(QStringLiteral("id"));
    auto inserting = query.single();
    const QJsonObject inserted = co_await std::move(inserting);
    const QString id = inserted.value(QStringLiteral("id")).toString();
    co_return id;
}

QCoro::Task<> SiteSurveyService::updateSurvey(QString companyId, QString surveyId, QJsonObject row)
{
    // The company is filtered along with the id, so a survey id of another company matches nothing
    // and ends in the exception instead of a change.
    const auto query = m_client.from(kSurveysTable)
                           .update(row)
                           .eq(QStringLiteral("company_id"), companyId)
                           .eq(QStringLiteral("id"), surveyId)
                           .select(QStringLiteral("id"));
    auto updating = query.maybeSingle();
    const std::optional<QJsonObject> updated = co_await std::move(updating);
    if (!updated)
        throw AppException(QStringLiteral("Sopralluogo non trovato o non modificabile."));
}

QCoro::Task<QStringList> SiteSurveyService::deleteSurveys(QString companyId, QStringList ids)
{
    // This is not a coroutine itself: it hands the helper's task straight to the caller, who
    // awaits it. The arguments are moved into the helper because they are not needed here
    // afterwards.
    return deleteCompanyRows(m_client, kSurveysTable, std::move(companyId), std::move(ids));
}

QCoro::Task<> SiteSurveyService::linkDocument(QString companyId, QString documentId, QString surveyId)
{
    // Only the link column is written. A document that already points at another survey is moved
    // to this one, since the filters do not look at its present link.
    const auto query = m_client.from(QStringLiteral("documents"))
                           .update(QJsonObject{{QStringLiteral("site_survey_id"), surveyId}})
                           .eq(QStringLiteral("company_id"), companyId)
                           .eq(QStringLiteral("id"), documentId)
                           .select(QStringLiteral("id"));
    auto updating = query.maybeSingle();
    const std::optional<QJsonObject> linked = co_await std::move(updating);
    if (!linked)
        throw AppException(QStringLiteral("Documento non trovato o non collegabile al sopralluogo."));
}
