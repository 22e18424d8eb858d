#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The platform push channel. Windows has none: nothing ever arrives on its two signals, and
// its token cannot be deleted.
class FirebaseMessagingService final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Always fails with "Notifiche Firebase non disponibili.".
    QCoro::Task<> deleteToken();

signals:
    // A message while the application is in front: its sender ("from") and its data.
    void foregroundMessage(std::optional<QString> from, QJsonObject data);
    // A notice the user opened.
    void openedMessage(std::optional<QString> from, QJsonObject data);
};
