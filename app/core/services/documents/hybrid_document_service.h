#pragma once

#include "backend_client/http_types.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;

// The client of the relay's hybrid document exchanges: a company in hybrid mode keeps its files
// on its own server, reached only through the relay. Holds only the backend client, whose
// session gives the bearer token; several operations may run at once.
class HybridDocumentService final
{
public:
    explicit HybridDocumentService(BackendClient &client);

    // The id of the company's one destination server.
    QCoro::Task<QString> uploadServer(QString companyId);
    // Returns only when the relay confirms the file stored.
    QCoro::Task<> upload(QString documentId, QString serverId, QByteArray bytes);
    QCoro::Task<QByteArray> download(QString documentId);
    QCoro::Task<> remove(QString documentId);

    // "Authorization" with the current session's bearer token; fails without one.
    QList<QPair<QByteArray, QByteArray>> headers() const;
    // One JSON exchange below the relay base: GET without a body, POST with one.
    QCoro::Task<QJsonObject> json(QString path, std::optional<QJsonObject> body);
    QCoro::Task<QJsonObject> json(QString path);

    static constexpr int kJsonTimeoutMs = 30000;
    static constexpr int kFileTimeoutMs = 150000;

private:
    QUrl url(const QString &path) const;
    QCoro::Task<QString> reservationState(QString documentId);
    // A request to "/v1/files" for the document, with `extra` headers.
    QCoro::Task<HttpResponse> files(QByteArray method, QString documentId, QByteArray body,
                                           QList<QPair<QByteArray, QByteArray>> extra);

    BackendClient &m_client;
};
