#include "pages/page_values.h"

#include "platform/clock.h"
#include "platform/platform.h"

#include <QDateTime>
#include <QJsonValue>

namespace page_values {

QString stringAt(const QJsonObject &row, const QString &key)
{
    const QJsonValue value = row.value(key);
    return value.isString() ? value.toString() : QString();
}

QStringView viewOf(const std::optional<QString> &text)
{
    return text ? QStringView(*text) : QStringView();
}

std::optional<QString> trimmedOrNone(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

int currentYear()
{
    return Platform::clock().now().toLocalTime().date().year();
}

QString localDayText(const QDateTime &time)
{
    return time.toLocalTime().date().toString(QStringLiteral("dd/MM/yyyy"));
}

const QStringList &imageExtensions()
{
    static const QStringList extensions{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                        QStringLiteral("webp"), QStringLiteral("bmp"),  QStringLiteral("tif"),
                                        QStringLiteral("tiff")};
    return extensions;
}

} // namespace page_values
