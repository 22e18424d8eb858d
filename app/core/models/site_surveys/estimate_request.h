#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// One planned material or labour line of an estimate request, as typed.
struct EstimateRow
{
    QString quantity = QStringLiteral("1");
    QString unit = QStringLiteral("pz");
    QString description;
    QString notes;

    // Lenient: any value is read as text; a missing or null one gives the new row's value.
    static EstimateRow fromMap(const QJsonValue &value);
    // The four texts trimmed.
    QJsonObject toMap() const;
};

// How an estimate request row (a map of `site_survey_estimate_requests`) reads and what the
// estimate sheet writes and names.
namespace EstimateRequestRules {

// The label of a status for the sheet's chip; "Bozza" for any value it does not know.
QString statusLabel(const QString &status);
// The status a save writes: a transmitted request stays "submitted", anything else is a draft again.
QString saveStatus(const QString &current);
// The row objects of the rows with a description, in order.
QJsonArray serialize(const QList<EstimateRow> &rows);
// The rows a stored list holds; a value that is not a list holds none.
QList<EstimateRow> rowsOf(const QJsonValue &value);
// The visited prospect: company name, else first and last name, else contact name, else "Prospect".
QString prospectName(const QJsonObject &survey);
// The survey's id; empty when it is not a text.
QString surveyId(const QJsonObject &survey);
// What the survey was asked for: "Sopralluogo" when missing or null, empty when not a text.
QString requestText(const QJsonObject &survey);
// "Scheda_preventivazione_<prospect>.pdf", every run of other than ASCII letters, digits, "_"
// and "-" made one "_".
QString fileName(const QString &prospect);
// Where the sheet lies in the documents bucket.
QString storagePath(const QString &companyId, const QString &surveyId, const QString &requestId,
                    const QString &fileName);
// The survey's place: address, postal code, city and province, the non-blank ones, joined by " - ".
QString siteLine(const QJsonObject &survey);
// The mobile (else the phone) and the e-mail, the non-blank ones, joined by " - ".
QString contactLine(const QJsonObject &survey);

} // namespace EstimateRequestRules
