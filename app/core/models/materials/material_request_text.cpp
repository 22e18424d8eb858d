#include "models/materials/material_request_text.h"

#include <QStringList>

namespace MaterialRequestText {

QString title(const MaterialRequest &request)
{
    QStringList parts;
    for (const MaterialRequestLine &item : request.items)
        parts.append(item.name() + QStringLiteral(" × ") + item.quantity);
    return parts.join(QStringLiteral(" · "));
}

QString descriptions(const MaterialRequest &request)
{
    QStringList parts;
    for (const MaterialRequestLine &item : request.items)
        parts.append(item.description);
    return parts.join(QStringLiteral(" · "));
}

QString summary(const MaterialRequest &request)
{
    QStringList lines;
    for (const MaterialRequestLine &item : request.items) {
        QString line = item.quantity + QStringLiteral(" × ") + item.name();
        if (item.hasMaterial())
            line += QStringLiteral(": ") + item.description;
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

QString statusLabel(const MaterialRequest &request)
{
    return request.status == QLatin1String("completed") ? QStringLiteral("Completata") : QStringLiteral("Aperta");
}

QString emailStatusLabel(const MaterialRequest &request)
{
    return request.isEmailSent() ? QStringLiteral("Email iniziale inviata") : QStringLiteral("Email iniziale non confermata");
}

} // namespace MaterialRequestText
