#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>

#include <optional>

// The sender every accepted push message must come from: MORVANE_PUSH_SENDER_ID when it is
// 12 decimal digits, else the deployment's built-in identifier.
QString expectedPushSender();

// Whether a push message's data may be shown: it names one of the allowed companies, has the
// exact shape of a record update or a chat message, and comes from the expected sender (or
// carries no sender at all, when `allowMissingSender`).
bool acceptsCompanyPush(const QJsonObject &data, const QSet<QString> &allowedCompanies,
                        const std::optional<QString> &sender, bool allowMissingSender = false);
