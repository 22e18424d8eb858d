#pragma once

#include "models/configuration/backend_mode.h"

#include <QString>

#include <optional>

// Which backend a run uses and how to reach it.
class BackendConfiguration final
{
public:
    BackendConfiguration(BackendMode mode, QString url, QString publishableKey, std::optional<QString> label);

    BackendMode mode() const { return m_mode; }
    const QString &url() const { return m_url; }
    const QString &publishableKey() const { return m_publishableKey; }
    const std::optional<QString> &label() const { return m_label; }

    // What the sign-in page calls this backend.
    QString displayName() const;

    bool operator==(const BackendConfiguration &other) const = default;

private:
    BackendMode m_mode;
    QString m_url;
    QString m_publishableKey;
    std::optional<QString> m_label;
};
