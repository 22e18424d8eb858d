#pragma once

#include "models/backend_configuration.h"

#include <QLatin1String>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class Preferences;

// Loads, saves, migrates and checks the backend configuration. Holds no state:
// the preferences store is the only thing shared between instances.
class BackendConfigurationService final
{
public:
    // The backend vendor's key prefixes: a secret key never belongs in the client,
    // a publishable one is the form of the hosted project's key.
    static constexpr QLatin1String secretKeyPrefix{"sb_secret_"};
    static constexpr QLatin1String publishableKeyPrefix{"sb_publishable_"};

    // The hosted cloud project, fixed at build time; MORVANE_CLOUD_URL and
    // MORVANE_CLOUD_PUBLISHABLE_KEY in the environment take precedence.
    static BackendConfiguration cloudConfiguration();

    // Never fails on stored content: anything unusable gives the cloud configuration.
    QCoro::Task<BackendConfiguration> load();
    // Checks URL and key first; on a failure nothing has been written.
    QCoro::Task<> saveOnPremise(std::optional<QString> label, QString publicKey, QString url);
    QCoro::Task<> saveCloud();

    // Throw AppException with the Italian message the user sees.
    static QString normalizeUrl(const QString &value);
    static void validatePublicKey(const QString &value);

private:
    // The one-time move of the keys an earlier release wrote.
    QCoro::Task<> migrateLegacyPreferences(Preferences &preferences);
};

namespace backend_configuration_detail {
// True when plain HTTP is allowed to this host (loopback, private and link-local IPv4).
bool isPrivateLanHost(const QString &host);
// True for a three-part token whose payload is a JSON object with "role" equal to "anon".
bool isAnonToken(const QString &key);
} // namespace backend_configuration_detail
