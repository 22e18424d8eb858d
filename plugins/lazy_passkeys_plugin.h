#pragma once

#include "lazy_implementation.h"
#include "platform/passkeys.h"

#include <QObject>

namespace morvane::plugins {

// What the host publishes as "passkeys": PasskeysPlugin, with libfido2, stays in its module
// until the first ceremony or check for a key.
class LazyPasskeysPlugin final : public QObject, public Passkeys
{
    Q_OBJECT
    Q_INTERFACES(Passkeys)

public:
    explicit LazyPasskeysPlugin(QString modulePath, QObject *parent = nullptr);
    QCoro::Task<bool> canAuthenticate() override;
    QCoro::Task<QJsonObject> createCredential(QJsonObject creationOptions, QString origin) override;
    QCoro::Task<QJsonObject> getAssertion(QJsonObject requestOptions, QString origin) override;


private:
    LazyImplementation<Passkeys> m_passkeys;
};

} // namespace morvane::plugins
