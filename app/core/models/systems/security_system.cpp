#include "models/systems/security_system.h"

#include "models/common/model_fields.h"

#include <QStringList>

using namespace model_fields;

const QString SecuritySystem::kSeparator = QStringLiteral(" • ");

SecuritySystem::SecuritySystem(Fields fields)
    : m_fields(std::move(fields))
{}

SecuritySystem SecuritySystem::fromMap(const QJsonObject &row)
{
    // Not held, but a row without them is malformed all the same.
    requireString(row, QStringLiteral("company_id"));
    optionalString(row, QStringLiteral("site_id"));
    return SecuritySystem(Fields{
        .id = requireString(row, QStringLiteral("id")),
        .customerId = requireString(row, QStringLiteral("customer_id")),
        .systemType = requireString(row, QStringLiteral("system_type")),
        .name = requireString(row, QStringLiteral("name")),
        .brand = optionalString(row, QStringLiteral("brand")),
        .model = optionalString(row, QStringLiteral("model")),
        .serialNumber = optionalString(row, QStringLiteral("serial_number")),
        .address = optionalString(row, QStringLiteral("address")),
        .city = optionalString(row, QStringLiteral("city")),
        .province = optionalString(row, QStringLiteral("province")),
        .postalCode = optionalString(row, QStringLiteral("postal_code")),
        .notes = optionalString(row, QStringLiteral("notes")),
    });
}

QString SecuritySystem::joinNonBlank(std::initializer_list<std::optional<QString>> parts)
{
    QStringList kept;
    for (const std::optional<QString> &part : parts) {
        if (part && !part->trimmed().isEmpty())
            kept.append(*part);
    }
    return kept.join(kSeparator);
}

QString SecuritySystem::locationLabel() const
{
    return joinNonBlank({m_fields.address, m_fields.postalCode, m_fields.city, m_fields.province});
}
