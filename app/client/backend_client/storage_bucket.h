#pragma once

#include "backend_client/http_types.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class BackendClient;

struct FileOptions
{
    QString contentType = QStringLiteral("application/octet-stream");
    bool upsert = false; // replace an existing object instead of failing
    QString cacheControl = QStringLiteral("3600");
};

struct SearchOptions
{
    int limit = 100;
    int offset = 0;
    QString sortColumn = QStringLiteral("name");
    bool ascending = true;
    QString search;
};

// One bucket's objects. Object paths are "folder/name"; empty, "." and ".."
// pieces are refused so a file name cannot reach outside its folder.
class StorageBucket
{
public:
    StorageBucket(BackendClient *client, QString bucket) : m_client(client), m_bucket(std::move(bucket)) {}

    // Returns the object's key ("bucket/path").
    QCoro::Task<QString> upload(QString path, QByteArray data, FileOptions options = {},
                                RequestOptions request = {}) const;
    QCoro::Task<QByteArray> download(QString path, RequestOptions request = {}) const;
    // Returns the removed objects as the server lists them.
    QCoro::Task<QList<QJsonObject>> remove(QStringList paths, RequestOptions request = {}) const;
    QCoro::Task<QList<QJsonObject>> list(QString folder = {}, SearchOptions options = {},
                                         RequestOptions request = {}) const;
    // A URL anyone may fetch for `expiresInSecs` seconds.
    QCoro::Task<QString> createSignedUrl(QString path, int expiresInSecs, RequestOptions request = {}) const;

    // The path percent-encoded piece by piece; throws StorageException for a bad path.
    static QString encodedPath(const QString &path);

private:
    BackendClient *m_client;
    QString m_bucket;
};
