#include "models/systems/hardware_identification.h"

#include "models/common/model_fields.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>

namespace {

QString trimmedResultText(const QJsonObject &result, const char *key)
{
    return model_fields::anyText(result.value(QLatin1String(key))).value_or(QString()).trimmed();
}

} // namespace

int HardwareIdentification::confidenceOf(const QJsonValue &value)
{
    double whole = 0;
    if (value.isDouble()) {
        // std::round takes halves away from zero.
        whole = std::round(value.toDouble());
    } else if (value.isString()) {
        static const QRegularExpression wholeNumber(QStringLiteral("^\\s*([+-]?)(\\d+)\\s*$"));
        const QRegularExpressionMatch match = wholeNumber.match(value.toString());
        if (match.hasMatch()) {
            // Digits beyond any 64-bit number still only tell the side of the range.
            bool ok = false;
            const qlonglong digits = match.captured(2).toLongLong(&ok);
            const double magnitude = ok ? double(digits) : 1e300;
            whole = match.captured(1) == QLatin1String("-") ? -magnitude : magnitude;
        }
    }
    if (whole < 0)
        return 0;
    if (whole > 100)
        return 100;
    return int(whole);
}

HardwareIdentification HardwareIdentification::fromJson(const QJsonObject &result)
{
    HardwareIdentification identification;
    identification.m_brand = trimmedResultText(result, "brand");
    identification.m_model = trimmedResultText(result, "model");
    identification.m_partNumber = trimmedResultText(result, "part_number");
    identification.m_serialNumber = trimmedResultText(result, "serial_number");
    identification.m_macAddress = trimmedResultText(result, "mac_address");
    identification.m_ipAddress = trimmedResultText(result, "ip_address");
    identification.m_deviceRole = trimmedResultText(result, "device_role");
    identification.m_description = trimmedResultText(result, "description");
    identification.m_evidence = trimmedResultText(result, "evidence");
    identification.m_confidence = confidenceOf(result.value(QLatin1String("confidence")));
    const QJsonValue urls = result.value(QLatin1String("source_urls"));
    if (urls.isArray()) {
        for (const QJsonValue &url : urls.toArray())
            identification.m_sourceUrls.append(model_fields::anyText(url).value_or(QString()));
    } else if (!urls.isNull() && !urls.isUndefined()) {
        throw FormatException(QStringLiteral("Risposta Identify non valida: \"source_urls\" non è un elenco."));
    }
    return identification;
}
