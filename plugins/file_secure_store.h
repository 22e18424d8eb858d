#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace morvane::plugins {

// The opt-in secure storage for machines without a keyring: one JSON file readable and writable
// by its owner only (0600, in a 0700 folder), rewritten whole on each change.
class FileSecureStore final
{
public:
    explicit FileSecureStore(QString path);

    // Each throws AppException when the file cannot be read or written.
    std::optional<QString> read(const QString &key) const;
    void write(const QString &key, const QString &value);
    void remove(const QString &key);

    const QString &path() const { return m_path; }

private:
    QHash<QString, QString> load() const;
    void save(const QHash<QString, QString> &values);
    QString m_path;
};

} // namespace morvane::plugins
