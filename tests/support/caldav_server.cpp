/*
 * Reads a file of KEY=value lines, posts two of its values to the backend's admin endpoint, and
 * hands the whole map to the caller only once the backend has accepted them.
 */
#include "support/caldav_server.h"

#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

QHash<QString, QString> useCalDavServer(const TestBackend &backend)
{
    QFile file(qEnvironmentVariable("MORVANE_CALDAV_ENV"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("useCalDavServer: the CalDAV fixture's caldav.env is missing");
    QHash<QString, QString> values;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Requires at least one character before the sign, so blank lines and lines without a sign
        // are skipped. Only the first sign splits: `A=b=c` gives key `A` and value `b=c`.
        if (equals > 0)
            values.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    BackendClient admin(backend.url(), backend.serviceKey());
    HttpRequest request;
    request.method = "POST";
    request.url = admin.endpoint(QStringLiteral("/admin/v1/calendar-server"));
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("allow_host"), values.value("CALDAV_HOST_PORT")},
                                             {QStringLiteral("ca_file"), values.value("CALDAV_CA_FILE")}})
                       .toJson(QJsonDocument::Compact);
    request.headers.emplaceBack("Content-Type", "application/json");
    // Blocks in a nested event loop; if no answer comes within 30 seconds, awaitTask throws its
    // own runtime_error.
    const HttpResponse response = awaitTask(admin.send(std::move(request)), 30000);
    if (!response.isSuccess())
        throw std::runtime_error("useCalDavServer: the backend answered " + std::to_string(response.status));
    return values;
}
