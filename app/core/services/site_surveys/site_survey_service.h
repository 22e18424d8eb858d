#pragma once

#include "models/calendar/scheduled_survey.h"
#include "models/site_surveys/site_survey.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class BackendClient;

// Reads and writes the table `site_surveys` and links stored documents to a survey; reads answer
// models. Every write asks for its rows back:
// the backend leaves a row the caller may not change out silently, so only the answer tells what
// was written. Keeps no state between calls.
class SiteSurveyService final
{
public:
    explicit SiteSurveyService(BackendClient &client);

    // The company's surveys newest first (then by id), every page of them.
    QCoro::Task<QList<SiteSurvey>> getSurveys(QString companyId);
    // The company's surveys with a date that are not cancelled, latest date first (then by id),
    // every page of them, with the columns the planning calendar shows (name, place, times,
    // request), also for a member who sees the calendar but not the surveys.
    QCoro::Task<QList<ScheduledSurvey>> getScheduledSurveys(QString companyId);
    // The new survey's id.
    QCoro::Task<QString> insertSurvey(QJsonObject row);
    // Fails when the company has no such survey the caller may change.
    QCoro::Task<> updateSurvey(QString companyId, QString surveyId, QJsonObject row);
    // One request: the company's rows among `ids`. The ids actually deleted.
    QCoro::Task<QStringList> deleteSurveys(QString companyId, QStringList ids);
    // Points a stored document of the company at the survey; fails when nothing was linked.
    QCoro::Task<> linkDocument(QString companyId, QString documentId, QString surveyId);

private:
    BackendClient &m_client;
};
