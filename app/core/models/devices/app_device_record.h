#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A device of the company's device authorisations, as the device procedures answer it: a
// listed record, or the signed-in device's own status. Texts that are not strings read empty.
struct AppDeviceRecord
{
    QString id;
    QString userId;
    QString userName;
    QString userEmail;
    QString label;
    // "pending", "approved", "denied", "revoked"…; none when the answer gave no text.
    std::optional<QString> state;
    // The version a decision names, so one on a record changed since is refused.
    QString updatedAt;
    // Only an explicit `true` lets the device in.
    bool allowed = false;

    QString stateText() const { return state.value_or(QString()); }
    bool isPending() const { return state == QLatin1String("pending"); }

    static AppDeviceRecord fromMap(const QJsonObject &map);
};
