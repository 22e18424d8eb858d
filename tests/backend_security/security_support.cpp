#include "security_support.h"

#include "backend_test_client.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QUrl>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString newCompany(BackendTestClient &client, const QString &name)
{
    return firstValue(client.sql(QStringLiteral("insert into companies (name) values ($1) returning id"), {name}));
}

Member addMember(BackendTestClient &client, const QString &company, const QString &role, const QString &tag,
                 const QStringList &rights)
{
    const QString email = client.uniqueEmail(tag);
    Member member;
    member.id = client.createUser(email, kTestPassword);
    client.sql(QStringLiteral("insert into company_members (company_id, user_id, role, active) values ($1, $2, $3, true)"),
               {company, member.id, role});
    if (!rights.isEmpty()) {
        QString columns;
        for (const QString &right : rights)
            columns += QStringLiteral(", ") + right;
        client.sql(QStringLiteral("insert into company_member_permissions (company_id, user_id%1) values ($1, $2%2)")
                       .arg(columns, QStringLiteral(", true").repeated(rights.size())),
                   {company, member.id});
    }
    member.token = client.signIn(email, kTestPassword).value(QStringLiteral("access_token")).toString();
    return member;
}

LoadOwner ownerOfNewCompany(BackendTestClient &client, const QString &tag)
{
    const QString email = client.uniqueEmail(tag);
    LoadOwner owner;
    owner.user = client.createUser(email, kTestPassword);
    owner.company = client.sql(QStringLiteral("insert into companies (name) values ('Carico') returning id"))[0]
                        .toObject().value(QStringLiteral("id")).toString();
    client.sql(QStringLiteral("insert into company_members (company_id, user_id, role, active) values ($1, $2, 'owner', true)"),
               {owner.company, owner.user});
    owner.token = client.signIn(email, kTestPassword).value(QStringLiteral("access_token")).toString();
    return owner;
}

Timed timedGet(const QString &url, const QString &token, const QString &apikey, int limit)
{
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(limit);
    if (!apikey.isEmpty())
        request.setRawHeader("apikey", apikey.toUtf8());
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = network.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(limit + 1000);
    Timed timed;
    timed.milliseconds = clock.elapsed();
    timed.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    timed.retryAfter = reply->rawHeader("Retry-After");
    reply->deleteLater();
    return timed;
}

Timed timedGetFrom(const QString &url, const QString &path, const QByteArray &fromAddress, const QString &token,
                   const QString &apikey, int limit)
{
    const QUrl base(url);
    QElapsedTimer clock;
    clock.start();
    Timed timed;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return timed;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<quint16>(base.port()));
    QByteArray request = "GET " + path.toUtf8() + " HTTP/1.1\r\nHost: " + base.host().toUtf8() + "\r\nConnection: close\r\n";
    if (!apikey.isEmpty())
        request += "apikey: " + apikey.toUtf8() + "\r\n";
    if (!token.isEmpty())
        request += "Authorization: Bearer " + token.toUtf8() + "\r\n";
    request += "\r\n";
    QByteArray answer;
    if (inet_pton(AF_INET, fromAddress.constData(), &local.sin_addr) == 1
        && inet_pton(AF_INET, base.host().toLatin1().constData(), &remote.sin_addr) == 1
        && ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0
        && ::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) == 0
        && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        char chunk[4096];
        for (;;) {
            const qint64 left = limit - clock.elapsed();
            pollfd readable{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&readable, 1, int(left)) <= 0)
                break;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            answer.append(chunk, int(n));
        }
    }
    ::close(fd);
    timed.milliseconds = clock.elapsed();
    // "HTTP/1.1 200 OK": the status after the first space, once the whole answer came.
    if (answer.startsWith("HTTP/1.1 ") && answer.contains("\r\n\r\n"))
        timed.status = answer.mid(9, 3).toInt();
    return timed;
}

QString ReadFigures::describe() const
{
    return QStringLiteral("%1 of %2 answered, median %3 ms").arg(answered).arg(asked).arg(median);
}

ReadFigures figuresOf(const QList<Timed> &reads)
{
    ReadFigures figures;
    figures.asked = int(reads.size());
    QList<qint64> times;
    for (const Timed &read : reads) {
        if (read.status == 200)
            times.append(read.milliseconds);
    }
    figures.answered = int(times.size());
    std::sort(times.begin(), times.end());
    figures.median = times.isEmpty() ? -1 : times.at(times.size() / 2);
    return figures;
}
