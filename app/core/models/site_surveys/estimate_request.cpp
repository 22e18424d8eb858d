/*
 * Reads the rows of an estimate request from JSON, writes them back, and builds the texts its
 * sheet shows or is stored under. Rows come in through rowsOf and EstimateRow::fromMap, which take
 * any JSON value without failing, and go out through serialize and EstimateRow::toMap, which trim
 * them. The functions keep no changing state, so they can be called in any order. Name, place and
 * contacts are read through SiteSurveyRules, so the survey rules stay in one place.
 */
#include "models/site_surveys/estimate_request.h"

#include "models/site_surveys/site_survey_rules.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QString valueTextOr(const QJsonValue &value, const QString &fallback)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        // A whole number reads without a decimal part: 2, not 2.0.
        const double number = value.toDouble();
        // Fifteen significant digits hide binary noise, so 0.1 + 0.2 reads "0.3"; from 1e15 on,
        // 'g' switches to exponent form.
        return QString::number(number, 'g', 15);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return fallback;
    // Lists and objects have no single text, so they are treated like a missing value.
    default:
        return fallback;
    }
}

} // namespace

EstimateRow EstimateRow::fromMap(const QJsonValue &value)
{
    // A value that is not an object becomes an empty map, so each field takes its fallback and the
    // result is a new row.
    const QJsonObject map = value.toObject();
    EstimateRow row;
    // The fallback stands in for a missing or null quantity, not for a blank one: a stored ""
    // stays "".
    row.quantity = valueTextOr(map.value(QStringLiteral("quantity")), QStringLiteral("1"));
    row.unit = valueTextOr(map.value(QStringLiteral("unit")), QStringLiteral("pz"));
    row.description = valueTextOr(map.value(QStringLiteral("description")), QString());
    row.notes = valueTextOr(map.value(QStringLiteral("notes")), QString());
    return row;
}

QJsonObject EstimateRow::toMap() const
{
    return QJsonObject{{QStringLiteral("quantity"), quantity.trimmed()},
                       {QStringLiteral("unit"), unit.trimmed()},
                       {QStringLiteral("description"), description.trimmed()},
                       {QStringLiteral("notes"), notes.trimmed()}};
}

namespace EstimateRequestRules {

QString statusLabel(const QString &status)
{
    static const QList<std::pair<QString, QString>> labels{
        {QStringLiteral("submitted"), QStringLiteral("Trasmesso ad amministrazione")},
        {QStringLiteral("in_preparation"), QStringLiteral("Preventivo in preparazione")},
        {QStringLiteral("ready"), QStringLiteral("Preventivo pronto")},
        {QStringLiteral("sent"), QStringLiteral("Preventivo inviato")},
        {QStringLiteral("accepted"), QStringLiteral("Accettato")},
        {QStringLiteral("rejected"), QStringLiteral("Rifiutato")},
    };
    // The match is exact and case-sensitive. "draft" has no entry and gets its label from the
    // default below.
    for (const auto &[value, label] : labels)
        if (value == status)
            return label;
    return QStringLiteral("Bozza");
}

QString saveStatus(const QString &current)
{
    return current == QLatin1String("submitted") ? current : QStringLiteral("draft");
}

QJsonArray serialize(const QList<EstimateRow> &rows)
{
    QJsonArray list;
    // The description alone decides: a row with quantity "3" and notes but a blank description is
    // not stored, so rowsOf may later return fewer rows than were typed.
    for (const EstimateRow &row : rows)
        if (!row.description.trimmed().isEmpty())
            list.append(row.toMap());
    return list;
}

QList<EstimateRow> rowsOf(const QJsonValue &value)
{
    QList<EstimateRow> rows;
    // Items are not filtered: one that is not an object still yields a default row, so the result
    // is as long as the list.
    for (const QJsonValue &item : value.toArray())
        rows.append(EstimateRow::fromMap(item));
    return rows;
}

QString surveyId(const QJsonObject &survey)
{
    const QJsonValue id = survey.value(QLatin1String("id"));
    return id.isString() ? id.toString() : QString();
}

QString requestText(const QJsonObject &survey)
{
    const QJsonValue request = survey.value(QLatin1String("request"));
    if (request.isNull() || request.isUndefined())
        return QStringLiteral("Sopralluogo");
    return request.isString() ? request.toString() : QString();
}

QString prospectName(const QJsonObject &survey)
{
    return SiteSurveyRules::surveyName(survey, QStringLiteral("Prospect"));
}

QString fileName(const QString &prospect)
{
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9_-]+"));
    // The copy is needed because replace edits its string in place. "Rossi & Figli" becomes
    // "Rossi_Figli", as the run " & " turns into a single "_".
    return QStringLiteral("Scheda_preventivazione_") + QString(prospect).replace(others, QStringLiteral("_"))
           + QStringLiteral(".pdf");
}

QString storagePath(const QString &companyId, const QString &surveyId, const QString &requestId,
                    const QString &fileName)
{
    // The parts go in unchanged, so the file name must hold no slash, which is what fileName
    // gives.
    return companyId + QStringLiteral("/site_surveys/") + surveyId + QStringLiteral("/estimate_requests/") + requestId
           + u'/' + fileName;
}

QString siteLine(const QJsonObject &survey)
{
    QStringList parts;
    for (const char *column : {"address", "postal_code", "city", "province"}) {
        const QString part = SiteSurveyRules::text(survey, QLatin1String(column)).trimmed();
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral(" - "));
}

QString contactLine(const QJsonObject &survey)
{
    const QJsonValue mobile = survey.value(QStringLiteral("mobile"));
    // Null or absent lets the phone step in; an empty stored text does not. A save writes a blank
    // mobile as null, so the phone then takes its place.
    const bool hasMobile = !mobile.isNull() && !mobile.isUndefined();
    QStringList parts;
    for (const QString &part : {SiteSurveyRules::text(survey, hasMobile ? QStringLiteral("mobile") : QStringLiteral("phone")),
                                SiteSurveyRules::text(survey, QStringLiteral("email"))}) {
        if (!part.trimmed().isEmpty())
            parts.append(part.trimmed());
    }
    return parts.join(QStringLiteral(" - "));
}

} // namespace EstimateRequestRules
