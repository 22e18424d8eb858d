#pragma once

#include "utils/ordered_json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class BackendClient;
class DeadlineHttpClient;

// The client of the company server's document endpoint: stores a file with its metadata (the
// server writes and returns the `documents` row) and removes a document (the server handles its
// row). One object per operation; it closes its HTTP client when it goes, on success and on
// failure alike.
class NativeDocumentService final
{
public:
    NativeDocumentService(BackendClient &client, std::unique_ptr<DeadlineHttpClient> http);
    ~NativeDocumentService(); // disposes

    // Sends the file under a fresh version-4 UUID; answers the stored row.
    QCoro::Task<QJsonObject> upload(QByteArray bytes, OrderedJsonObject metadata);
    QCoro::Task<> remove(QString documentId);
    void dispose();

    // The one request behind both; `file` only for an upload.
    QCoro::Task<QJsonObject> send(QByteArray method, QString documentId,
                                  std::optional<std::pair<QByteArray, OrderedJsonObject>> file);

    static constexpr qint64 kMaxBytes = 104857600; // 100 MB, inclusive
    static constexpr std::chrono::milliseconds kFirstByteDeadline{180000};
    static constexpr std::chrono::milliseconds kBodyDeadline{30000};

    // The message a refusal of this status carries.
    static QString statusMessage(int status);

private:
    BackendClient &m_client;
    std::unique_ptr<DeadlineHttpClient> m_http;
};
