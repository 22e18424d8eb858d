// What the application reads of the backend's answers and keeps: the session (an answer's, and the
// one the session store held from an earlier run), and the error bodies of refused calls (REST,
// authentication, storage). The first line picks the reader ("session", "stored", "rest", "auth",
// "storage"), its second word the status; the rest is the body. A session read and stored reads
// back with the same tokens, expiry and user; an error keeps its status and has a message.
#include "app_support.h"
#include "fuzz_input.h"

#include "backend_client/backend_exception.h"
#include "backend_client/http_types.h"
#include "backend_client/session.h"

#include <QJsonDocument>

namespace {

const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'773'000'000, Qt::UTC);

void checkStored(const Session &session)
{
    const QString stored = QString::fromUtf8(QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact));
    const std::optional<Session> again = Session::fromStored(stored, kNow);
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty()) {
        fuzz::check(!again, "a session without its tokens is not restored");
        return;
    }
    fuzz::check(again.has_value(), "a stored session is restored", stored.toStdString());
    fuzz::check(again->accessToken == session.accessToken && again->refreshToken == session.refreshToken
                    && again->user.id == session.user.id && again->sessionId() == session.sessionId(),
                "a stored session keeps its tokens and user", stored.toStdString());
    if (session.expiresAt.isValid() && session.expiresAt.toSecsSinceEpoch() > 0)
        fuzz::check(again->expiresAt == session.expiresAt, "a stored session keeps its expiry", stored.toStdString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto [first, rest] = fuzz::firstLine(fuzz::text(data, size));
    const QByteArray body = fuzz::bytes(rest);
    const QList<QByteArray> words = fuzz::bytes(first).split(' ');
    const QByteArray kind = words.value(0);
    HttpResponse response;
    response.status = words.value(1).toInt();
    response.body = body;
    if (kind == "session") {
        const Session session = Session::fromJson(QJsonDocument::fromJson(body).object(), kNow);
        (void)session.sessionId();
        checkStored(session);
    } else if (kind == "stored") {
        if (const std::optional<Session> session = Session::fromStored(QString::fromUtf8(body), kNow))
            checkStored(*session);
    } else {
        std::optional<BackendException> error;
        if (kind == "rest")
            error = postgrestError(response, QStringLiteral("Richiesta rifiutata"));
        else if (kind == "auth")
            error = authError(response);
        else if (kind == "storage")
            error = storageError(response);
        if (error) {
            fuzz::check(error->status() == response.status, "an error keeps its status");
            fuzz::check(!error->message().isEmpty(), "an error has a message");
            (void)error->text();
        }
    }
    return 0;
}
