/*
 * Reads a survey row once, up front: fromMap works out the fields, name, subtitle lines and search
 * text, and the getters then hand them out without touching the JSON again. The reading rules sit
 * in SiteSurveyRules, so a changed rule shows here after the next fromMap.
 */
#include "models/site_surveys/site_survey.h"

#include "models/common/model_fields.h"

#include <algorithm>

using model_fields::shownText;

SiteSurvey SiteSurvey::fromMap(const QJsonObject &row)
{
    SiteSurvey survey;
    survey.m_row = row;
    survey.m_id = SiteSurveyRules::text(row, QStringLiteral("id"));
    survey.m_customerId = SiteSurveyRules::text(row, QStringLiteral("customer_id"));
    survey.m_convertedWorkOrderId = SiteSurveyRules::text(row, QStringLiteral("converted_work_order_id"));
    survey.m_status = SiteSurveyRules::text(row, QStringLiteral("status"));
    survey.m_request = SiteSurveyRules::text(row, QStringLiteral("request"));
    survey.m_notes = SiteSurveyRules::text(row, QStringLiteral("notes"));
    survey.m_scheduledAt = SiteSurveyRules::text(row, QStringLiteral("scheduled_at"));
    const QJsonValue minutes = row.value(QLatin1String("scheduled_duration_minutes"));
    // Testing the number before the cast leaves 0.5 or the text "60" without a duration; a
    // fraction is cut, so 90.7 gives 90.
    if (minutes.isDouble() && minutes.toDouble() >= 1)
        survey.m_durationMinutes = int(minutes.toDouble());
    // From here on absence is kept apart from an empty text, a difference SiteSurveyRules::text
    // folds away.
    survey.m_firstName = shownText(row, QStringLiteral("first_name"));
    survey.m_lastName = shownText(row, QStringLiteral("last_name"));
    survey.m_companyName = shownText(row, QStringLiteral("company_name"));
    survey.m_phone = shownText(row, QStringLiteral("phone"));
    survey.m_mobile = shownText(row, QStringLiteral("mobile"));
    survey.m_email = shownText(row, QStringLiteral("email"));
    survey.m_address = shownText(row, QStringLiteral("address"));
    survey.m_city = shownText(row, QStringLiteral("city"));
    survey.m_province = shownText(row, QStringLiteral("province"));
    survey.m_postalCode = shownText(row, QStringLiteral("postal_code"));
    survey.m_country = shownText(row, QStringLiteral("country"));
    // The empty fallback marks a survey that names no one, so that name() can put in the caller's
    // own.
    survey.m_name = SiteSurveyRules::surveyName(row, QString());
    survey.m_subtitleLines = SiteSurveyRules::subtitleLines(row);
    survey.m_searchText = SiteSurveyRules::searchText(row);
    return survey;
}

QList<SiteSurveyRules::Line> SiteSurvey::shownSubtitle(int linesPerRow) const
{
    // The title takes one line, so 3 shows two. The lower limit matters because mid reads a length
    // of -1 as the whole list.
    return m_subtitleLines.mid(0, std::max(0, linesPerRow - 1));
}
