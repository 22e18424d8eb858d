#pragma once

#include <QString>
#include <QUrl>

// An update the release manifest offers that is newer than the installed version.
class WindowsUpdateInfo final
{
public:
    WindowsUpdateInfo(QString version, QUrl url, QString sha256, bool mandatory, QString notes);

    const QString &version() const { return m_version; }
    const QUrl &url() const { return m_url; }
    const QString &sha256() const { return m_sha256; } // 64 characters, lower case
    bool mandatory() const { return m_mandatory; }
    const QString &notes() const { return m_notes; }

    bool operator==(const WindowsUpdateInfo &other) const = default;

private:
    QString m_version;
    QUrl m_url;
    QString m_sha256;
    bool m_mandatory;
    QString m_notes;
};
