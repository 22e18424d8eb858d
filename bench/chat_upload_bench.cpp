// A 50 MiB video attached through the messenger to the local relay's chat page in the real web
// engine (the page hands over its chat session, the file goes from disk to the chat server, the
// page gets its id), against the floor of a plain copy of the same file over the same loopback:
// one bare HTTP POST of the file to the same chat server, in turn. Reports the time ratio and
// this process's peak memory during each upload against the file's size; every upload must reach
// the page as one pending file.
// The floor's every copy must be taken by the chat server, as every upload must reach the page;
// otherwise the bench fails instead of printing figures.
// Needs MORVANE_BACKEND_ENV (a --test backend). Usage: chat_upload_bench [rounds]
#include "bench_checks.h"

#include "backend_client/backend_client.h"
#include "pages/communications/communications_frame_native.h"
#include "pages/communications/company_messenger.h"
#include "paired_timing.h"
#include "platform/platform.h"
#include "services/communications/chat_bridge.h"
#include "services/communications/communications_service.h"
#include "services/communications/local_chat_file_stream.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/test_backend.h"
#include "web_view_plugin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

namespace {

constexpr qint64 kBytes = 50LL * 1024 * 1024;

long long memoryKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts a new peak: the kernel sets the high-water mark back to the current size.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

class Provider final : public QObject, public WebViewProvider
{
    Q_OBJECT
    Q_INTERFACES(WebViewProvider)

public:
    morvane::plugins::WebViewPlugin engine;
    bool isAvailable() const override { return engine.isAvailable(); }
    std::unique_ptr<WebView> createWebView(const WebViewProfile &profile) override { return engine.createWebView(profile); }
};

// Answers a command with an empty result on the next turn of the event loop.
QCoro::Task<> answerLater(QPointer<ChatBridge> target, QJsonValue id)
{
    QTimer::singleShot(0, target.data(), [target, id] {
        if (target)
            target->receive({{QStringLiteral("type"), QStringLiteral("morvane.result")},
                             {QStringLiteral("id"), id},
                             {QStringLiteral("data"), QJsonObject()}});
    });
    co_return;
}

int benchMain(int argc, char *argv[])
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-software-rasterizer");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QStandardPaths::setTestModeEnabled(true);

    TestBackend backend;
    TestCompany company = backend.createCompany();
    Provider provider;
    Platform::setWebView(&provider);
    FakePreferences preferences;
    Platform::setPreferences(&preferences);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sopralluogo.mp4"));
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1024 * 1024, '\0');
        for (qint64 i = 0; i < kBytes / block.size(); ++i) {
            for (qsizetype j = 0; j < block.size(); j += 97)
                block[j] = char((i * 31 + j) & 0xff);
            out.write(block);
        }
    }

    const QUrl relay = backend.relayUrl();
    auto service = std::make_shared<CommunicationsService>(*company.owner.client, relay, relay.host());
    const QString companyId = company.id;
    CompanyMessenger::Options options;
    options.uploader = [service](std::shared_ptr<QIODevice> device, QString name, QString mime, QString chatToken) {
        return service->uploadAttachment(std::move(device), std::move(name), std::move(mime), std::move(chatToken));
    };
    const QString profile = CommunicationsFrame::profileFolder(backend.url(), company.owner.user.id);
    options.frameFactory = [relay, profile](const CompanyMessenger::Authorize &authorize, ChatBridge *bridge,
                                            QWidget *parent) -> QWidget * {
        return new CommunicationsFrame(authorize, bridge, relay, profile, parent);
    };
    auto *messenger = new CompanyMessenger(
        [service, companyId](QStringList participants) { return service->bootstrap(companyId, participants); }, options);
    messenger->resize(1000, 700);
    messenger->show();
    QElapsedTimer wait;
    wait.start();
    while (!messenger->bridge()->snapshot() && !messenger->bridge()->error() && wait.elapsed() < 60000)
        QTest::qWait(50);
    if (!messenger->bridge()->snapshot()) {
        std::fprintf(stderr, "the chat page did not connect\n");
        return 1;
    }

    std::vector<double> peaks;
    const auto upload = [&]() -> double {
        resetPeak();
        const long long before = memoryKb("VmRSS");
        QElapsedTimer timer;
        timer.start();
        awaitTask(messenger->attachFile(std::make_unique<LocalChatFileStream>(path)), 600000);
        const double ms = timer.nsecsElapsed() / 1e6;
        peaks.push_back(double(memoryKb("VmHWM") - before));
        bench::check(messenger->snapshot().files.size() == 1, "chat_upload_bench",
                     QStringLiteral("the page did not receive the file"));
        awaitTask(messenger->perform(QStringLiteral("removeFile"), {{QStringLiteral("index"), 0}}));
        return ms;
    };
    // The floor's own chat session, from the same grant the page trades.
    const QJsonObject grant = awaitTask(service->bootstrap(companyId, {}));
    QNetworkAccessManager network;
    const auto post = [&](const QString &path, const QByteArray &authorization, QIODevice *body,
                          const QByteArray &json) -> QByteArray {
        QNetworkRequest request(QUrl(relay.toString() + path));
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          body ? QByteArrayLiteral("application/octet-stream") : QByteArrayLiteral("application/json"));
        QNetworkReply *reply = body ? network.post(request, body) : network.post(request, json);
        while (!reply->isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        return answer;
    };
    const QString accessToken =
        QJsonDocument::fromJson(post(QStringLiteral("/chat/v1/login"), {}, nullptr,
                                     QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("org.matrix.login.jwt")},
                                                               {QStringLiteral("token"), grant.value(QStringLiteral("loginToken"))}})
                                         .toJson()))
            .object()
            .value(QStringLiteral("access_token"))
            .toString();
    bench::check(!accessToken.isEmpty(), "chat_upload_bench", QStringLiteral("the floor got no chat session"));
    const QByteArray chatSession = "Bearer " + accessToken.toUtf8();
    std::vector<double> floorPeaks;
    const auto plainCopy = [&]() -> double {
        resetPeak();
        const long long before = memoryKb("VmRSS");
        QElapsedTimer timer;
        timer.start();
        QFile in(path);
        bench::check(in.open(QIODevice::ReadOnly), "chat_upload_bench", QStringLiteral("the file does not open"));
        const QByteArray answer =
            post(QStringLiteral("/chat/v1/upload?name=sopralluogo.mp4&mime=video/mp4"), chatSession, &in, {});
        const double ms = timer.nsecsElapsed() / 1e6;
        floorPeaks.push_back(double(memoryKb("VmHWM") - before));
        bench::check(QJsonDocument::fromJson(answer).object().value(QStringLiteral("id")).isDouble() && in.atEnd(),
                     "chat_upload_bench", QStringLiteral("the plain copy was refused: %1").arg(QString::fromUtf8(answer)));
        return ms;
    };
    const bench::Paired samples = bench::alternate(1, rounds, upload, plainCopy);
    bench::print(samples, "attached through the messenger", "plain copy over the same loopback");
    std::printf("peak memory above the start of each upload: median %.1f MiB for a %.0f MiB file (%.3f of its size);"
                " plain copy %.1f MiB\n",
                bench::median(peaks) / 1024.0, kBytes / 1048576.0, bench::median(peaks) / 1024.0 / (kBytes / 1048576.0),
                bench::median(floorPeaks) / 1024.0);

    // The slices a page without the chat session gets, to a page that answers at once in this
    // process: what the messenger and the bridge alone take on that path, without the web engine.
    CompanyMessenger::Options alone;
    alone.frameFactory = [](const CompanyMessenger::Authorize &, ChatBridge *bridge, QWidget *parent) -> QWidget * {
        bridge->setSender([bridge](QJsonObject envelope) { return answerLater(bridge, envelope.value(QStringLiteral("id"))); });
        bridge->receive({{QStringLiteral("type"), QStringLiteral("morvane.snapshot")}, {QStringLiteral("data"), QJsonObject()}});
        return new QWidget(parent);
    };
    auto *local = new CompanyMessenger({}, alone);
    std::vector<double> localPeaks;
    std::vector<double> localTimes;
    for (int i = 0; i < rounds; ++i) {
        resetPeak();
        const long long before = memoryKb("VmRSS");
        QElapsedTimer timer;
        timer.start();
        awaitTask(local->attachFile(std::make_unique<LocalChatFileStream>(path)), 600000);
        localTimes.push_back(timer.nsecsElapsed() / 1e6);
        localPeaks.push_back(double(memoryKb("VmHWM") - before));
    }
    std::printf("in slices to a page answering in this process: median %.1f ms, peak %.1f MiB above the start\n",
                bench::median(localTimes), bench::median(localPeaks) / 1024.0);
    delete local;
    delete messenger;
    Platform::setWebView(nullptr);
    Platform::setPreferences(nullptr);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // What the bench lacks to start (its backend: MORVANE_BACKEND_ENV) is said in one line, not an abort.
    try {
        return benchMain(argc, argv);
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "chat_upload_bench: %s\n", failure.what());
        return 1;
    }
}

#include "chat_upload_bench.moc"
