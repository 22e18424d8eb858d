#include "confirmation_gateway.h"

#include <QJsonDocument>
#include <QJsonObject>

void ConfirmationGateway::rework(const QByteArray &target, Answer &answer)
{
    if (!requireConfirmation || answer.status != 200 || !target.startsWith("/auth/v1/signup"))
        return;
    const QJsonObject user = QJsonDocument::fromJson(answer.body).object().value(QLatin1String("user")).toObject();
    if (onSignUp)
        onSignUp(user.value(QLatin1String("id")).toString());
    answer.body = QJsonDocument(user).toJson(QJsonDocument::Compact);
}
