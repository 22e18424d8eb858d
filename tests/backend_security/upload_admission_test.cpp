/*
 * Checks that uploads are admitted or refused from their head alone, and that a user's unfinished
 * uploads count against one quota on both the API and the relay. The tests share one backend of
 * their own, started in initTestCase, which also fills m_names and m_tokens with the companies,
 * users and objects that the data rows name in braces. RawUpload speaks HTTP over a plain socket
 * so that a test can stop between head and body, keep an upload unfinished, or end it by closing.
 * The number of files in the backend's spool folder tells when held uploads have arrived or gone.
 */
#include "upload_admission_test.h"

#include "backend_test_client.h"
#include "security_backend.h"
#include "security_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

#ifdef MORVANE_INSTRUMENTED
// An instrumented build runs slower and gets more time. The same limit serves for waiting on an
// answer and on the spool folder.
constexpr int kAnswerWithinMs = 8000;
#else
constexpr int kAnswerWithinMs = 3000;
#endif
constexpr qint64 kFullFile = 100 * 1024 * 1024; // the largest file a bucket takes

// An upload sent by hand: its head first, its body only when the test says so.
class RawUpload final
{
public:
    // Takes only the port from the URL and connects to the IPv4 loopback. A failed connection or a
    // head not fully sent shows as sent() being false, which the caller has to check.
    RawUpload(const QString &url, const QByteArray &head)
    {
        const QUrl base(url);
        // SOCK_CLOEXEC keeps the socket out of programs started later; a copy inherited there
        // would hold the connection open after close().
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<quint16>(base.port()));
        inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0)
            return;
        m_sent = send(head);
    }
    // Destroying an upload drops its connection, which is how the tests end one halfway.
    ~RawUpload() { close(); }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another socket.
    RawUpload(const RawUpload &) = delete;
    RawUpload &operator=(const RawUpload &) = delete;

    // True once all bytes are handed to the kernel, which does not mean that the server has read
    // them. On a closed upload it returns false.
    bool send(const QByteArray &bytes)
    {
        qint64 done = 0;
        while (m_fd >= 0 && done < bytes.size()) {
            // The server may answer and hang up while the body is still being written;
            // MSG_NOSIGNAL turns that into an error return, where SIGPIPE would end the whole test
            // program. A short write is normal, hence the loop.
            const ssize_t n = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        return m_fd >= 0;
    }

    // The status of the answer once its head came within `ms`; 0 when none came.
    int status(int ms)
    {
        // What arrives is kept in m_answer, so a head that comes in pieces is put together, and a
        // later call goes on from there or returns at once if the head is complete.
        QElapsedTimer clock;
        clock.start();
        char chunk[4096];
        while (m_fd >= 0 && !m_answer.contains("\r\n\r\n") && clock.elapsed() < ms) {
            pollfd readable{m_fd, POLLIN, 0};
            // Each wait gets only what is left of `ms`: after 1000 of 3000 ms it waits at most
            // 2000 more. A timeout or an error ends the loop.
            if (::poll(&readable, 1, int(ms - clock.elapsed())) <= 0)
                break;
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            // Zero means that the server closed the connection; what came before is still judged
            // below.
            if (n <= 0)
                break;
            m_answer.append(chunk, int(n));
        }
        // "HTTP/1.1 " is nine characters long, so in "HTTP/1.1 429 ..." the three from position 9
        // are the status. An incomplete head gives 0 even if its status line is there.
        return m_answer.startsWith("HTTP/1.1 ") && m_answer.contains("\r\n\r\n") ? m_answer.mid(9, 3).toInt() : 0;
    }
    // Holds the head and whatever part of the body came with it; the tests show it when a check
    // fails.
    QByteArray answer() const { return m_answer; }
    bool sent() const { return m_sent; }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Marks the socket as gone, so the destructor does not close it again and send() and
        // status() skip their loops.
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_sent = false;
    QByteArray m_answer;
};

// Builds the head only: `length` is what the upload claims, and the caller decides how much of it
// to send. That lets a test announce 100 MB and send nothing.
QByteArray storageHead(const QString &path, const QString &token, const QString &anonKey, qint64 length, bool upsert = false)
{
    QByteArray head = "POST /storage/v1/object/quillane-documents/" + path.toUtf8()
                      + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/pdf\r\napikey: " + anonKey.toUtf8()
                      + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n";
    // Without a token the request carries the API key alone, as the row with an empty principal
    // needs.
    if (!token.isEmpty())
        head += "Authorization: Bearer " + token.toUtf8() + "\r\n";
    if (upsert)
        head += "x-upsert: true\r\n";
    return head + "\r\n";
}

// A company server's document upload: its metadata rides in a header, the file is the body.
QByteArray nativeHead(const QString &company, const QString &token, const QString &anonKey, qint64 length)
{
    // The id is new for each call and appears both in the path and in the metadata, so the two
    // agree and no earlier document is in the way.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject metadata{{"id", id},
                               {"company_id", company},
                               {"category", "altro"},
                               {"file_name", "verbale.pdf"},
                               {"file_size", length},
                               {"native_sha256", QString(64, u'A')}};
    // The metadata is JSON, and base64url makes it plain ASCII on one line, fit for a header
    // value.
    return "POST /api/v1/native/documents/" + id.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + anonKey.toUtf8()
           + "\r\nAuthorization: Bearer " + token.toUtf8() + "\r\nX-Morvane-Document: "
           + QJsonDocument(metadata).toJson(QJsonDocument::Compact).toBase64(QByteArray::Base64UrlEncoding)
           + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

// Counts the files now in the backend's spool folder. A folder that does not exist yet counts as
// 0.
int spooled(const SecurityBackend &backend)
{
    return int(QDir(backend.dataDir() + QStringLiteral("/spool")).entryList(QDir::Files).size());
}

} // namespace

// Constructor and destructor are defaulted here, where security_backend.h has made SecurityBackend
// a complete type, as deleting one through a smart pointer requires.
UploadAdmissionTest::UploadAdmissionTest() = default;
UploadAdmissionTest::~UploadAdmissionTest() = default;

// Qt Test runs this once before the other tests. The order inside matters: companies come before
// the members and objects that refer to them, and the owner's token before the upload made with
// it.
void UploadAdmissionTest::initTestCase()
{
    // This client only supplies the database connection for the new backend; the one made after
    // `use` talks to that backend.
    BackendTestClient fixture;
    QVERIFY(fixture.isReady());
    m_backend = std::make_unique<SecurityBackend>();
    QString error;
    QVERIFY2(m_backend->start(fixture.pgConninfo(), {}, error), qPrintable(error));
    UseBackend use(m_backend->envFile());
    BackendTestClient client;
    m_names[QStringLiteral("A")] = newCompany(client, QStringLiteral("Caricamenti A"));
    m_names[QStringLiteral("B")] = newCompany(client, QStringLiteral("Caricamenti B"));
    // Each entry gives the name that data rows use, the key of the company, and the role there.
    const QList<QStringList> principals = {
        {"owner", "A", "owner"},
        {"technician", "A", "technician"}, // stores documents of activities, edits no survey
        {"ownerB", "B", "owner"},
    };
    for (const QStringList &p : principals) {
        const Member member = addMember(client, m_names[p[1]], p[2], p[0]);
        QVERIFY2(!member.token.isEmpty(), qPrintable(p[0]));
        // Ids go into m_names and tokens into m_tokens under the same name; resolve() reads only
        // the first, so a token never ends up in a path.
        m_names[p[0]] = member.id;
        m_tokens[p[0]] = member.token;
    }
    // A signed-in user without a membership, so a valid token alone can be told apart from a right
    // in the company.
    const QString nobody = client.uniqueEmail(QStringLiteral("nobody"));
    client.createUser(nobody, kTestPassword);
    m_tokens[QStringLiteral("nobody")] = client.signIn(nobody, kTestPassword).value(QStringLiteral("access_token")).toString();
    m_names[QStringLiteral("survey")] = firstValue(client.sql(
        QStringLiteral("insert into site_surveys (company_id, contact_name) values ($1, 'Anna Neri') returning id"), {m_names["A"]}));
    // The stored object goes through a real upload, since the 409 row and the upsert row need a
    // path that is already taken. If it fails, the whole set-up fails with it.
    m_names[QStringLiteral("stored")] = resolve(QStringLiteral("{A}/%1/contratto.pdf").arg(newId()));
    const HttpReply stored =
        client.send("POST", QStringLiteral("/storage/v1/object/quillane-documents/") + m_names["stored"], "contratto", m_tokens["owner"],
                    {{"Content-Type", "application/pdf"}});
    QVERIFY2(stored.status == 200, stored.body.constData());
}

void UploadAdmissionTest::cleanupTestCase()
{
    // Lets go of the backend here, once the last test has run, and not whenever the test object
    // happens to be destroyed.
    m_backend.reset();
}

// Replaces each {name} that m_names knows: with A and new set, "{A}/{new}/x.pdf" becomes a path of
// two ids and a file name. An unknown name stays in the text as it is.
QString UploadAdmissionTest::resolve(QString text) const
{
    for (auto it = m_names.begin(); it != m_names.end(); ++it)
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    return text;
}

void UploadAdmissionTest::refusedBeforeTheBody_data()
{
    QTest::addColumn<QString>("principal"); // empty: the anon key alone
    QTest::addColumn<QString>("route");     // storage, upsert or native
    QTest::addColumn<QString>("path");      // storage: the object; native: the company
    QTest::addColumn<int>("status");        // answered before the body; 200: admitted, the body follows
    QTest::newRow("a user of no company") << "nobody" << "storage" << "{A}/{new}/x.pdf" << 403;
    QTest::newRow("another company's owner") << "ownerB" << "storage" << "{A}/{new}/x.pdf" << 403;
    QTest::newRow("the anon key alone") << "" << "storage" << "{A}/{new}/x.pdf" << 403;
    // The path is A's own and the member may store files there, as the last row shows; it is the
    // replacing that is refused.
    QTest::newRow("a member who may not replace a file") << "technician" << "upsert" << "{stored}" << 403;
    QTest::newRow("a member in a survey's folder it may not edit")
        << "technician" << "storage" << "{A}/site_surveys/{survey}/estimate_requests/{new}/scheda.pdf" << 403;
    // The owner has the right to store here, so the refusal is a conflict, 409, and not a 403.
    QTest::newRow("a stored path without upsert") << "owner" << "storage" << "{stored}" << 409;
    QTest::newRow("a company server's document of another company") << "ownerB" << "native" << "{A}" << 403;
    QTest::newRow("the owner, a new file") << "owner" << "storage" << "{A}/{new}/x.pdf" << 200;
    QTest::newRow("a member who stores documents, a new file") << "technician" << "storage" << "{A}/{new}/x.pdf" << 200;
}

void UploadAdmissionTest::refusedBeforeTheBody()
{
    QFETCH(QString, principal);
    QFETCH(QString, route);
    QFETCH(QString, path);
    QFETCH(int, status);
    UseBackend use(m_backend->envFile());
    BackendTestClient client;
    // A new id for each row keeps "{new}" paths free, so an admitted upload cannot run into an
    // object of an earlier row.
    m_names[QStringLiteral("new")] = newId();
    const QString target = resolve(path);
    // value() gives an empty token for the empty principal without adding an entry to m_tokens.
    const QString token = m_tokens.value(principal);
    const QString objects = QStringLiteral("select count(*)::text from storage.objects where name = $1");
    // Counted beforehand because "{stored}" already has its one row; a refusal must leave the
    // number as it was, be it 0 or 1.
    const QString before = firstValue(client.sql(objects, {target}));
    const bool admitted = status == 200;
    // Admitted rows declare the 5 bytes of "hello", so the upload can be completed; refused ones
    // declare the full 100 MB and send none of it.
    const qint64 length = admitted ? 5 : kFullFile;
    RawUpload upload(client.url(), route == QLatin1String("native") ? nativeHead(target, token, client.anonKey(), length)
                                                                    : storageHead(target, token, client.anonKey(), length,
                                                                                  route == QLatin1String("upsert")));
    QVERIFY(upload.sent());
    if (admitted) {
        QVERIFY(upload.send("hello"));
        QVERIFY2(upload.status(kAnswerWithinMs) == 200, upload.answer().constData());
        QCOMPARE(firstValue(client.sql(objects, {target})), QStringLiteral("1"));
        return;
    }
    // Not a byte of the 100 MB was sent: the answer comes from the head alone.
    QVERIFY2(upload.status(kAnswerWithinMs) == status, upload.answer().constData());
    // A refusal must not have opened a spool file either, though the head announced a body.
    QCOMPARE(spooled(*m_backend), 0);
    QCOMPARE(firstValue(client.sql(objects, {target})), before);
}

void UploadAdmissionTest::eachUserHasASpoolQuota()
{
    UseBackend use(m_backend->envFile());
    BackendTestClient client;
    const QString token = m_tokens["owner"];
    // Each call gives a path not used before, so no upload here is refused for a name already
    // taken.
    auto path = [this] { return resolve(QStringLiteral("{A}/%1/grande.pdf").arg(newId())); };

    // Two full-size files on their way fill the owner's quota...
    std::vector<std::unique_ptr<RawUpload>> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<RawUpload>(client.url(), storageHead(path(), token, client.anonKey(), kFullFile)));
        // 1 MB of the declared 100 is sent, enough for the upload to begin and too little for it
        // to finish, so it stays open as long as `held` keeps it.
        QVERIFY(held.back()->send(QByteArray(1024 * 1024, 'x')));
    }
    // The server takes the uploads up in its own time. Without this wait the third could arrive
    // before the first two are counted and be let in.
    QTRY_COMPARE_WITH_TIMEOUT(spooled(*m_backend), 2, kAnswerWithinMs);
    // ...so a third is refused before its body, while another user's upload goes on.
    RawUpload third(client.url(), storageHead(path(), token, client.anonKey(), 5));
    // Five bytes are refused although only 2 MB have really been sent so far: the held uploads
    // weigh by more than what has arrived.
    QVERIFY2(third.status(kAnswerWithinMs) == 429, third.answer().constData());
    QVERIFY2(third.answer().toLower().contains("\r\nretry-after: "), third.answer().constData());
    const QString otherPath = resolve(QStringLiteral("{B}/%1/piccolo.pdf").arg(newId()));
    RawUpload other(client.url(), storageHead(otherPath, m_tokens["ownerB"], client.anonKey(), 5));
    QVERIFY(other.send("hello"));
    QVERIFY2(other.status(kAnswerWithinMs) == 200, other.answer().constData());

    // The quota comes back with the held uploads' end.
    held.clear();
    // Closing the sockets is noticed by the server a little later, so the test waits until the
    // spool is empty before it asks for the quota again.
    QTRY_COMPARE_WITH_TIMEOUT(spooled(*m_backend), 0, kAnswerWithinMs);
    RawUpload after(client.url(), storageHead(path(), token, client.anonKey(), 5));
    QVERIFY(after.send("hello"));
    QVERIFY2(after.status(kAnswerWithinMs) == 200, after.answer().constData());
}

namespace {

// A chat session of `token`'s member in `company`, as the chat page opens one.
QString chatSessionOf(const BackendTestClient &client, const QString &company, const QString &token)
{
    // Takes two steps: the relay's bootstrap gives a login token for the company, and the chat
    // login exchanges it for the session's access token. A failure of either gives an empty
    // string, which the caller checks.
    const QUrl relay(client.relayUrl());
    httplib::Client http(relay.host().toStdString(), relay.port());
    const auto bootstrap = http.Post("/morvane/bootstrap", {{"Authorization", "Bearer " + token.toStdString()}},
                                     QJsonDocument(QJsonObject{{"companyId", company}, {"participants", QJsonArray()}})
                                         .toJson(QJsonDocument::Compact)
                                         .toStdString(),
                                     "application/json");
    if (!bootstrap || bootstrap->status != 200)
        return {};
    const QString loginToken = QJsonDocument::fromJson(QByteArray::fromStdString(bootstrap->body)).object().value("loginToken").toString();
    const auto login = http.Post("/chat/v1/login",
                                 QJsonDocument(QJsonObject{{"type", "org.matrix.login.jwt"}, {"token", loginToken}})
                                     .toJson(QJsonDocument::Compact)
                                     .toStdString(),
                                 "application/json");
    return login ? QJsonDocument::fromJson(QByteArray::fromStdString(login->body)).object().value("access_token").toString()
                 : QString();
}

} // namespace

void UploadAdmissionTest::relayFilesCountAgainstTheSameQuota_data()
{
    QTest::addColumn<QString>("principal"); // the owner's quota is filled by uploads to the API
    QTest::addColumn<QString>("route");     // chat (an attachment) or hybrid (a document of the company's server)
    QTest::addColumn<int>("status");        // answered before the body; 200: admitted, the body follows
    QTest::newRow("chat, the user whose API uploads fill the quota") << "owner" << "chat" << 429;
    QTest::newRow("hybrid, the user whose API uploads fill the quota") << "owner" << "hybrid" << 429;
    // The owner's uploads are held in these rows too, so a 200 shows that one user's full quota
    // does not stop another's files.
    QTest::newRow("chat, another user") << "ownerB" << "chat" << 200;
    QTest::newRow("hybrid, another user") << "ownerB" << "hybrid" << 200;
}

void UploadAdmissionTest::relayFilesCountAgainstTheSameQuota()
{
    QFETCH(QString, principal);
    QFETCH(QString, route);
    QFETCH(int, status);
    UseBackend use(m_backend->envFile());
    BackendTestClient client;
    const QString company = principal == QLatin1String("owner") ? m_names["A"] : m_names["B"];
    const QString token = m_tokens[principal];
    const bool admitted = status == 200;
    const QByteArray body = "hello";
    // Refused rows announce a large file yet stay within the route's limit, so that the quota, and
    // not the size, is what refuses them.
    const qint64 length = admitted ? body.size() : 49'000'000; // within the route's own limit

    // The relay's upload head, with what its admission asks.
    QByteArray head;
    if (route == QLatin1String("chat")) {
        // The chat upload carries a session token and not the API's, so the 429 row also shows
        // that both are counted as the same user.
        const QString chat = chatSessionOf(client, company, token);
        QVERIFY(!chat.isEmpty());
        head = "POST /chat/v1/upload?name=video.mp4&mime=video/mp4 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer "
               + chat.toUtf8();
    } else {
        const QString server = firstValue(client.sql(
            QStringLiteral("insert into relay.document_servers (company_id, label) values ($1, 'Server') returning id"), {company}));
        const QString document = newId();
        // The reservation states the length and hash of the body to come: 5 and the hash of
        // "hello" when admitted. In a refused row no body follows, so the hash is never compared
        // with one.
        client.sql(QStringLiteral("insert into relay.document_reservations (document_id, company_id, server_id, length, sha256)"
                                  " values ($1, $2, $3, $4, $5)"),
                   {document, company, server, QString::number(length),
                    QString::fromLatin1(QCryptographicHash::hash(admitted ? body : QByteArray(), QCryptographicHash::Sha256).toHex())});
        head = "PUT /hybrid/v1/files HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Morvane-Document: " + document.toUtf8()
               + "\r\nAuthorization: Bearer " + token.toUtf8();
    }
    // Both branches leave their last header line open; the line break that starts this text ends
    // it, and the empty line closes the head.
    head += "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";

    // The owner's whole quota is on its way to the API.
    std::vector<std::unique_ptr<RawUpload>> held;
    for (int i = 0; i < 2; ++i) {
        const QString path = resolve(QStringLiteral("{A}/%1/grande.pdf").arg(newId()));
        held.push_back(std::make_unique<RawUpload>(client.url(), storageHead(path, m_tokens["owner"], client.anonKey(), kFullFile)));
        QVERIFY(held.back()->send(QByteArray(1024 * 1024, 'x')));
    }
    // The owner's uploads must be in the spool before the relay is asked, or the quota would not
    // be full yet.
    QTRY_COMPARE_WITH_TIMEOUT(spooled(*m_backend), 2, kAnswerWithinMs);

    RawUpload upload(client.relayUrl(), head);
    QVERIFY(upload.sent());
    if (admitted) {
        QVERIFY(upload.send(body));
        QVERIFY2(upload.status(kAnswerWithinMs) == 200, upload.answer().constData());
        // The held uploads close as the function returns.
        return;
    }
    // Not a byte of the 49 MB was sent: the answer comes from the head alone, and nothing more is spooled.
    QVERIFY2(upload.status(kAnswerWithinMs) == 429, upload.answer().constData());
    QVERIFY2(upload.answer().toLower().contains("\r\nretry-after: "), upload.answer().constData());
    // Still the two held files: the refused one added none, and the refusal did not disturb the
    // uploads under way.
    QCOMPARE(spooled(*m_backend), 2);
}

#include "moc_upload_admission_test.cpp"
