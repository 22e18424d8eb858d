#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// How a site survey row (a map of the columns of `site_surveys`) reads and what a save writes.
// Surveys have no record type: the surveys page, the estimate sheet and the calendar keep the
// rows and ask here.
namespace SiteSurveyRules {

// The statuses a save never changes: set by the conversion, or by hand outside the dialog.
inline const QStringList kKeptStatuses{QStringLiteral("converted"), QStringLiteral("completed"),
                                       QStringLiteral("cancelled")};

// A text column as shown; empty when missing or null.
QString text(const QJsonObject &row, const QString &column);

// The company name; else first and last name; else the contact name; else `fallback`
// ("Sopralluogo" in the list, "Prospect" on the estimate sheet). Each part trimmed.
QString surveyName(const QJsonObject &row, const QString &fallback);

// "05/03/2026 09:07" in local time; empty when missing or not an ISO 8601 date-time.
QString formatSurveyDate(const QJsonValue &value);

// One line under a card's title: stored data, a literal, or a literal followed by data. The page
// translates the literal and shows the data as it is.
struct Line
{
    QString literal;
    QString data;
    bool operator==(const Line &) const = default;
};

// Every subtitle line of the row, blank ones left out: address and city, mobile (or phone) and
// e-mail, the request, the schedule, the customer link and the conversion.
QList<Line> subtitleLines(const QJsonObject &row);
// The lines a card with `linesPerRow` lines shows under its title (one less).
QList<Line> shownSubtitle(const QJsonObject &row, int linesPerRow);

// What the search looks in, lower-cased: the names, contact data, address, city and request.
QString searchText(const QJsonObject &row);

// What the survey dialog holds when it saves: its fields as typed.
struct Draft
{
    QString companyId;
    std::optional<QString> customerId;
    QString firstName;
    QString lastName;
    QString companyName;
    QString phone;
    QString mobile;
    QString email;
    QString address;
    QString city;
    QString province;
    QString postalCode;
    QString country;
    QString request;
    QString notes;
    std::optional<QDateTime> scheduledAt; // local time
    int durationMinutes = 60;
    std::optional<QString> storedStatus; // the edited row's; none for a new survey
};

// A survey names an existing customer or a person or company to visit.
bool hasContact(const Draft &draft);
// "converted", "completed" and "cancelled" stay; otherwise "scheduled" with a date, else "open".
QString statusFor(const Draft &draft);
// The columns a save writes: texts trimmed, blanks as null (`updated_at` is the database's).
QJsonObject saveRow(const Draft &draft);

} // namespace SiteSurveyRules
