#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;

// Reads and writes `site_survey_estimate_requests`, stores and transmits the request's sheet and
// turns a survey into a customer and a work order. Keeps no state between calls.
class SiteSurveyEstimateRequestService final
{
public:
    static const QString kBucket;

    explicit SiteSurveyEstimateRequestService(BackendClient &client);

    // The survey's request; none when it has none. Two requests for one survey are a failure.
    QCoro::Task<std::optional<QJsonObject>> getRequest(QString companyId, QString surveyId);
    // The status of every request of the company by survey id, every page of them.
    QCoro::Task<QHash<QString, QString>> getStatuses(QString companyId);
    // Inserts (no `requestId`) or updates the request; answers its id. `row` holds the columns a
    // save writes, company and survey included.
    QCoro::Task<QString> saveRequest(QString companyId, std::optional<QString> requestId, QJsonObject row);
    // Stores the sheet at `path`, replacing the one there.
    QCoro::Task<> uploadSheet(QString path, QByteArray pdf);
    // Hands the sheet to the backend for the administration; fails with the backend's message.
    QCoro::Task<> sendSheet(QString requestId, QString fileName, QByteArray pdf);
    // Marks the request transmitted with the sheet's name and path.
    QCoro::Task<> markSubmitted(QString companyId, QString requestId, QString fileName, QString path);
    // The survey's work order, made now or by an earlier conversion; none when the backend names none.
    QCoro::Task<std::optional<QString>> convertSurvey(QString surveyId);

    // The failure of a transmission's answer: the body's `error` when it is a map naming one,
    // else "Invio amministrazione non riuscito (<status>).". None for a status below 400.
    static std::optional<QString> sendFailure(int status, const QJsonValue &body);
    // The work order id of a conversion's answer; throws for an answer that is not a map or an
    // id that is neither text nor null.
    static std::optional<QString> convertedWorkOrder(const QJsonValue &answer);

private:
    BackendClient &m_client;
};
