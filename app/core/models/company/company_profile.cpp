#include "models/company/company_profile.h"

#include "models/common/model_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>

namespace {

std::optional<QString> textOrJson(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

std::optional<QString> trimmedColumn(const QJsonObject &row, const char *column)
{
    const std::optional<QString> text = textOrJson(row.value(QLatin1String(column)));
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

bool hasText(const std::optional<QString> &value) { return value && !value->trimmed().isEmpty(); }

QString joinPresent(std::initializer_list<const std::optional<QString> *> values)
{
    QStringList parts;
    for (const std::optional<QString> *value : values) {
        if (hasText(*value))
            parts.append((*value)->trimmed());
    }
    return parts.join(QStringLiteral(" • "));
}

} // namespace

CompanyProfile CompanyProfile::fromMap(const QJsonObject &row)
{
    model_fields::requireString(row, QStringLiteral("id"));
    Fields fields;
    fields.name = textOrJson(row.value(QLatin1String("name"))).value_or(QString());
    fields.legalName = trimmedColumn(row, "legal_name");
    fields.vatNumber = trimmedColumn(row, "vat_number");
    fields.taxCode = trimmedColumn(row, "tax_code");
    fields.rea = trimmedColumn(row, "rea");
    fields.email = trimmedColumn(row, "email");
    fields.pec = trimmedColumn(row, "pec");
    fields.phone = trimmedColumn(row, "phone");
    fields.mobile = trimmedColumn(row, "mobile");
    fields.website = trimmedColumn(row, "website");
    fields.sdiCode = trimmedColumn(row, "sdi_code");
    fields.address = trimmedColumn(row, "address");
    fields.city = trimmedColumn(row, "city");
    fields.province = trimmedColumn(row, "province");
    fields.postalCode = trimmedColumn(row, "postal_code");
    fields.country = trimmedColumn(row, "country");
    fields.logoPath = trimmedColumn(row, "logo_path");
    fields.brandColor = trimmedColumn(row, "brand_color");
    fields.printFooter = trimmedColumn(row, "print_footer");
    const QJsonValue powered = row.value(QLatin1String("show_powered_by"));
    fields.showPoweredBy = !(powered.isBool() && !powered.toBool());
    return CompanyProfile(std::move(fields));
}

QString CompanyProfile::selectColumns()
{
    return QStringLiteral("id, name, legal_name, vat_number, tax_code, rea, email, pec, phone, mobile, website, sdi_code, "
                          "address, city, province, postal_code, country, logo_path, brand_color, print_footer, "
                          "show_powered_by");
}

QString CompanyProfile::displayName() const
{
    return hasText(m_fields.legalName) ? *m_fields.legalName : m_fields.name;
}

QString CompanyProfile::addressLine() const
{
    return joinPresent({&m_fields.address, &m_fields.postalCode, &m_fields.city, &m_fields.province, &m_fields.country});
}

QString CompanyProfile::fiscalLine() const
{
    QStringList parts;
    if (m_fields.vatNumber && !m_fields.vatNumber->isEmpty())
        parts.append(QStringLiteral("P.IVA ") + *m_fields.vatNumber);
    if (m_fields.taxCode && !m_fields.taxCode->isEmpty())
        parts.append(QStringLiteral("C.F. ") + *m_fields.taxCode);
    if (m_fields.rea && !m_fields.rea->isEmpty())
        parts.append(QStringLiteral("REA ") + *m_fields.rea);
    return parts.join(QStringLiteral(" • "));
}

QString CompanyProfile::contactLine() const
{
    return joinPresent({&m_fields.phone, &m_fields.mobile, &m_fields.email, &m_fields.pec, &m_fields.website});
}
