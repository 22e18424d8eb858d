#include "pages/communications/communications_frame_native.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "models/communications/chat_snapshot.h"
#include "models/communications/communication_attachment_policy.h"
#include "platform/clock.h"
#include "platform/file_selector.h"
#include "platform/platform.h"
#include "screen/confirm_dialog.h"
#include "services/communications/chat_bridge.h"
#include "services/communications/communications_navigation_policy.h"
#include "services/communications/communications_service.h"
#include "services/printing/section_print_service.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/busy_spinner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QApplication>
#include <QLabel>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <chrono>
#include <coroutine>
#include <cstring>

namespace {

const QString &defaultFailureText()
{
    static const QString text = QStringLiteral("Accesso alla chat non disponibile. Chiudi e riapri la sezione.");
    return text;
}

const QString kProfilesFolder = QStringLiteral("CommunicationsWebView");
constexpr int kLateSweepMs = 3000;

// Profile folders a frame uses now, by path: a sweep leaves them to their frame.
QHash<QString, int> &profilesInUse()
{
    static QHash<QString, int> inUse;
    return inUse;
}

QString newChannel()
{
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw StateException(QStringLiteral("Canale non disponibile"));
    const QByteArray raw(reinterpret_cast<const char *>(bytes), sizeof bytes);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

struct ScriptRun
{
    bool done = false;
    bool ok = false;
    std::coroutine_handle<> waiter;
};

class ScriptAwaiter
{
public:
    explicit ScriptAwaiter(std::shared_ptr<ScriptRun> run) : m_run(std::move(run)) {}
    bool await_ready() const noexcept { return m_run->done; }
    void await_suspend(std::coroutine_handle<> waiter) { m_run->waiter = waiter; }
    bool await_resume() const noexcept { return m_run->ok; }

private:
    std::shared_ptr<ScriptRun> m_run;
};

// The access grant racing its 60 s limit; whichever ends first settles it.
struct GrantRace
{
    bool done = false;
    QJsonObject grant;
    std::exception_ptr failure;
    std::coroutine_handle<> waiter;
    std::unique_ptr<Timer> timer;
};

void settleGrant(const std::shared_ptr<GrantRace> &race, QJsonObject grant, std::exception_ptr failure)
{
    if (!race || race->done)
        return;
    race->done = true;
    race->grant = std::move(grant);
    race->failure = std::move(failure);
    race->timer.reset();
    if (const std::coroutine_handle<> waiter = std::exchange(race->waiter, {}))
        waiter.resume();
}

class GrantAwaiter
{
public:
    explicit GrantAwaiter(std::shared_ptr<GrantRace> race) : m_race(std::move(race)) {}
    bool await_ready() const noexcept { return m_race->done; }
    void await_suspend(std::coroutine_handle<> waiter) { m_race->waiter = waiter; }
    QJsonObject await_resume()
    {
        if (m_race->failure)
            std::rethrow_exception(m_race->failure);
        return m_race->grant;
    }

private:
    std::shared_ptr<GrantRace> m_race;
};

QCoro::Task<> runGrant(CommunicationsFrame::Authorize authorize, QStringList participants,
                       std::shared_ptr<GrantRace> race)
{
    try {
        auto call = authorize(std::move(participants));
        QJsonObject grant = co_await std::move(call);
        settleGrant(race, std::move(grant), nullptr);
    } catch (...) {
        settleGrant(race, {}, std::current_exception());
    }
}

// What a frame that is gone does with an envelope.
QCoro::Task<> dropEnvelope()
{
    co_return;
}

const QJsonObject &failureAnswer()
{
    static const QJsonObject answer{{QStringLiteral("error"), true}};
    return answer;
}

QString processProfileFolder()
{
    const SessionContext *session = SessionContext::current();
    const std::optional<User> user = session ? session->user() : std::nullopt;
    if (!user || user->id.isEmpty())
        return {};
    return CommunicationsFrame::profileFolder(BackendClient::instance().url(), user->id);
}

} // namespace

CommunicationsFrame::CommunicationsFrame(Authorize authorize, ChatBridge *bridge, QWidget *parent)
    : CommunicationsFrame(std::move(authorize), bridge, CommunicationsService::origin(), processProfileFolder(), parent)
{
}

CommunicationsFrame::CommunicationsFrame(Authorize authorize, ChatBridge *bridge, QUrl origin, QString profilePath,
                                         QWidget *parent)
    : QWidget(parent), m_authorize(std::move(authorize)), m_bridge(bridge), m_origin(std::move(origin)),
      m_profilePath(std::move(profilePath))
{
    setObjectName(QStringLiteral("communicationsFrame"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new BusySpinner(24, palette().color(QPalette::WindowText), this);
    m_progress = spinner;
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    m_failureLabel = new QLabel(this);
    m_failureLabel->setObjectName(QStringLiteral("communicationsFrameFailure"));
    m_failureLabel->setAlignment(Qt::AlignCenter);
    m_failureLabel->setWordWrap(true);
    m_failureLabel->setContentsMargins(24, 24, 24, 24);
    m_failureLabel->hide();
    layout->addWidget(m_failureLabel);

    m_channel = newChannel();
    m_url = CommunicationsNavigationPolicy::pageUrl(m_origin, MorvaneTheme::modeAt(this) == ThemeMode::Dark, m_channel);
    m_files = std::make_unique<CommunicationsFileTransfer>(
        [this] { return pickFile(); }, [this](QString name, QByteArray bytes) { return saveFile(std::move(name), std::move(bytes)); });
}

CommunicationsFrame::~CommunicationsFrame()
{
    dispose();
}

QString CommunicationsFrame::profileFolder(const QUrl &backendUrl, const QString &userId)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty() || userId.isEmpty())
        return {};
    const QByteArray key = backendUrl.toString(QUrl::StripTrailingSlash).toUtf8() + '\n' + userId.toUtf8();
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
    return QDir(base).filePath(kProfilesFolder + QLatin1Char('/') + digest);
}

void CommunicationsFrame::sweepProfiles()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty())
        return;
    const QString current = processProfileFolder();
    QDir root(QDir(base).filePath(kProfilesFolder));
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = root.filePath(name);
        if (path != current && !profilesInUse().contains(path))
            QDir(path).removeRecursively();
    }
}

bool CommunicationsFrame::shown() const
{
    return m_opened && !m_disposed;
}

bool CommunicationsFrame::permitsCurrentUrl() const
{
    return m_view && CommunicationsNavigationPolicy::permits(m_view->url(), m_channel, m_origin);
}

bool CommunicationsFrame::gate(const WebViewCall &call) const
{
    return !m_closed && shown() && call.mainFrame
           && CommunicationsNavigationPolicy::trustedOrigin(call.origin, m_origin)
           && CommunicationsNavigationPolicy::permitsCallback(call.documentUrl, m_channel, m_origin);
}

void CommunicationsFrame::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_opened)
        open();
}

void CommunicationsFrame::open()
{
    m_opened = true;
    m_watchdog = Platform::clock().createTimer([this] { fail(); });
    m_watchdog->start(std::chrono::milliseconds(kWatchdogMs));
    prepare();
}

void CommunicationsFrame::prepare()
{
    WebViewProvider *provider = nullptr;
    try {
        provider = &Platform::webView();
        if (!provider->isAvailable())
            provider = nullptr;
    } catch (const std::exception &) {
        provider = nullptr;
    }
    if (!provider) {
        fail();
        return;
    }
    try {
        if (m_profilePath.isEmpty() || !QDir().mkpath(m_profilePath))
            throw StateException(QStringLiteral("Profilo non disponibile"));
        m_view = provider->createWebView(WebViewProfile{m_profilePath});
        profilesInUse()[m_profilePath] += 1;
    } catch (const StateException &error) {
        fail(error.message());
        return;
    } catch (const std::exception &) {
        fail();
        return;
    }
    if (m_closed) {
        dispose();
        return;
    }
    m_ready = true;
    rebuild();
    created();
}

void CommunicationsFrame::created()
{
    if (m_bridge)
        m_bridge->setSender([this, self = QPointer<CommunicationsFrame>(this)](QJsonObject envelope) -> QCoro::Task<> {
            if (!self)
                return dropEnvelope();
            return deliver(std::move(envelope));
        });

    WebView::Callbacks callbacks;
    callbacks.loadStarted = [this](const QUrl &url) {
        if (url.toString() != QLatin1String("about:blank") && !CommunicationsNavigationPolicy::permits(url, m_channel, m_origin))
            fail();
    };
    callbacks.loadFinished = [this](const QUrl &url, bool ok) {
        if (m_closed)
            return;
        if (!ok) {
            fail();
            return;
        }
        if (!CommunicationsNavigationPolicy::permits(url, m_channel, m_origin))
            return;
        const auto self = m_scope.self(this);
        m_view->runJavaScript(
            QStringLiteral("window.morvaneNativeReady = true; window.dispatchEvent(new Event('morvane.nativeReady')); "),
            [self](bool ran) {
                if (self && !ran)
                    self->fail();
            });
    };
    callbacks.navigation = [this](const WebViewNavigation &navigation) {
        return !m_closed && navigation.mainFrame && !navigation.redirect
               && CommunicationsNavigationPolicy::permits(navigation.url, m_channel, m_origin);
    };
    callbacks.loadError = [this](const QUrl &, bool mainFrame) {
        if (mainFrame)
            fail();
    };
    callbacks.certificateError = [](const QUrl &) {};
    callbacks.windowRequested = [](const QUrl &) {};
    callbacks.permission = [this](const WebViewPermissionRequest &request, std::function<void(bool)> answer) {
        onPermission(request, std::move(answer));
    };
    m_view->setCallbacks(std::move(callbacks));

    m_view->addJavaScriptHandler(QStringLiteral("morvaneChat"),
                                 [this](const WebViewCall &call, WebView::Answer answer) { onChat(call, std::move(answer)); });
    m_view->addJavaScriptHandler(QStringLiteral("morvaneAuthorize"), [this](const WebViewCall &call, WebView::Answer answer) {
        onAuthorize(call, std::move(answer));
    });
    m_view->addJavaScriptHandler(QStringLiteral("morvaneFiles"), [this](const WebViewCall &call, WebView::Answer answer) {
        onFiles(call, std::move(answer));
    });
    if (!m_closed)
        m_view->load(m_url);
}

void CommunicationsFrame::rebuild()
{
    m_progress->setVisible(!m_failureText && !m_ready);
    m_failureLabel->setVisible(m_failureText.has_value());
    if (m_failureText)
        m_failureLabel->setText(*m_failureText); // Italian in every language, as the chat's own texts
    if (m_view && m_view->widget()) {
        QWidget *view = m_view->widget();
        if (view->parentWidget() != this && !m_failureText) {
            view->setParent(this);
            static_cast<QVBoxLayout *>(layout())->addWidget(view, 1);
        }
        view->setVisible(!m_failureText && m_ready);
    }
}

QCoro::Task<> CommunicationsFrame::deliver(QJsonObject envelope)
{
    if (m_closed || !shown() || !permitsCurrentUrl())
        co_return;
    envelope.insert(QStringLiteral("channel"), m_channel);
    const QString script = QStringLiteral("window.dispatchEvent(new CustomEvent(\"morvane.search\", {detail: ")
                           + QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact))
                           + QStringLiteral("}));");
    auto run = std::make_shared<ScriptRun>();
    m_view->runJavaScript(script, [run](bool ok) {
        run->done = true;
        run->ok = ok;
        if (const std::coroutine_handle<> waiter = std::exchange(run->waiter, {}))
            waiter.resume();
    });
    ScriptAwaiter ran(run);
    if (!co_await ran)
        throw StateException(QStringLiteral("Comando non consegnato alla chat."));
}

void CommunicationsFrame::onChat(const WebViewCall &call, WebView::Answer answer)
{
    if (gate(call) && permitsCurrentUrl() && call.arguments.size() == 1 && call.arguments.at(0).isObject()) {
        const QJsonObject message = call.arguments.at(0).toObject();
        if (ChatFrameMessage::onChannel(message, m_channel) && m_bridge)
            m_bridge->receive(message);
    }
    answer(std::nullopt);
}

QCoro::Task<> CommunicationsFrame::onAuthorize(WebViewCall call, WebView::Answer answer)
{
    if (!gate(call) || m_authorizing || call.arguments.size() != 1) {
        answer(std::nullopt);
        co_return;
    }
    m_authorizing = true;
    const auto self = m_scope.self(this);
    std::optional<QJsonObject> reply;
    try {
        const QStringList participants = CommunicationsNavigationPolicy::participants(call.arguments.at(0), m_channel);
        if (permitsCurrentUrl() && !m_closed && shown()) {
            auto race = std::make_shared<GrantRace>();
            race->timer = Platform::clock().createTimer([weak = std::weak_ptr<GrantRace>(race)] {
                settleGrant(weak.lock(), {},
                            std::make_exception_ptr(NetworkException(true, QStringLiteral("No chat grant within 60 s"))));
            });
            race->timer->start(std::chrono::milliseconds(kAuthorizeTimeoutMs));
            runGrant(m_authorize, participants, race);
            GrantAwaiter granted(race);
            const QJsonObject grant = co_await granted;
            if (self && !m_closed && shown() && permitsCurrentUrl()) {
                m_watchdog.reset();
                reply = QJsonObject{{QStringLiteral("type"), QStringLiteral("morvane.grant")},
                                    {QStringLiteral("channel"), m_channel},
                                    {QStringLiteral("grant"), grant}};
            }
        }
    } catch (...) {
        if (self)
            fail();
    }
    if (self)
        m_authorizing = false;
    answer(reply);
}

QCoro::Task<> CommunicationsFrame::onFiles(WebViewCall call, WebView::Answer answer)
{
    if (!gate(call) || call.arguments.size() != 1 || !call.arguments.at(0).isObject()
        || !ChatFrameMessage::onChannel(call.arguments.at(0).toObject(), m_channel)) {
        answer(failureAnswer());
        co_return;
    }
    const QJsonObject request = call.arguments.at(0).toObject();
    const auto self = m_scope.self(this);
    QJsonObject reply = failureAnswer();
    try {
        if (!permitsCurrentUrl() || m_closed || !shown())
            throw StateException(QStringLiteral("Frame"));
        if (ChatFrameMessage::asksToPrint(request)) {
            const ChatPrintout printout =
                ChatPrintout::fromMap(request, ChatPrintLimits{kMaxPrintTitle, kMaxPrintLines, kMaxPrintCharacters});
            SectionPrintService printer;
            auto printing = printer.printList(QStringLiteral("Morvane"), printout.title, std::nullopt, printout.lines);
            co_await std::move(printing);
            reply = QJsonObject{{QStringLiteral("printed"), true}};
        } else {
            auto handling = m_files->handle(request);
            QJsonObject result = co_await std::move(handling);
            if (self && !m_closed && shown() && permitsCurrentUrl())
                reply = result;
        }
    } catch (...) {
    }
    answer(reply);
}

QCoro::Task<> CommunicationsFrame::onPermission(WebViewPermissionRequest request, std::function<void(bool)> answer)
{
    if (m_closed || !shown() || m_prompting || !CommunicationsNavigationPolicy::trustedOrigin(request.origin, m_origin)
        || request.resources != QStringList{QStringLiteral("microphone")}) {
        answer(false);
        co_return;
    }
    m_prompting = true;
    const auto self = m_scope.self(this);
    bool grant = false;
    try {
        if (permitsCurrentUrl() && !m_closed && shown()) {
            ConfirmQuestion question;
            question.objectName = QStringLiteral("chatMicrophoneDialog");
            question.title = QStringLiteral("Registra un vocale");
            question.text = QStringLiteral("Consenti alla chat Morvane di usare il microfono per registrare il messaggio?");
            question.cancelLabel = QStringLiteral("Annulla");
            question.actionLabel = QStringLiteral("Consenti");
            auto asking = askToConfirm(window(), question);
            const bool yes = co_await std::move(asking);
            grant = yes && self && !m_closed && shown() && permitsCurrentUrl();
        }
    } catch (...) {
        grant = false;
    }
    if (self)
        m_prompting = false;
    answer(grant);
}

QCoro::Task<std::optional<CommunicationPickedFile>> CommunicationsFrame::pickFile()
{
    const auto self = m_scope.self(this);
    const QStringList extensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp"),
                                 QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("ogg"), QStringLiteral("wav"),
                                 QStringLiteral("mp4"), QStringLiteral("webm"), QStringLiteral("mov"), QStringLiteral("pdf"),
                                 QStringLiteral("txt"), QStringLiteral("docx"), QStringLiteral("xlsx"), QStringLiteral("pptx")};
    const QString title = QStringLiteral("Allega alla conversazione");
    auto choosing = Platform::fileSelector().openFile(title, extensions);
    const std::optional<QString> path = co_await std::move(choosing);
    if (!path || !self || m_closed || !shown())
        co_return std::nullopt;
    const QFileInfo info(*path);
    const QString type = CommunicationAttachmentPolicy::mimeForFileName(info.fileName());
    const qint64 size = info.size();
    CommunicationAttachmentPolicy::validate(size, 0, type);

    QByteArray buffer(size, '\0');
    char block[65536];
    try {
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            throw StateException(QStringLiteral("Lettura interrotta"));
        qint64 position = 0;
        for (;;) {
            const qint64 got = file.read(block, sizeof block);
            if (got < 0 || !self || m_closed || position + got > size)
                throw StateException(QStringLiteral("Lettura interrotta"));
            if (got == 0)
                break;
            std::memcpy(buffer.data() + position, block, static_cast<size_t>(got));
            position += got;
        }
        if (position < size)
            throw StateException(QStringLiteral("File cambiato durante la lettura"));
    } catch (...) {
        OPENSSL_cleanse(block, sizeof block);
        CommunicationsFileTransfer::zero(buffer);
        throw;
    }
    OPENSSL_cleanse(block, sizeof block);
    co_return CommunicationPickedFile{info.fileName(), buffer};
}

QCoro::Task<bool> CommunicationsFrame::saveFile(QString name, QByteArray bytes)
{
    CommunicationAttachmentPolicy::mimeForFileName(name);
    const QString title = QStringLiteral("Salva file della chat");
    auto saving = Platform::fileSelector().saveFile(title, name, bytes);
    const std::optional<QString> path = co_await std::move(saving);
    co_return path.has_value();
}

void CommunicationsFrame::fail(std::optional<QString> text)
{
    if (m_closed)
        return;
    if (m_bridge)
        m_bridge->receive(QJsonObject{{QStringLiteral("type"), QStringLiteral("morvane.failure")}});
    m_closed = true;
    m_files->dispose();
    m_watchdog.reset();
    if (shown()) {
        m_failureText = text.value_or(defaultFailureText());
        rebuild();
    }
}

void CommunicationsFrame::dispose()
{
    if (m_disposed)
        return;
    m_closed = true;
    m_disposed = true;
    m_files->dispose();
    m_watchdog.reset();
    if (m_view) {
        m_view->removeJavaScriptHandler(QStringLiteral("morvaneAuthorize"));
        m_view->removeJavaScriptHandler(QStringLiteral("morvaneFiles"));
        m_view->removeJavaScriptHandler(QStringLiteral("morvaneChat"));
        m_view.reset();
        if (int &count = profilesInUse()[m_profilePath]; --count <= 0) {
            profilesInUse().remove(m_profilePath);
            sweepProfiles();
            // The engine may still write to the folder while its profile closes: sweep once more after.
            QTimer::singleShot(kLateSweepMs, qApp, &CommunicationsFrame::sweepProfiles);
        }
    }
}
