/*
 * Holds the rules for reading a survey row and for building the row a save writes. Reading goes
 * through text, which makes missing and null columns empty, and the name, subtitle and search
 * texts are built from such column texts. Saving starts from a Draft: saveRow asks statusFor for
 * the status and makes up the contact name, while hasContact is a separate test that saveRow does
 * not run itself. The functions share no changing state.
 */
#include "models/site_surveys/site_survey_rules.h"

#include "models/common/blank_text.h"
#include "models/common/model_fields.h"

#include <algorithm>

namespace SiteSurveyRules {

namespace {

// The non-blank values, trimmed, joined by `separator`.
QString joined(const QStringList &values, const QString &separator)
{
    QStringList parts;
    for (const QString &value : values) {
        // Blank parts go before the join, so no separator is left hanging: "Via Roma 1" with an
        // empty city gives "Via Roma 1", not "Via Roma 1 - ".
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts.join(separator);
}

} // namespace

QString text(const QJsonObject &row, const QString &column)
{
    return model_fields::shownText(row, column).value_or(QString());
}

QString surveyName(const QJsonObject &row, const QString &fallback)
{
    const QString company = text(row, QStringLiteral("company_name")).trimmed();
    if (!company.isEmpty())
        return company;
    // Either name alone is enough; with just a last name the result has no leading space.
    const QString person =
        joined({text(row, QStringLiteral("first_name")), text(row, QStringLiteral("last_name"))}, QStringLiteral(" "));
    if (!person.isEmpty())
        return person;
    const QString contact = text(row, QStringLiteral("contact_name")).trimmed();
    return contact.isEmpty() ? fallback : contact;
}

QString formatSurveyDate(const QJsonValue &value)
{
    if (!value.isString())
        return QString();
    // Texts with and without milliseconds are both read. One with an offset is converted below:
    // "2026-03-05T08:07:00Z" shows as "05/03/2026 09:07" in Italy. One without an offset is taken
    // as local time already.
    const QDateTime parsed = QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
    if (!parsed.isValid())
        return QString();
    // The year in full, without the leading zeros a fixed width would add.
    const QDateTime local = parsed.toLocalTime();
    return local.toString(QStringLiteral("dd/MM/")) + QString::number(local.date().year())
        + local.toString(QStringLiteral(" HH:mm"));
}

QList<Line> subtitleLines(const QJsonObject &row)
{
    QList<Line> lines;
    const auto addData = [&lines](const QString &data) {
        // Trimming is just the test for blank; the data is added as it came, so the request keeps
        // its own spacing.
        if (!data.trimmed().isEmpty())
            lines.append(Line{QString(), data});
    };
    // The order decides what a small card loses: shownSubtitle keeps lines from the top, so the
    // link and conversion lines at the end go first.
    addData(joined({text(row, QStringLiteral("address")), text(row, QStringLiteral("city"))}, QStringLiteral(" - ")));
    const QJsonValue mobile = row.value(QStringLiteral("mobile"));
    // The phone is used when the mobile is null or absent, the same choice as in
    // EstimateRequestRules::contactLine.
    const QString reachable = mobile.isNull() || mobile.isUndefined() ? text(row, QStringLiteral("phone"))
                                                                      : text(row, QStringLiteral("mobile"));
    addData(joined({reachable, text(row, QStringLiteral("email"))}, QStringLiteral(" - ")));
    addData(text(row, QStringLiteral("request")));
    const QJsonValue scheduled = row.value(QStringLiteral("scheduled_at"));
    if (!scheduled.isNull() && !scheduled.isUndefined())
        lines.append(Line{QStringLiteral("Programmato: "), formatSurveyDate(scheduled)});
    // This line is a literal without data, so it is appended directly; addData would drop it as
    // blank.
    if (!text(row, QStringLiteral("customer_id")).isEmpty())
        lines.append(Line{QStringLiteral("Cliente esistente collegato"), QString()});
    if (!text(row, QStringLiteral("converted_work_order_id")).isEmpty())
        lines.append(Line{QStringLiteral("Cliente e commessa creati"), QString()});
    return lines;
}

QList<Line> shownSubtitle(const QJsonObject &row, int linesPerRow)
{
    // The same cut as SiteSurvey::shownSubtitle makes on its stored lines; change both together.
    return subtitleLines(row).mid(0, std::max(0, linesPerRow - 1));
}

QString searchText(const QJsonObject &row)
{
    QStringList values;
    for (const char *column : {"company_name", "first_name", "last_name", "contact_name", "phone", "mobile", "email",
                               "address", "city", "request"}) {
        // Absent columns are skipped and add no extra space. First and last name are neighbours,
        // so "mario rossi" is found across the two columns. The result is lower-cased, so the
        // search term must be too.
        const std::optional<QString> value = model_fields::shownText(row, QLatin1String(column));
        if (value)
            values.append(*value);
    }
    return values.join(u' ').toLower();
}

bool hasContact(const Draft &draft)
{
    // A linked customer is enough by itself, even with all names blank. A phone number or e-mail
    // alone is not.
    return draft.customerId || !isBlankText(draft.firstName) || !isBlankText(draft.lastName)
        || !isBlankText(draft.companyName);
}

QString statusFor(const Draft &draft)
{
    // A new survey has no stored status and starts as "open".
    const QString stored = draft.storedStatus.value_or(QStringLiteral("open"));
    // This test comes before the date, or saving a converted survey that has a date would turn it
    // back into "scheduled".
    if (kKeptStatuses.contains(stored))
        return stored;
    // The date decides in both directions: a "scheduled" survey whose date was cleared goes back
    // to "open".
    return draft.scheduledAt ? QStringLiteral("scheduled") : QStringLiteral("open");
}

QJsonObject saveRow(const Draft &draft)
{
    // The person comes before the company here, while surveyName prefers the company. With
    // neither, "Cliente" is used, so contact_name is never written empty.
    QString contact = joined({draft.firstName, draft.lastName}, QStringLiteral(" "));
    if (contact.isEmpty())
        contact = draft.companyName.trimmed();
    if (contact.isEmpty())
        contact = QStringLiteral("Cliente");
    // Converting to UTC first makes the text end in "Z"; a local time would be written without an
    // offset and lose its moment. In Italy 05/03/2026 09:07 becomes "2026-03-05T08:07:00.000Z".
    const QJsonValue scheduledAt = draft.scheduledAt
        ? QJsonValue(draft.scheduledAt->toUTC().toString(Qt::ISODateWithMs))
        : QJsonValue(QJsonValue::Null);
    // Blank fields are listed as null instead of being left out, so the row also states which
    // values were cleared.
    return QJsonObject{
        {QStringLiteral("company_id"), draft.companyId},
        {QStringLiteral("customer_id"),
         draft.customerId ? QJsonValue(*draft.customerId) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("contact_name"), contact},
        {QStringLiteral("first_name"), model_fields::trimmedTextOrNull(draft.firstName)},
        {QStringLiteral("last_name"), model_fields::trimmedTextOrNull(draft.lastName)},
        {QStringLiteral("company_name"), model_fields::trimmedTextOrNull(draft.companyName)},
        {QStringLiteral("phone"), model_fields::trimmedTextOrNull(draft.phone)},
        {QStringLiteral("mobile"), model_fields::trimmedTextOrNull(draft.mobile)},
        {QStringLiteral("email"), model_fields::trimmedTextOrNull(draft.email)},
        {QStringLiteral("address"), model_fields::trimmedTextOrNull(draft.address)},
        {QStringLiteral("city"), model_fields::trimmedTextOrNull(draft.city)},
        {QStringLiteral("province"), model_fields::trimmedTextOrNull(draft.province)},
        {QStringLiteral("postal_code"), model_fields::trimmedTextOrNull(draft.postalCode)},
        {QStringLiteral("country"), model_fields::trimmedTextOrNull(draft.country)},
        {QStringLiteral("scheduled_at"), scheduledAt},
        {QStringLiteral("scheduled_duration_minutes"), draft.durationMinutes},
        {QStringLiteral("status"), statusFor(draft)},
        {QStringLiteral("request"), model_fields::trimmedTextOrNull(draft.request)},
        {QStringLiteral("notes"), model_fields::trimmedTextOrNull(draft.notes)},
    };
}

} // namespace SiteSurveyRules
