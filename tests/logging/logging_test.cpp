#include "backend_client/backend_exception.h"
#include "backend_client/log.h"
#include "backend_client/postgrest_builder.h"
#include "runner/test_entry.h"
#include "services/company/audit_service.h"
#include "support/await.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"
#include "utils/shown_failure.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QTest>

#include <memory>
#include <optional>
#include <stdexcept>

namespace {

struct LoggedMessage
{
    QString category;
    QtMsgType type;
    QString text;
};

QList<LoggedMessage> s_logged;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    s_logged.append({QString::fromUtf8(context.category), type, text});
}

// Keeps what the application logs while it lives.
class LogRecorder final
{
public:
    LogRecorder()
    {
        s_logged.clear();
        m_previous = qInstallMessageHandler(recordMessage);
    }
    ~LogRecorder() { qInstallMessageHandler(m_previous); }
    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;

    QList<LoggedMessage> in(const QString &category) const
    {
        QList<LoggedMessage> found;
        for (const LoggedMessage &message : s_logged) {
            if (message.category == category)
                found.append(message);
        }
        return found;
    }

private:
    QtMessageHandler m_previous = nullptr;
};

template <typename Exception>
std::optional<Exception> failureOf(QCoro::Task<QJsonValue> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const Exception &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

// What the application writes to its log when it swallows a failure, and what it keeps out of it.
class LoggingTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;

private slots:
    void initTestCase() { m_backend = std::make_unique<TestBackend>(); }

    // The audit entry is best effort: the operation goes on, the refusal goes to the audit category,
    // without the member's token or password.
    void refusedAuditEntry_warnsWithoutSecrets()
    {
        TestCompany own = m_backend->createCompany();
        const TestCompany other = m_backend->createCompany();
        const TestMember &member = own.owner;
        const QString accessToken = member.client->currentSession()->accessToken;
        QVERIFY(!accessToken.isEmpty());
        AuditService audit(*member.client);

        LogRecorder recorder;
        awaitTask(audit.log(own.id, QStringLiteral("session"), QStringLiteral("auth.login")));
        QVERIFY2(recorder.in(QStringLiteral("morvane.audit")).isEmpty(), "an entry written logs nothing");

        awaitTask(audit.log(other.id, QStringLiteral("session"), QStringLiteral("auth.login")));
        QCOMPARE(m_backend->sql(QStringLiteral("select 1 from public.audit_events where company_id = $1::uuid"),
                                {other.id})
                     .size(),
                 0);
        const QList<LoggedMessage> logged = recorder.in(QStringLiteral("morvane.audit"));
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged.first().type, QtWarningMsg);
        const QString &text = logged.first().text;
        QVERIFY2(text.contains(QStringLiteral("auth.login")) && text.contains(QStringLiteral("PostgrestException")),
                 qPrintable(text));
        QVERIFY2(!text.contains(accessToken), qPrintable(text));
        QVERIFY2(!text.contains(member.user.password), qPrintable(text));
    }

    // A refused sign-in names the refusal, never the password that was tried.
    void refusedSignIn_logTextHoldsNoPassword()
    {
        const TestUser user = m_backend->createUser();
        const QString wrongPassword = QStringLiteral("Tentativo-%1-segreto").arg(TestBackend::uniqueName("pw"));
        std::unique_ptr<BackendClient> client = m_backend->newClient();
        std::optional<AuthException> failure;
        try {
            awaitTask(client->signInWithPassword(user.email, wrongPassword));
        } catch (const AuthException &error) {
            failure = error;
        }
        QVERIFY(failure);
        const QString text = logText(*failure);
        QVERIFY2(text.startsWith(QStringLiteral("AuthException(")) && text.contains(QStringLiteral("statusCode: 4")),
                 qPrintable(text));
        QVERIFY2(!text.contains(wrongPassword) && !text.contains(user.password), qPrintable(text));
    }

    // A REST message can quote the request's own values; the log keeps what failed, not the value.
    void refusedFilter_logTextDropsTheValue()
    {
        const TestCompany company = m_backend->createCompany();
        const QString marker = TestBackend::uniqueName(QStringLiteral("riservato"));
        const std::optional<PostgrestException> failure = failureOf<PostgrestException>(
            company.owner.client->from(QStringLiteral("audit_events")).select().eq(QStringLiteral("id"), marker).execute());
        QVERIFY(failure);
        QVERIFY2(failure->message().contains(marker), failure->what());
        const QString text = logText(*failure);
        QVERIFY2(text.contains(QStringLiteral("uuid")) && text.contains(QStringLiteral("code: 22P02")), qPrintable(text));
        QVERIFY2(!text.contains(marker), qPrintable(text));
    }

    void logText_takesTokensOut_data()
    {
        const QString token = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ4In0.c2lnbmF0dXJh");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("recovery link") << "Collegamento non valido: morvane://auth/recovery?type=recovery&token_hash=abc123"
                                       << "Collegamento non valido: morvane://auth/recovery";
        QTest::newRow("filter and fragment") << "No answer from https://srv.example/rest/v1/customers?name=eq.Rossi#top now"
                                             << "No answer from https://srv.example/rest/v1/customers now";
        QTest::newRow("credentials in URL") << "Error opening https://user:pass@srv.example/x"
                                            << "Error opening https://srv.example/x";
        QTest::newRow("bare JWT") << "Bad key " + token << "Bad key <token>";
        QTest::newRow("bearer header") << "Sent Authorization: Bearer opaque-refresh-value"
                                       << "Sent Authorization: Bearer <token>";
        QTest::newRow("plain text stays") << "Cliente non trovato." << "Cliente non trovato.";
    }

    void logText_takesTokensOut()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(logText(AppException(message)), expected);
        QCOMPARE(logText(NetworkException(false, message)), "NetworkException(message: " + expected + ", code: network)");
    }

    // A log names our own failures in words: "Exception: " is how a page shows them, and in a
    // log it reads as a crash.
    void logText_namesOwnFailuresInWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << logText(AppException(QStringLiteral("Manifest HTTP 500."))) << "Manifest HTTP 500.";
        QTest::newRow("format") << logText(FormatException(QStringLiteral("Manifest aggiornamenti non valido.")))
                                << "unreadable data: Manifest aggiornamenti non valido.";
        QTest::newRow("state") << logText(StateException(QStringLiteral("Risposta inattesa.")))
                               << "Bad state: Risposta inattesa.";
        QTest::newRow("shown") << logText(ShownFailure(QStringLiteral("Errore del server."))) << "Errore del server.";
    }

    void logText_namesOwnFailuresInWords()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
        QVERIFY(!text.contains(QLatin1String("Exception: ")));
    }
};

MORVANE_TEST_MAIN(LoggingTest)
#include "logging_test.moc"
