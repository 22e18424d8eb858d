/*
 * Picks requests by path prefix and either answers them itself or edits the backend's answer, as
 * the flags direct.
 */
#include "confirmation_gateway.h"

#include <QJsonDocument>
#include <QJsonObject>

std::optional<ForwardingGateway::Answer> ConfirmationGateway::intercept(const QByteArray &, const QByteArray &target)
{
    if (failTables && target.startsWith("/rest/v1/"))
        return Answer{503, "application/json", R"({"message":"Service Unavailable"})"};
    return std::nullopt;
}

void ConfirmationGateway::rework(const QByteArray &target, Answer &answer)
{
    // A failed sign-in keeps its error body, since only status 200 is edited.
    if (dropSignInSession && answer.status == 200 && target.startsWith("/auth/v1/token")) {
        const QJsonObject user = QJsonDocument::fromJson(answer.body).object().value(QLatin1String("user")).toObject();
        answer.body = QJsonDocument(user).toJson(QJsonDocument::Compact);
        return;
    }
    if (!requireConfirmation || answer.status != 200 || !target.startsWith("/auth/v1/signup"))
        return;
    const QJsonObject user = QJsonDocument::fromJson(answer.body).object().value(QLatin1String("user")).toObject();
    if (onSignUp)
        onSignUp(user.value(QLatin1String("id")).toString());
    // The nested user object becomes the whole body: {"access_token":"x","user":{"id":"7"}} turns
    // into {"id":"7"}.
    answer.body = QJsonDocument(user).toJson(QJsonDocument::Compact);
}
