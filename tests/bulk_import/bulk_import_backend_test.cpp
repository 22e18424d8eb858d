/*
 * Runs DocumentService and the bulk_import retry helper against a test backend and checks the
 * outcome by reading the documents and storage tables with SQL. The retry tests put a gateway
 * between client and backend; it counts uploads, refuses the first ones or holds an answer back,
 * while a FakeClock stands in for long waits. Such a test starts the upload as a coroutine, lets
 * the event loop run until the expected request was seen, and only then moves the clock. The clock
 * lives on the test's stack, so the test takes it out of Platform again at its end.
 */
#include "backend_client/backend_client.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "services/documents/bulk_document_import.h"
#include "services/documents/document_service.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/forwarding_gateway.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"
#include "utils/uuid_v4.h"

#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The MIME type is asked for by name alone, so the bytes can stay the same whatever name a test
// picks.
PendingDocumentFile pdf(const QString &name)
{
    return {name, QByteArray("%PDF-1.4 prova\n"), DocumentService::mimeTypeForFile(name), QStringLiteral("bulk_upload"),
            std::nullopt, std::nullopt};
}

// Fails the first `failures` cloud file uploads with a server error; logs every request.
class FlakyGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;
    // Refusals still to give. A test sets it before the upload starts and intercept() counts it
    // down; at 0 the uploads pass.
    int failures = 0;
    int refused = 0; // each refusal names its number
    QList<QByteArray> log;

    // Counts upload tries, refused ones included, because intercept() logs a request before it
    // decides on it. The insert of the document row goes to /rest/v1/ and is not counted.
    int uploads() const
    {
        return int(std::count_if(log.begin(), log.end(), [](const QByteArray &entry) {
            return entry.startsWith("POST /storage/v1/object/");
        }));
    }

protected:
    // With failures = 2 the first two storage POSTs get a 400 answer, numbered 1 and 2; the third
    // gets nullopt, which lets the request go on to the backend.
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        log.append(method + ' ' + target);
        if (method == "POST" && target.startsWith("/storage/v1/object/") && failures > 0) {
            --failures;
            ++refused;
            Answer answer;
            answer.status = 400;
            answer.contentType = "application/json";
            // The number is part of the message, so a test can tell which refusal ended up in the
            // error text.
            answer.body = QByteArray(R"({"statusCode":"400","error":"refused","message":"Rifiuto numero )")
                          + QByteArray::number(refused) + "\"}";
            return answer;
        }
        return std::nullopt;
    }
};

// Shared between the test and collectOutcome(), so the coroutine still has a valid object to write
// to if a failed check makes the test return early.
struct UploadOutcome
{
    // Set last, after stored or error, so a test that sees it true can read both.
    bool done = false;
    std::optional<AppDocument> stored;
    QString error;
};

// Turns the task's result or exception into fields that a test can poll while it moves the clock
// itself; awaiting the task in one go would leave no point at which to do so. Both parameters are
// taken by value because the coroutine goes on after the call has returned.
QCoro::Task<> collectOutcome(QCoro::Task<AppDocument> task, std::shared_ptr<UploadOutcome> outcome)
{
    try {
        AppDocument document = co_await std::move(task);
        outcome->stored.emplace(std::move(document));
    } catch (const std::exception &error) {
        outcome->error = bulk_import::failureText(error);
    }
    outcome->done = true;
}

} // namespace

// Bulk storing against the local backend: the file-name matcher's read, the quick path and the
// retried uploads of the import run on a fake clock.
class BulkImportBackendTest : public QObject
{
    Q_OBJECT

private:
    // One backend serves all the tests. Each test creates a company of its own, and documents()
    // and objects() filter by it, so rows left by one test do not change the counts of another.
    std::unique_ptr<TestBackend> m_backend;
    FakePreferences m_preferences;

    // Inserts by SQL, past the service under test, and returns the row's id. An empty vat is
    // stored as null; an empty id lets the database make one, while a given id fixes where the
    // customer sorts.
    QString addCustomer(const QString &companyId, const QString &companyName, const QString &vat = {},
                        bool active = true, const QString &id = {})
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.customers (id, company_id, customer_type, company_name, vat_number, active)"
                                 " values (coalesce(nullif($5, '')::uuid, gen_random_uuid()), $1::uuid, 'company',"
                                 " $2, nullif($3, ''), $4::boolean) returning id::text as id"),
                  {companyId, companyName, vat, active ? QStringLiteral("true") : QStringLiteral("false"), id})
            .first()
            .value("id")
            .toString();
    }

    // The id breaks ties between rows created at the same time, so the order is fixed.
    QList<QJsonObject> documents(const QString &companyId)
    {
        return m_backend->sql(QStringLiteral("select id::text, title, category, description, customer_id::text,"
                                             " document_area, storage_path from public.documents"
                                             " where company_id = $1::uuid order by created_at, id"),
                              {companyId});
    }

    // Counts stored files by the path prefix, the company's id and a slash. This also finds a file
    // stored twice for a single row, which documents() cannot show.
    int objects(const QString &companyId)
    {
        return m_backend
            ->sql(QStringLiteral("select count(*)::text as n from storage.objects where name like $1 || '/%'"), {companyId})
            .first()
            .value("n")
            .toString()
            .toInt();
    }

    // A member's client through the gateway, on the fake clock.
    std::unique_ptr<BackendClient> throughGateway(const TestMember &member, const QUrl &url, Clock &clock)
    {
        // The options keep a plain pointer to the clock, so the clock must outlive the client: the
        // tests declare it first. Automatic refresh is off so that a jump of the clock does not
        // start token requests of the client's own.
        AuthOptions options;
        options.autoRefresh = false;
        options.clock = &clock;
        auto client = std::make_unique<BackendClient>(url, m_backend->anonKey(), options);
        m_backend->signIn(*client, member.user.email, member.user.password);
        return client;
    }

    // Lets answers on their way reach the client before the clock moves.
    static void settle() { QTest::qWait(500); }

    // The label comes back in the stored description, as "Importazione massiva • Cliente/a.pdf"
    // for the name a.pdf, and the category is stored as given here.
    ImportCandidate candidate(const QString &customerId, const QString &name)
    {
        ImportCandidate c;
        c.file = pdf(name);
        c.sourceLabel = QStringLiteral("Cliente/") + name;
        c.customerId = customerId;
        c.category = QStringLiteral("contratto");
        return c;
    }

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<TestBackend>();
        Platform::setPreferences(&m_preferences);
    }

    void cleanupTestCase()
    {
        Platform::setPreferences(nullptr);
        // A retry test that stops at a failed check does not reach its own setClock(nullptr), so
        // the clock is cleared here as well.
        Platform::setClock(nullptr);
    }

    // Every page of customers is read in a stable order: a customer that sorts after the first
    // thousand is still found; inactive customers take no part.
    void matcherReadsEveryCustomer()
    {
        const TestCompany company = m_backend->createCompany();
        m_backend->sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name)"
                                      " select $1::uuid, 'company', 'Riempitivo ' || n from generate_series(1, 1000) n"),
                       {company.id});
        // After every filler in id order: read only on the second page.
        const QString late = addCustomer(company.id, QStringLiteral("Zanzibar Impianti"), {}, true,
                                         QStringLiteral("ffffffff") + newUuidV4().mid(8));
        // Same name as the late customer, but inactive. If it took part, the file name would fit
        // two customers and the first match could not be pinned to `late`.
        addCustomer(company.id, QStringLiteral("Zanzibar Impianti"), {}, false);
        // The file name below has the number with a lower case "it" and does not hold "Alfa", so
        // only the VAT number, compared without regard to case, can lead to this customer.
        const QString byVat = addCustomer(company.id, QStringLiteral("Alfa"), QStringLiteral("IT 0987654321"));

        DocumentService service(*company.owner.client);
        const QList<BulkDocumentMatch> matches = awaitTask(service.matchFilesToCustomers(
            company.id, {pdf(QStringLiteral("Contratto Zanzibar Impianti.pdf")), pdf(QStringLiteral("fattura it 0987654321.pdf")),
                         pdf(QStringLiteral("Sconosciuto.pdf"))}));
        // There is one result per file, in the order given; a file without a match keeps its
        // entry, with an empty customer.
        QCOMPARE(matches.size(), 3);
        QCOMPARE(matches.at(0).customerId, std::optional<QString>(late));
        QCOMPARE(matches.at(1).customerId, std::optional<QString>(byVat));
        QVERIFY(!matches.at(2).customerId);
        QCOMPARE(matches.at(2).file.fileName, QStringLiteral("Sconosciuto.pdf"));
    }

    // Matched files are stored as customer documents with the quick path's title; unmatched
    // files are only counted; a failure tells how many were stored before it.
    void quickPathStoresMatchedFiles()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customerId = addCustomer(company.id, QStringLiteral("Beta Srl"));
        DocumentService service(*company.owner.client);
        const BulkDocumentImportResult result = awaitTask(service.importMatchedDocuments(
            company.id, {{pdf(QStringLiteral("nessuno.pdf")), std::nullopt},
                         {pdf(QStringLiteral("_-_.pdf")), customerId},
                         {pdf(QStringLiteral("Verbale__collaudo-finale.pdf")), customerId}}));
        QCOMPARE(result.imported, 2);
        QCOMPARE(result.unmatched, 1);
        const QList<QJsonObject> rows = documents(company.id);
        QCOMPARE(rows.size(), 2);
        QStringList titles;
        for (const QJsonObject &row : rows) {
            titles.append(row.value("title").toString());
            QCOMPARE(row.value("customer_id").toString(), customerId);
            QCOMPARE(row.value("category").toString(), QStringLiteral("altro"));
            QCOMPARE(row.value("document_area").toString(), QStringLiteral("customer"));
            QCOMPARE(row.value("description").toString(), QStringLiteral("Importazione massiva automatica"));
        }
        // Sorted so that the check does not rest on the order of storing; "V" comes before "_" in
        // the character order.
        titles.sort();
        // Separators become single spaces and the extension goes: "Verbale__collaudo-finale.pdf"
        // gives "Verbale collaudo finale". For "_-_.pdf" nothing would be left, so the whole file
        // name serves as the title.
        QCOMPARE(titles, (QStringList{QStringLiteral("Verbale collaudo finale"), QStringLiteral("_-_.pdf")}));

        // A customer that does not exist: the row is refused after one file was stored.
        try {
            awaitTask(service.importMatchedDocuments(
                company.id, {{pdf(QStringLiteral("uno.pdf")), customerId},
                             {pdf(QStringLiteral("due.pdf")), QStringLiteral("00000000-0000-4000-8000-00000000dead")}}));
            QFAIL("the second file was stored");
        } catch (const BulkImportException &error) {
            QCOMPARE(error.importedBefore(), 1);
            QVERIFY(!error.message().isEmpty());
        }
        // The failure does not undo what came before it: two rows of the first import and uno.pdf
        // make three.
        QCOMPARE(documents(company.id).size(), 3);
    }

    // Failed tries are repeated after 2 s and then 4 s on the clock; the third success stores
    // the file once, with the run's title and description.
    void retriesAfterTwoAndFourSeconds()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customerId = addCustomer(company.id, QStringLiteral("Gamma"));
        FakeClock clock(QDateTime::currentDateTimeUtc());
        // uploadCandidateWithRetry() is given no clock, so the fake one is put into Platform
        // before the upload starts; the client gets the same one through throughGateway().
        Platform::setClock(&clock);
        FlakyGateway gateway(m_backend->url());
        gateway.failures = 2;
        const auto client = throughGateway(company.owner, gateway.url(), clock);
        DocumentService service(*client);

        auto outcome = std::make_shared<UploadOutcome>();
        // A QCoro task starts at once and runs to its first suspension; from here on the upload
        // moves forward whenever the event loop runs.
        auto running =
            collectOutcome(bulk_import::uploadCandidateWithRetry(
                               service, company.id, candidate(customerId, QStringLiteral("Contratto_2024.pdf"))),
                           outcome);
        QTRY_COMPARE(gateway.uploads(), 1);
        settle(); // the failure reaches the client, which starts its wait
        // One millisecond short of the 2 s wait there must be no second upload; the single
        // millisecond below then makes it due. Together the two steps pin the wait from both
        // sides.
        clock.advance(1999ms);
        QTest::qWait(100);
        QCOMPARE(gateway.uploads(), 1);
        clock.advance(1ms);
        QTRY_COMPARE(gateway.uploads(), 2);
        settle();
        // This wait counts from the second failure, which is why settle() comes first: if the
        // clock moved before the failure arrived, the wait would start later and 4000 ms in all
        // would not reach its end.
        clock.advance(3999ms);
        QTest::qWait(100);
        QCOMPARE(gateway.uploads(), 2);
        clock.advance(1ms);
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->error, QString());
        // Two refused uploads and the one that was stored.
        QCOMPARE(gateway.uploads(), 3);

        const QList<QJsonObject> rows = documents(company.id);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value("id").toString(), outcome->stored->id());
        QCOMPARE(rows.first().value("title").toString(), QStringLiteral("Contratto 2024"));
        QCOMPARE(rows.first().value("category").toString(), QStringLiteral("contratto"));
        QCOMPARE(rows.first().value("description").toString(),
                 QStringLiteral("Importazione massiva • Cliente/Contratto_2024.pdf"));
        QCOMPARE(objects(company.id), 1);
        Platform::setClock(nullptr);
    }

    // With all three tries refused, the error names the number of tries and carries the last
    // refusal's message. The waits are passed in whole steps here, as their exact length is
    // checked in retriesAfterTwoAndFourSeconds().
    void threeFailuresGiveTheLastError()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customerId = addCustomer(company.id, QStringLiteral("Delta"));
        FakeClock clock(QDateTime::currentDateTimeUtc());
        Platform::setClock(&clock);
        FlakyGateway gateway(m_backend->url());
        gateway.failures = 3;
        const auto client = throughGateway(company.owner, gateway.url(), clock);
        DocumentService service(*client);

        auto outcome = std::make_shared<UploadOutcome>();
        auto running = collectOutcome(
            bulk_import::uploadCandidateWithRetry(service, company.id, candidate(customerId, QStringLiteral("a.pdf"))),
            outcome);
        // Two rounds for three tries: no wait follows the last refusal. Settling comes before each
        // step so that the wait has begun when the clock moves.
        for (const auto wait : {2000ms, 4000ms}) {
            settle();
            clock.advance(wait);
        }
        QTRY_VERIFY(outcome->done);
        QCOMPARE(gateway.uploads(), 3);
        QVERIFY2(outcome->error.startsWith(QStringLiteral("Upload fallito dopo 3 tentativi: ")), qPrintable(outcome->error));
        // The last try's error, not an earlier one.
        QVERIFY2(outcome->error.contains(QStringLiteral("Rifiuto numero 3")), qPrintable(outcome->error));
        QVERIFY(documents(company.id).isEmpty());
        Platform::setClock(nullptr);
    }

    // A try whose answer never comes is aborted at 90 s; the next try finds the row the backend
    // did write and counts it as stored; the late answer changes nothing.
    void lostAnswerIsAbortedAndNeverStoredTwice()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customerId = addCustomer(company.id, QStringLiteral("Epsilon"));
        FakeClock clock(QDateTime::currentDateTimeUtc());
        Platform::setClock(&clock);
        FlakyGateway gateway(m_backend->url());
        // Holds the answer, not the request: the backend has already stored the file and written
        // the row while the client still waits to hear of it.
        gateway.holdUntilReleased("POST", "/rest/v1/documents");
        const auto client = throughGateway(company.owner, gateway.url(), clock);
        DocumentService service(*client);

        auto outcome = std::make_shared<UploadOutcome>();
        auto running = collectOutcome(
            bulk_import::uploadCandidateWithRetry(service, company.id, candidate(customerId, QStringLiteral("b.pdf"))),
            outcome);
        QTRY_COMPARE(gateway.heldCount(), 1);
        QCOMPARE(documents(company.id).size(), 1); // written, its answer held back
        // One millisecond before the 90 s limit the try must still be waiting, with no second
        // upload begun.
        clock.advance(89999ms);
        QTest::qWait(100);
        QVERIFY(!outcome->done);
        QCOMPARE(gateway.uploads(), 1);
        clock.advance(1ms); // the try's limit: its request is aborted
        settle();
        // The aborted try counts as a failed one, so the usual first wait of 2 s comes before the
        // next.
        clock.advance(2000ms);
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->error, QString());
        // The late answer is let go only after the second try has finished, and gets 200 ms to
        // arrive before the rows and objects are counted.
        gateway.release();
        QTest::qWait(200);

        const QList<QJsonObject> rows = documents(company.id);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value("id").toString(), outcome->stored->id());
        QCOMPARE(gateway.uploads(), 1); // the second try found the row: no second object
        QCOMPARE(objects(company.id), 1);
        Platform::setClock(nullptr);
    }
};

// The Q_OBJECT class is declared in a .cpp, so the output of moc has to be included after it.
MORVANE_TEST_GUILESS_MAIN(BulkImportBackendTest)
#include "bulk_import_backend_test.moc"
