#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class CommunicationsService;

// What the chat page receives for its access request: "dark" for the theme, then every field of
// the relay's checked answer, then "view" (what the page opens on). A failure reaches the frame.
// Holds the service until the answer came, so a page closed meanwhile leaves nothing dangling.
QCoro::Task<QJsonObject> chatGrant(std::shared_ptr<CommunicationsService> service, bool dark, QString companyId,
                                   QStringList participants, std::optional<QString> ticketId, QString view);
