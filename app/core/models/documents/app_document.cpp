/*
 * Builds a document from a row with its embedded rows and judges its expiry. fromMap reads the
 * document's own columns first, where a wrong type can fail the whole row, then derives the
 * labels, where an absent embedded row merely leaves the label unset. The expiry checks without an
 * argument take the time from the platform clock and pass it to the overloads that do the
 * comparison.
 */
#include "models/documents/app_document.h"

#include "models/common/model_fields.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "utils/app_exception.h"

#include <QJsonValue>
#include <QStringList>

#include <cmath>

namespace {

// An embedded row; anything that is not an object counts as absent.
QJsonObject embedded(const QJsonObject &row, const QString &key)
{
    const QJsonValue value = row.value(key);
    // The empty object lets callers look up a key in it without checking first.
    return value.isObject() ? value.toObject() : QJsonObject();
}


// Blank and absent texts both become none, so a label that is set always has something to show.
std::optional<QString> trimmedOrNull(const QJsonValue &value)
{
    const QString text = model_fields::scalarText(value).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Does not consult `customer_type`: a non-blank company name wins over the person names. Without
// either the result is none, leaving the placeholder to the caller.
std::optional<QString> documentCustomerName(const QJsonObject &customer)
{
    if (customer.isEmpty())
        return std::nullopt;
    const QString company = model_fields::scalarText(customer.value(QStringLiteral("company_name"))).trimmed();
    if (!company.isEmpty())
        return company;
    QStringList parts;
    for (const char *key : {"first_name", "last_name"}) {
        const QString part = model_fields::scalarText(customer.value(QLatin1String(key)));
        if (!part.trimmed().isEmpty())
            parts.append(part);
    }
    const QString joined = parts.join(u' ').trimmed();
    return joined.isEmpty() ? std::nullopt : std::optional<QString>(joined);
}

// A text that no attempt can parse reads as no date, so the document then counts as having no
// expiry.
std::optional<QDateTime> documentTime(const QJsonObject &row, const QString &key)
{
    const std::optional<QString> text = model_fields::optionalString(row, key);
    if (!text)
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(*text, Qt::ISODate);
    if (!parsed.isValid()) {
        // The backend's own form: "2025-03-05 08:00:00+00".
        QString iso = text->trimmed();
        iso.replace(u' ', u'T');
        // Completes an offset given in hours only: "2025-03-05T08:00:00+00" has "+" third from the
        // end and becomes "…+00:00". An offset already written "+00:00" has ":" there and stays as
        // it is. The size check keeps the index in range.
        if (iso.size() >= 3 && (iso.at(iso.size() - 3) == u'+' || iso.at(iso.size() - 3) == u'-'))
            iso += QStringLiteral(":00");
        parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
    }
    return parsed.isValid() ? std::optional<QDateTime>(parsed) : std::nullopt;
}

} // namespace

AppDocument AppDocument::fromMap(const QJsonObject &row)
{
    AppDocument d;
    d.m_id = model_fields::requireString(row, QStringLiteral("id"));
    d.m_companyId = model_fields::requireString(row, QStringLiteral("company_id"));
    d.m_storagePath = model_fields::requireString(row, QStringLiteral("storage_path"));
    d.m_customerId = model_fields::optionalString(row, QStringLiteral("customer_id"));
    d.m_systemId = model_fields::optionalString(row, QStringLiteral("system_id"));
    d.m_interventionId = model_fields::optionalString(row, QStringLiteral("intervention_id"));
    d.m_documentArea = model_fields::stringOr(row, QStringLiteral("document_area"), QStringLiteral("customer"));
    d.m_manualBrand = model_fields::optionalString(row, QStringLiteral("manual_brand"));
    d.m_manualModel = model_fields::optionalString(row, QStringLiteral("manual_model"));
    d.m_manualSystemType = model_fields::optionalString(row, QStringLiteral("manual_system_type"));
    d.m_manualType = model_fields::optionalString(row, QStringLiteral("manual_type"));
    d.m_manualLanguage = model_fields::optionalString(row, QStringLiteral("manual_language"));
    d.m_manualVersion = model_fields::optionalString(row, QStringLiteral("manual_version"));
    d.m_title = model_fields::stringOr(row, QStringLiteral("title"), QStringLiteral("Documento"));
    d.m_category = model_fields::stringOr(row, QStringLiteral("category"), QStringLiteral("altro"));
    d.m_description = model_fields::optionalString(row, QStringLiteral("description"));
    d.m_expiresAt = documentTime(row, QStringLiteral("expires_at"));
    d.m_fileName = model_fields::stringOr(row, QStringLiteral("file_name"), QStringLiteral("documento"));
    d.m_mimeType = model_fields::stringOr(row, QStringLiteral("mime_type"), QStringLiteral("application/octet-stream"));
    // Missing or null leaves the size at 0, and a fraction is cut off, so 1024.9 gives 1024. A
    // number sent as text, such as "1024", is refused.
    const QJsonValue size = row.value(QStringLiteral("file_size"));
    if (size.isDouble())
        d.m_fileSize = static_cast<qint64>(std::trunc(size.toDouble()));
    else if (!size.isUndefined() && !size.isNull())
        throw FormatException(QStringLiteral("Valore non valido nel campo file_size."));
    d.m_sourceType = model_fields::stringOr(row, QStringLiteral("source_type"), QStringLiteral("upload"));

    d.m_customerName = documentCustomerName(embedded(row, QStringLiteral("customers")));
    d.m_siteName = trimmedOrNull(embedded(row, QStringLiteral("sites")).value(QStringLiteral("name")));
    d.m_systemName = trimmedOrNull(embedded(row, QStringLiteral("systems")).value(QStringLiteral("name")));
    const QJsonObject intervention = embedded(row, QStringLiteral("interventions"));
    d.m_interventionSummary = trimmedOrNull(intervention.value(QStringLiteral("work_performed")));
    // The description stands in when the work performed is missing or blank.
    if (!d.m_interventionSummary)
        d.m_interventionSummary = trimmedOrNull(intervention.value(QStringLiteral("description")));
    return d;
}

bool AppDocument::isExpired() const { return isExpired(Platform::clock().now()); }

// Reads the clock anew on each call; a caller that needs both answers for the same instant should
// pass one `now` to the overloads.
bool AppDocument::isExpiringSoon() const { return isExpiringSoon(Platform::clock().now()); }

// The comparison is strict: at the exact expiry time the document is not yet expired. One without
// an expiry never is.
bool AppDocument::isExpired(const QDateTime &now) const { return m_expiresAt && *m_expiresAt < now; }

bool AppDocument::isExpiringSoon(const QDateTime &now) const
{
    // Excludes expired documents, so for one `now` the two checks are never both true. The window
    // includes `now` but not its end: at 08:00 UTC on 1 June, an expiry at 07:59 on 1 July counts
    // and one at 08:00 does not.
    return m_expiresAt && !isExpired(now) && *m_expiresAt < now.addSecs(kExpiringSoonSecs);
}
