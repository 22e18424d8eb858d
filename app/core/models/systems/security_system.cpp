/*
 * Reads a `systems` row strictly into an immutable value and builds one-line texts from its parts.
 * fromMap passes the columns through model_fields before the object exists, so a refused row
 * leaves nothing half filled. locationLabel hands the stored parts to the static joinNonBlank,
 * which ties them with kSeparator.
 */
#include "models/systems/security_system.h"

#include "models/common/model_fields.h"

#include <QStringList>

const QString SecuritySystem::kSeparator = QStringLiteral(" • ");

SecuritySystem::SecuritySystem(Fields fields)
    : m_fields(std::move(fields))
{}

SecuritySystem SecuritySystem::fromMap(const QJsonObject &row)
{
    // Not held, but a row without them is malformed all the same.
    model_fields::requireString(row, QStringLiteral("company_id"));
    // Null passes here: only a `site_id` of another type refuses the row.
    model_fields::optionalString(row, QStringLiteral("site_id"));
    // Braced initialisers run in the order written, so of several malformed columns the first one
    // listed throws.
    return SecuritySystem(Fields{
        .id = model_fields::requireString(row, QStringLiteral("id")),
        .customerId = model_fields::requireString(row, QStringLiteral("customer_id")),
        .systemType = model_fields::requireString(row, QStringLiteral("system_type")),
        .name = model_fields::requireString(row, QStringLiteral("name")),
        .brand = model_fields::optionalString(row, QStringLiteral("brand")),
        .model = model_fields::optionalString(row, QStringLiteral("model")),
        .serialNumber = model_fields::optionalString(row, QStringLiteral("serial_number")),
        .address = model_fields::optionalString(row, QStringLiteral("address")),
        .city = model_fields::optionalString(row, QStringLiteral("city")),
        .province = model_fields::optionalString(row, QStringLiteral("province")),
        .postalCode = model_fields::optionalString(row, QStringLiteral("postal_code")),
        .notes = model_fields::optionalString(row, QStringLiteral("notes")),
    });
}

QString SecuritySystem::joinNonBlank(std::initializer_list<std::optional<QString>> parts)
{
    QStringList kept;
    for (const std::optional<QString> &part : parts) {
        // Trimming only decides whether a part counts; the part is appended with its own spaces.
        if (part && !part->trimmed().isEmpty())
            kept.append(*part);
    }
    return kept.join(kSeparator);
}

QString SecuritySystem::locationLabel() const
{
    // No address, "10100", "Torino" and a blank province give "10100 • Torino"; with no usable
    // part the label is empty.
    return joinNonBlank({m_fields.address, m_fields.postalCode, m_fields.city, m_fields.province});
}
