#pragma once

#include "platform/passkeys.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// A platform authenticator in software for tests: P-256 keys in memory, discoverable
// credentials, attestation "none", a sign counter per credential that grows by one each use.
class SoftwarePasskeys final : public QObject, public Passkeys
{
    Q_OBJECT
    Q_INTERFACES(Passkeys)

public:
    SoftwarePasskeys();
    ~SoftwarePasskeys() override;

    QCoro::Task<bool> canAuthenticate() override;
    QCoro::Task<QJsonObject> createCredential(QJsonObject creationOptions, QString origin) override;
    QCoro::Task<QJsonObject> getAssertion(QJsonObject requestOptions, QString origin) override;

    int credentialCount() const;
    // The counter the next assertion of every credential starts from (it adds one).
    void setSignCount(quint32 count);
    // Makes the next ceremony fail as if the user cancelled it.
    void cancelNext() { m_cancelNext = true; }
    // The creation options the last registration received.
    const QJsonObject &lastCreationOptions() const { return m_lastCreationOptions; }

private:
    struct Credential;
    QList<std::shared_ptr<Credential>> m_credentials;
    QJsonObject m_lastCreationOptions;
    bool m_cancelNext = false;
};
