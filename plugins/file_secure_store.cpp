/*
 * Keeps key-value pairs in one JSON file and holds no copy in memory: read, write and remove each
 * load the whole file first, and a change saves the whole set again. Failures surface as
 * AppException. Nothing locks the file between load and save, so callers must not let two changes
 * overlap.
 */
#include "file_secure_store.h"

#include "utils/app_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace morvane::plugins {

namespace {
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

AppException storeFailure(const QString &detail)
{
    return AppException(QStringLiteral("Archivio sicuro non accessibile: ") + detail);
}
} // namespace

FileSecureStore::FileSecureStore(QString path) : m_path(std::move(path)) {}

QHash<QString, QString> FileSecureStore::load() const
{
    QFile file(m_path);
    // A missing file is an empty store, so the first write can create it. An unreadable or
    // malformed file throws instead, which keeps write from replacing it with a single entry.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw storeFailure(file.errorString());
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        throw storeFailure(QStringLiteral("contenuto non valido."));
    QHash<QString, QString> values;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        values.insert(it.key(), it.value().toString());
    return values;
}

void FileSecureStore::save(const QHash<QString, QString> &values)
{
    const QFileInfo info(m_path);
    QDir folder = info.absoluteDir();
    if (!folder.exists()) {
        if (!folder.mkpath(QStringLiteral(".")))
            throw storeFailure(QStringLiteral("cartella non creata."));
        // The owner needs the execute bit to enter the folder.
        QFile::setPermissions(folder.absolutePath(), kOwnerOnly | QFileDevice::ExeOwner);
    }
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it)
        object.insert(it.key(), it.value());
    // QSaveFile writes to a temporary file and replaces the real one only on commit, so a failure
    // before that leaves the old contents in place.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        throw storeFailure(file.errorString());
    // Narrowed before any secret is written: the temporary file starts with the umask's mode.
    if (!file.setPermissions(kOwnerOnly))
        throw storeFailure(QStringLiteral("permessi non impostati."));
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw storeFailure(file.errorString());
}

std::optional<QString> FileSecureStore::read(const QString &key) const
{
    const QHash<QString, QString> values = load();
    const auto it = values.constFind(key);
    if (it == values.cend())
        return std::nullopt;
    return *it;
}

void FileSecureStore::write(const QString &key, const QString &value)
{
    QHash<QString, QString> values = load();
    values.insert(key, value);
    save(values);
}

void FileSecureStore::remove(const QString &key)
{
    QHash<QString, QString> values = load();
    // An absent key changes nothing, so the file is not rewritten.
    if (values.remove(key) > 0)
        save(values);
}

} // namespace morvane::plugins
