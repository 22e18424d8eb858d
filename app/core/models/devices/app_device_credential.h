#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// This device's secret for one backend, company and user, and the label the
// administrators see. Kept as compact JSON in the platform's secure storage.
struct AppDeviceCredential
{
    QString credential; // 43 characters: 32 random bytes, base64url without padding
    QString label;      // platform name, "-", 6 upper-case hex digits

    // {"credential":"…","label":"…"} in this order, without whitespace.
    QByteArray toJson() const;
    // The stored text when it passes the checks, else nothing.
    static std::optional<AppDeviceCredential> fromJson(const QByteArray &json);
    // A new credential from the system's secure random source.
    static AppDeviceCredential generate(const QString &platform);
};

namespace app_device_json {
// A JSON string that escapes only the quotation mark, the reverse solidus and
// control characters; the solidus and non-ASCII characters stay as they are.
QByteArray string(const QString &value);
// A JSON array of strings, without whitespace.
QByteArray stringArray(const QStringList &values);
} // namespace app_device_json
