// Storing a 100 MB file through each document storage (the cloud bucket, the relay's hybrid
// store, the company server) against a bare HTTP PUT of the same bytes to the same server, in
// the same run. Each measurement runs in its own process, so its peak memory is its own; the
// pairs run in turn after a warm-up pair. Needs MORVANE_BACKEND_ENV (a --test backend).
// Usage: document_store_bench [rounds]
#include "backend_client/backend_client.h"
#include "platform/platform.h"
#include "services/documents/document_service.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/test_backend.h"
#include "utils/uuid_v4.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace document_store_bench {

namespace {

// 104,857,600 bytes. The hybrid reservation below is booked with this same length, so payload and
// reservation agree.
constexpr qsizetype kBytes = 100LL * 1024 * 1024;

// "VmHWM" (peak) or "VmRSS" (now) of this process, in kB.
long long memoryKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    // -1 means the figure is unknown: either /proc is not there, or no line starts with the
    // requested field.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // For a line such as "VmHWM:   123456 kB" the part after the colon is trimmed to "123456
        // kB", and the first word gives 123456.
        if (line.startsWith(field))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Sends one request and blocks in a local event loop until it finishes. Returns the HTTP status,
// or 0 when no response came, because the missing attribute converts to 0.
int bareHttp(const QByteArray &method, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
             const QByteArray &body)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    // Connecting after the send is early enough, since the reply reports its end from the event
    // loop, which first runs on the next line.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

// One measurement in this process: prints "<ms> <peak kB> <kB before the step>".
int measureOne(const QString &kind)
{
    TestBackend backend;
    FakePreferences preferences;
    // Replaces the process-wide preferences with a local object, which is where the "native"
    // settings below are written.
    Platform::setPreferences(&preferences);
    // Set before the client and the DocumentService are created, because a changed environment
    // only reaches code that reads it afterwards.
    qputenv("MORVANE_RELAY_URL", backend.relayUrl().toString().toUtf8());
    TestCompany company = backend.createCompany();
    BackendClient &client = *company.owner.client;
    const QString token = client.currentSession()->accessToken;
    // The buffer is left unfilled because the loop writes each byte. Those writes also bring its
    // pages into memory before the first memory reading.
    QByteArray bytes(kBytes, Qt::Uninitialized);
    // A fixed, varied pattern, the same in each process. The product is 64-bit and does not
    // overflow at this size, and the cast keeps the low 8 bits: i = 0, 1, 2 give the bytes 0, 187,
    // 119.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    const PendingDocumentFile file{QStringLiteral("misura.bin"), bytes, QStringLiteral("application/octet-stream"),
                                   QStringLiteral("upload"), std::nullopt, std::nullopt};

    // True for both "hybrid" and "hybrid-put", so the store and its bare counterpart run on a
    // company in hybrid mode with a document server.
    const bool hybrid = kind.startsWith(QLatin1String("hybrid"));
    QString hybridId;
    if (hybrid) {
        backend.sql(QStringLiteral("update public.company_architecture_entitlements set active_mode = 'hybrid'"
                                   " where company_id = $1::uuid"),
                    {company.id});
        const QString server = backend
                                   .sql(QStringLiteral("insert into relay.document_servers (company_id) values ($1::uuid)"
                                                       " returning id::text as id"),
                                        {company.id})
                                   .first()
                                   .value("id")
                                   .toString();
        // The bare PUT does not go through the service, so the document row and its reservation
        // are written here by hand, document first because the reservation carries its id. Hashing
        // the payload happens before the timer starts and is not part of the result.
        if (kind == QLatin1String("hybrid-put")) {
            hybridId = newUuidV4();
            backend.sql(QStringLiteral("insert into public.documents (id, company_id, title, file_name, storage_path, active)"
                                       " values ($1::uuid, $2::uuid, 'M', 'misura.bin', 'hybrid/' || $1, false)"),
                        {hybridId, company.id});
            backend.sql(QStringLiteral("insert into relay.document_reservations (document_id, company_id, server_id, length, sha256)"
                                       " values ($1::uuid, $2::uuid, $3::uuid, $4::bigint, $5)"),
                        {hybridId, company.id, server, QString::number(kBytes),
                         QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())});
        }
    }
    // The on-premise settings point at the same test backend, so this store and the bare PUT it is
    // compared with reach the same server. They must be set before the service is constructed
    // below.
    if (kind == QLatin1String("native")) {
        preferences.setString(QStringLiteral("morvane_backend_mode"), QStringLiteral("on_premise"));
        preferences.setString(QStringLiteral("morvane_backend_url"), backend.url().toString());
        preferences.setString(QStringLiteral("morvane_backend_public_key"), backend.anonKey());
    }

    // Read once the payload is in memory, so this figure includes it.
    const long long before = memoryKb("VmRSS");
    QElapsedTimer timer;
    timer.start();
    // The three stores share one call. What tells them apart is the setup above: the company's
    // mode for "hybrid", the preferences for "native".
    if (kind == QLatin1String("cloud") || kind == QLatin1String("hybrid") || kind == QLatin1String("native")) {
        DocumentService service(client);
        awaitTask(service.uploadDocument(company.id, file, QStringLiteral("Misura"), QStringLiteral("altro"), {}), 600000);
    } else {
        const QList<QPair<QByteArray, QByteArray>> auth{{"apikey", backend.anonKey().toUtf8()},
                                                        {"Authorization", "Bearer " + token.toUtf8()},
                                                        {"Content-Type", "application/octet-stream"}};
        int status = 0;
        if (hybrid) {
            auto headers = auth;
            // Names the document whose reservation was written above.
            headers.append({"X-Morvane-Document", hybridId.toUtf8()});
            status = bareHttp("PUT", QUrl(backend.relayUrl().toString() + QStringLiteral("/hybrid/v1/files")), headers, bytes);
        } else {
            // The new UUID in the path gives each run an object of its own, so no run overwrites
            // an earlier one.
            status = bareHttp("PUT",
                              backend.url().resolved(QUrl(QStringLiteral("/storage/v1/object/quillane-documents/%1/%2/misura.bin")
                                                              .arg(company.id, newUuidV4()))),
                              auth, bytes);
        }
        // Only 200 passes, so a request without a response, reported as 0, fails here too.
        // Returning 1 makes runChild end the whole bench.
        if (status != 200) {
            std::fprintf(stderr, "bare PUT answered %d\n", status);
            return 1;
        }
    }
    const qint64 ms = timer.elapsed();
    // runChild expects exactly these three fields on standard output, so nothing else may be
    // printed there. VmHWM is the peak of the whole process, so payload and setup weigh on both
    // sides of the ratio.
    std::printf("%lld %lld %lld\n", static_cast<long long>(ms), memoryKb("VmHWM"), before);
    Platform::setPreferences(nullptr);
    return 0;
}

// One child's output line. runChild fills it by position, so the fields must keep the order in
// which measureOne prints them.
struct Sample
{
    double ms = 0;
    double peakKb = 0;
    double beforeKb = 0;
};

// Starts the given program again with "--one" and the kind, and reads its single line of output.
// The child's error output goes straight to this process's own. A failed child ends the bench, so
// no median is built from partial data.
Sample runChild(const QString &program, const QString &kind)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {QStringLiteral("--one"), kind});
    child.waitForFinished(900000);
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    // A child that never started leaves empty output, which splits into one empty field and is
    // caught by the count.
    if (child.exitCode() != 0 || fields.size() != 3) {
        std::fprintf(stderr, "%s failed\n", qPrintable(kind));
        std::exit(1);
    }
    return {fields[0].toDouble(), fields[1].toDouble(), fields[2].toDouble()};
}

// Takes a copy so the caller's order is kept. The list must not be empty. Three values give the
// middle one, four give the upper of the two middle ones.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int benchMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--one") {
        // An exception becomes a message and exit code 1, which the parent reports as a failed
        // run.
        try {
            return measureOne(QString::fromLatin1(argv[2]));
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const QString program = QCoreApplication::applicationFilePath();
    std::printf("storage   store ms  bare PUT ms  time ratio  store peak MB  PUT peak MB  peak ratio  (medians of %d)\n", rounds);
    for (const char *kind : {"cloud", "hybrid", "native"}) {
        const QString store = QString::fromLatin1(kind);
        // "cloud" and "native" both end at the backend's own storage and share a baseline, while
        // the hybrid store goes through the relay and needs a PUT to that.
        const QString bare = store == QLatin1String("hybrid") ? QStringLiteral("hybrid-put") : QStringLiteral("cloud-put");
        runChild(program, store); // warm-up pair
        runChild(program, bare);
        QList<double> storeMs, bareMs, storePeak, barePeak;
        for (int i = 0; i < rounds; ++i) {
            // Store and bare PUT take turns within a round, so a slow change in the machine's load
            // falls on both.
            const Sample s = runChild(program, store);
            const Sample b = runChild(program, bare);
            storeMs.append(s.ms);
            bareMs.append(b.ms);
            storePeak.append(s.peakKb / 1024);
            barePeak.append(b.peakKb / 1024);
        }
        // The ratios divide one median by the other and are not medians of per-round ratios: 1200
        // ms against 800 ms prints 1.50.
        std::printf("%-8s %9.0f %12.0f %11.2f %14.0f %12.0f %11.2f\n", kind, median(storeMs), median(bareMs),
                    median(storeMs) / median(bareMs), median(storePeak), median(barePeak),
                    median(storePeak) / median(barePeak));
    }
    return 0;
}

} // namespace document_store_bench
