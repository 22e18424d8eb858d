/*
 * Implements the blocking client that the backend tests share. The constructor loads addresses and
 * keys from the env file; send carries nearly every request, with sendJson, sql and createUser
 * built on it, while sendRaw writes to a socket itself. signIn does more than fetch a session: by
 * default it calls registerDevices, which registers a device in each company where the user is
 * active and has an administrator's session approve it. Credentials and approvers sit in static
 * maps, so a company's owner or admin must sign in before its other members.
 */
#include "backend_test_client.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUuid>

#include <array>
#include <stdexcept>

// If the file cannot be opened all values stay empty, and isReady() answers false.
BackendTestClient::BackendTestClient()
{
    QFile file(qEnvironmentVariable("MORVANE_BACKEND_ENV"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Only the first '=' separates, so a value may contain more of them: a line X='host=a
        // port=1' has the key X and the value 'host=a port=1', whose quotes are removed below.
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QString key = QString::fromUtf8(line.left(eq));
        QString value = QString::fromUtf8(line.mid(eq + 1));
        // The length check keeps a lone quote, which both starts and ends with one, from being cut
        // as a pair.
        if (value.size() >= 2 && value.startsWith(u'\'') && value.endsWith(u'\''))
            value = value.mid(1, value.size() - 2);
        if (key == QLatin1String("MORVANE_BACKEND_URL"))
            m_url = value;
        else if (key == QLatin1String("MORVANE_BACKEND_ANON_KEY"))
            m_anonKey = value;
        else if (key == QLatin1String("MORVANE_BACKEND_SERVICE_KEY"))
            m_serviceKey = value;
        else if (key == QLatin1String("MORVANE_BACKEND_PG_CONNINFO"))
            m_pgConninfo = value;
        else if (key == QLatin1String("MORVANE_RELAY_URL"))
            m_relayUrl = value;
    }
}

HttpReply BackendTestClient::send(const QByteArray &method, const QString &path, const QByteArray &body, const QString &token,
                                  const HeaderList &headers)
{
    QNetworkRequest request(QUrl(m_url + path));
    request.setRawHeader("apikey", m_anonKey.toUtf8());
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // Set last, so a caller's header replaces an apikey or Authorization of the same name set
    // above.
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // A redirect comes back to the test as it is, with its status and Location header, instead of
    // being followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Waits in a nested event loop, so a QCoreApplication must exist. finished is also emitted for
    // failed requests, which end the wait in the same way.
    loop.exec();
    HttpReply result;
    // Without an HTTP answer, as when the connection is refused, the attribute is invalid and the
    // status becomes 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        result.headers[name.toLower()] = value;
    reply->deleteLater();
    return result;
}

// Writes the request by hand and reads until the server closes. A failed connection answers status
// 0, and headers stays empty even on success, so callers can check only status and body.
HttpReply BackendTestClient::sendRaw(const QByteArray &method, const QByteArray &target, const QByteArray &body, const QString &token)
{
    const QUrl base(m_url);
    // A loaded machine may take well over a few seconds to answer: the answer ends when the server
    // closes the connection (Connection: close), or at a deadline far beyond any sound reply.
    constexpr int kDeadlineMs = 60000;
    // One budget for connecting and reading together: each wait below gets only what remains of
    // it.
    QDeadlineTimer deadline(kDeadlineMs);
    QTcpSocket socket;
    socket.connectToHost(base.host(), static_cast<quint16>(base.port()));
    HttpReply result;
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return result;
    const QByteArray credentials = token.isEmpty() ? QByteArray()
                                                   : "apikey: " + m_anonKey.toUtf8() + "\r\nAuthorization: Bearer " + token.toUtf8() + "\r\n";
    socket.write(method + ' ' + target + " HTTP/1.1\r\nHost: " + base.host().toLatin1() + "\r\nConnection: close\r\n" + credentials
                 + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray raw;
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        if (socket.waitForReadyRead(int(deadline.remainingTime())))
            raw += socket.readAll();
    }
    // The last bytes can arrive together with the close, which ends the loop while they are still
    // in the socket's buffer.
    raw += socket.readAll();
    const int headerEnd = raw.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = raw.left(headerEnd).split('\n');
    if (!lines.isEmpty())
        result.status = lines[0].split(' ').value(1).toInt();
    // The body starts after the four bytes of the blank line. The status comes from the second
    // word of the first line: "HTTP/1.1 400 Bad Request" gives 400.
    result.body = raw.mid(headerEnd + 4);
    return result;
}

HttpReply BackendTestClient::sendJson(const QByteArray &method, const QString &path, const QJsonObject &body, const QString &token)
{
    return send(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact), token, {{"Content-Type", "application/json"}});
}

QString BackendTestClient::uniqueEmail(const QString &tag) const
{
    // Twelve hex digits of a random UUID keep addresses apart between tests and between runs on
    // the same database.
    return tag + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral("@example.test");
}

// Needs the service key. A refused creation has no id in its answer and yields an empty string, so
// callers should check the result.
QString BackendTestClient::createUser(const QString &email, const QString &password)
{
    const HttpReply reply = send("POST", QStringLiteral("/admin/v1/users"),
                                 QJsonDocument(QJsonObject{{"email", email}, {"password", password}}).toJson(), m_serviceKey,
                                 {{"Content-Type", "application/json"}});
    return reply.object().value(QStringLiteral("id")).toString();
}

QJsonObject BackendTestClient::signIn(const QString &email, const QString &password, SignInDevice device)
{
    const QJsonObject session =
        sendJson("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {{"email", email}, {"password", password}}).object();
    // A refused sign-in carries no access_token; its error object is returned untouched and no
    // device is registered.
    if (device == SignInDevice::Approved && session.contains(QLatin1String("access_token")))
        registerDevices(session, password);
    return session;
}

QString BackendTestClient::newDeviceCredential()
{
    // Eight 32-bit numbers make 32 bytes, which base64 turns into 44 characters with one '=' at
    // the end; without it the credential has 43.
    std::array<quint32, 8> random{};
    QRandomGenerator::system()->fillRange(random.data(), random.size());
    const QByteArray bytes(reinterpret_cast<const char *>(random.data()), int(sizeof(random)));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

HttpReply BackendTestClient::deviceCommand(const QString &token, const QString &action, const QJsonObject &input)
{
    return sendJson("POST", QStringLiteral("/rest/v1/rpc/app_device_command"), {{"action", action}, {"input", input}}, token);
}

QMap<QString, QString> &BackendTestClient::devices()
{
    static QMap<QString, QString> credentials;
    return credentials;
}

QMap<QString, BackendTestClient::Approver> &BackendTestClient::approvers()
{
    static QMap<QString, Approver> byCompany;
    return byCompany;
}

// Goes through the user's active memberships and brings the device in each to the approved state.
// It throws when that fails, since the caller could do nothing useful with such a session.
void BackendTestClient::registerDevices(const QJsonObject &session, const QString &password)
{
    const QString token = session.value(QLatin1String("access_token")).toString();
    const QJsonObject user = session.value(QLatin1String("user")).toObject();
    const QString userId = user.value(QLatin1String("id")).toString();
    const QJsonArray memberships =
        sql(QStringLiteral("select m.company_id::text as company_id, m.role from company_members m"
                           " join companies c on c.id = m.company_id"
                           " where m.user_id = $1::uuid and m.active and c.active order by m.company_id"),
            {userId});
    for (const QJsonValue &membership : memberships) {
        const QString companyId = membership[QLatin1String("company_id")].toString();
        const QString key = companyId + u'/' + userId;
        // Created once and then reused, so signing in again presents the same device rather than a
        // new one that would need its own approval.
        if (!devices().contains(key))
            devices().insert(key, newDeviceCredential());
        const HttpReply registered = deviceCommand(token, QStringLiteral("register"),
                                                   {{"company_id", companyId},
                                                    {"platform", "windows"},
                                                    {"credential", devices().value(key)},
                                                    {"label", "windows-" + key.right(6).toUpper()}});
        const QJsonObject record = registered.object();
        const QString state = record.value(QLatin1String("state")).toString();
        if (registered.status != 200)
            throw std::runtime_error("device registration answered " + std::to_string(registered.status) + ": "
                                     + registered.body.toStdString());
        if (state == QLatin1String("approved")) {
            const QString role = membership[QLatin1String("role")].toString();
            // Keeps the first owner or admin whose device is approved, with the password, as later
            // approvals sign in as that person. A technician's approved device is not enough.
            if (!approvers().contains(companyId) && (role == QLatin1String("owner") || role == QLatin1String("admin")))
                approvers().insert(companyId, Approver{user.value(QLatin1String("email")).toString(), password, {}});
            continue;
        }
        // Any other state is an error rather than a reason to approve, so signing in again cannot
        // quietly undo a test that withdrew a device.
        if (state != QLatin1String("pending"))
            throw std::runtime_error("the member's device is " + state.toStdString() + ": not approved again");
        if (!approvers().contains(companyId))
            throw std::runtime_error("no approved administrator device in the company to approve a member's device"
                                     " (sign in its owner first)");
        Approver &approver = approvers()[companyId];
        // This signIn comes back into registerDevices for the approver. In this company that ends
        // at once, because the approver's device is already approved and takes the branch above.
        // The token is kept, so later members skip the sign-in.
        if (approver.token.isEmpty())
            approver.token = signIn(approver.email, approver.password).value(QLatin1String("access_token")).toString();
        const HttpReply decided = deviceCommand(approver.token, QStringLiteral("decide"),
                                                {{"company_id", companyId},
                                                 {"device_id", record.value(QLatin1String("id"))},
                                                 {"user_id", userId},
                                                 {"updated_at", record.value(QLatin1String("updated_at"))},
                                                 {"state", "approved"}});
        if (decided.status != 200)
            throw std::runtime_error("device approval answered " + std::to_string(decided.status) + ": "
                                     + decided.body.toStdString());
    }
}

// Parameters travel as text, so statements cast where the type matters, as in $1::uuid. A failed
// statement logs a warning and yields an empty array, the same as a query without rows; indexing
// the result needs a row to be there.
QJsonArray BackendTestClient::sql(const QString &statement, const QStringList &params)
{
    const HttpReply reply = send("POST", QStringLiteral("/admin/v1/sql"),
                                 QJsonDocument(QJsonObject{{"sql", statement}, {"params", QJsonArray::fromStringList(params)}}).toJson(),
                                 m_serviceKey, {{"Content-Type", "application/json"}});
    if (reply.status != 200)
        qWarning("admin sql failed (%d): %s", reply.status, reply.body.constData());
    return reply.array();
}

QJsonObject jwtClaims(const QString &token)
{
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3)
        return {};
    // The claims are the middle of the three dot-separated parts. Text that does not decode to a
    // JSON object gives an empty one.
    return QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toUtf8(), QByteArray::Base64UrlEncoding)).object();
}

QString firstValue(const QJsonArray &rows)
{
    const QJsonObject row = rows.isEmpty() ? QJsonObject() : rows[0].toObject();
    // QJsonObject keeps its keys sorted, so with several columns this is the alphabetically first,
    // not the first selected; query a single column. Numbers become text: 3 gives "3".
    return row.isEmpty() ? QString() : row.begin().value().toVariant().toString();
}
