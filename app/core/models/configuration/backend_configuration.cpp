#include "models/configuration/backend_configuration.h"

#include <QUrl>

BackendConfiguration::BackendConfiguration(BackendMode mode, QString url, QString publishableKey,
                                           std::optional<QString> label)
    : m_mode(mode), m_url(std::move(url)), m_publishableKey(std::move(publishableKey)), m_label(std::move(label))
{
}

QString BackendConfiguration::displayName() const
{
    if (m_mode == BackendMode::cloud)
        return QStringLiteral("Morvane Cloud");
    if (m_label) {
        const QString trimmed = m_label->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    // A URL kept from the legacy keys may have no host at all; its (empty) host is still the answer.
    const QUrl url(m_url);
    if (url.isValid())
        return url.host();
    return QStringLiteral("Server aziendale");
}
