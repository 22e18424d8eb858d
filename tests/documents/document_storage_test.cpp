/*
 * Runs document upload, download, listing and removal end to end through the client services and
 * compares what they return with the rows, stored objects and audit events left in a local test
 * backend. The backend and the preferences are shared by the whole class, and each test creates
 * its own companies so that counts per company stay exact. Which path a call takes depends on the
 * company's mode column, the backend preferences and the relay address in the environment, so a
 * test sets these before it calls a service. Answers the local backend does not give are played by
 * a gateway in front of it or by a scripted HTTP server. Deadlines run on a fake clock, which a
 * test may advance only once the request has reached the server.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "backend_client/deadline_http_client.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "services/documents/document_service.h"
#include "services/documents/hybrid_document_service.h"
#include "services/documents/native_document_service.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_file_selector.h"
#include "support/fake_preferences.h"
#include "support/forwarding_gateway.h"
#include "support/scripted_http_server.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"
#include "utils/uuid_v4.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTest>

#include <memory>

namespace {

// The literal is 28 bytes long with its newline, so ten copies make 280 bytes. Other tests derive
// near misses from it: 279 bytes with the last one chopped, 281 as a wrong declared size.
const QByteArray kStoredPdf = QByteArray("%PDF-1.4 documento di prova\n", 28).repeated(10);

// The default name holds spaces and parentheses on purpose, so that an upload also exercises the
// cleaning of names for the storage path.
PendingDocumentFile pdfFile(const QString &name = QStringLiteral("Fattura 2024 (copia).pdf"))
{
    // The MIME type is worked out from the name by the service's own function, and both it and the
    // "upload" source reappear in the audit metadata checked by the cloud test.
    return {name,         kStoredPdf,  DocumentService::mimeTypeForFile(name), QStringLiteral("upload"),
            std::nullopt, std::nullopt};
}

// Turns the outcome of a task into text, so that tests can compare user messages directly. The
// task's value is dropped and an empty string stands for success. A task is moved in, not copied,
// which is why a call started earlier is passed with std::move.
template <typename T> QString storageFailureOf(QCoro::Task<T> task)
{
    // Handlers are tried in order and the first match wins, so std::exception has to stay last or
    // it would catch the more specific types derived from it and their own message would be lost.
    try {
        awaitTask(std::move(task), 60000);
    } catch (const FormatException &error) {
        return error.text();
    } catch (const AppException &error) {
        return error.message();
    } catch (const std::exception &error) {
        return errorText(error);
    }
    return {};
}

// Plays a relay or an API that answers chosen requests itself: each (method, path prefix) takes
// its queued answers in order, then requests go on to the local backend. Every request is logged.
class ScriptedGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::Answer;
    using ForwardingGateway::ForwardingGateway;

    // Entries are searched in the order they were added, so with overlapping prefixes the earlier
    // one answers until its queue is empty and then the later one gets its turn.
    QList<std::tuple<QByteArray, QByteArray, QList<Answer>>> scripts;
    QList<QByteArray> log; // "METHOD target"

    // Queues one JSON answer. A call with the same method and exactly the same prefix extends the
    // existing queue, so two GETs added as "reserved" then "ready" are given out in that order to
    // the first and second read.
    void add(const QByteArray &method, const QByteArray &prefix, int status, const QByteArray &body)
    {
        Answer answer;
        answer.status = status;
        answer.contentType = "application/json";
        answer.body = body;
        for (auto &[m, p, answers] : scripts) {
            if (m == method && p == prefix) {
                answers.append(answer);
                return;
            }
        }
        scripts.append({method, prefix, {answer}});
    }

    // Counts logged requests whose text begins with the method and prefix, whether they were
    // answered here or passed on. A target with an id after the prefix counts too, so
    // "/hybrid/v1/reservations/" matches the state read of whichever document.
    int count(const QByteArray &method, const QByteArray &prefix) const
    {
        int n = 0;
        for (const QByteArray &entry : log)
            n += entry.startsWith(method + ' ' + prefix) ? 1 : 0;
        return n;
    }

protected:
    // The request is logged before an answer is looked for, so count also sees those that are
    // forwarded. Returning nullopt lets the request go on to the backend.
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        log.append(method + ' ' + target);
        // The binding must be a reference: takeFirst then drains the stored queue, and an answer
        // is used once. Over a copy, the first answer would be repeated for ever.
        for (auto &[m, p, answers] : scripts) {
            if (m == method && target.startsWith(p) && !answers.isEmpty())
                return answers.takeFirst();
        }
        return std::nullopt;
    }
};

} // namespace

// Storing, reading and removing documents against the local backend and its stand-ins for the
// relay and the company server; each test with its own company.
class DocumentStorageTest : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase and used by all tests, which is why the helpers below filter by
    // company, row id or path prefix instead of looking at whole tables.
    std::unique_ptr<TestBackend> m_backend;
    // Platform keeps only a pointer to this member, set in initTestCase and cleared in
    // cleanupTestCase.
    FakePreferences m_preferences;

    // Inserts a customer and returns its id. Empty names are stored as null through nullif, so an
    // empty companyName with the default firstName gives a customer with no name at all. The SQL
    // uses $3 before $2 because the column order differs from the argument order.
    QString insertCustomer(const QString &companyId, const QString &companyName, const QString &firstName = {})
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.customers (company_id, customer_type, first_name, company_name)"
                                 " values ($1::uuid, 'company', nullif($3, ''), nullif($2, '')) returning id::text as id"),
                  {companyId, companyName, firstName})
            .first()
            .value("id")
            .toString();
    }

    // Changes the company's existing row only; if that row has been deleted, the update matches
    // nothing and no error is raised. An empty mode is written as null.
    void setMode(const QString &companyId, const QString &mode)
    {
        m_backend->sql(QStringLiteral("update public.company_architecture_entitlements set active_mode = nullif($2, '')"
                                      " where company_id = $1::uuid"),
                       {companyId, mode});
    }

    QString addServer(const QString &companyId)
    {
        return m_backend
            ->sql(QStringLiteral("insert into relay.document_servers (company_id) values ($1::uuid) returning id::text as id"),
                  {companyId})
            .first()
            .value("id")
            .toString();
    }

    // Reads a document past the services, with numbers and booleans cast to text, so callers
    // compare with "true" or "280". With no such row it returns an empty object, whose values read
    // as empty strings and make those comparisons fail instead of crashing. The "fresh" column
    // uses the database's own clock, so a difference from the test machine's clock cannot disturb
    // it.
    QJsonObject row(const QString &id)
    {
        const QList<QJsonObject> rows = m_backend->sql(
            QStringLiteral("select storage_path, title, description, customer_id::text, file_name, file_size::text,"
                           " active::text, created_by::text, (updated_at > now() - interval '1 minute')::text as fresh"
                           " from public.documents where id = $1::uuid"),
            {id});
        return rows.isEmpty() ? QJsonObject() : rows.first();
    }

    // Counts bucket objects by the start of their name. A full storage path checks one file, while
    // a company's folder finds leftovers whose full path the test never learned because the upload
    // failed.
    int objects(const QString &prefix)
    {
        return m_backend
            ->sql(QStringLiteral("select count(*)::int as n from storage.objects where bucket_id = 'quillane-documents'"
                                 " and name like $1 || '%'"),
                  {prefix})
            .first()
            .value("n")
            .toInt();
    }

    int documents(const QString &companyId)
    {
        return m_backend
            ->sql(QStringLiteral("select count(*)::int as n from public.documents where company_id = $1::uuid"), {companyId})
            .first()
            .value("n")
            .toInt();
    }

    // Returns the company's document events oldest first, so a test can address them by position.
    // The metadata comes as text and has to be parsed unless it is compared as a literal string
    // such as "{}".
    QList<QJsonObject> audit(const QString &companyId)
    {
        return m_backend->sql(QStringLiteral("select event_type, entity_id, entity_label, metadata::text as metadata"
                                             " from public.audit_events where company_id = $1::uuid"
                                             " and entity_type = 'document' order by created_at, id"),
                              {companyId});
    }

    // Sets mode, address and key together, since the services read their target from preferences
    // and not from a constructor argument. The address may be the local backend, for real storage,
    // or a scripted server, for chosen answers. The setting stays until useCloud removes it.
    void useCompanyServer(const QUrl &url)
    {
        m_preferences.setString(QStringLiteral("morvane_backend_mode"), QStringLiteral("on_premise"));
        m_preferences.setString(QStringLiteral("morvane_backend_url"), url.toString());
        m_preferences.setString(QStringLiteral("morvane_backend_public_key"), m_backend->anonKey());
    }

    // Removes the keys instead of writing a cloud value, so tests start from preferences in which
    // no backend was ever chosen.
    void useCloud()
    {
        for (const char *key : {"morvane_backend_mode", "morvane_backend_url", "morvane_backend_public_key"})
            m_preferences.remove(QLatin1String(key));
    }

    // Signs the member in on a separate client, for tests that sign out or need requests to pass
    // through a gateway, and leaves the client held by the TestMember alone. The caller owns the
    // result and declares it before the service built on it, so the client is destroyed after the
    // service.
    std::unique_ptr<BackendClient> signedIn(const TestMember &member, const QUrl &url)
    {
        auto client = std::make_unique<BackendClient>(url, m_backend->anonKey());
        m_backend->signIn(*client, member.user.email, member.user.password);
        return client;
    }

private slots:
    // Qt Test calls this once before the first test; the preferences must be in place before a
    // service asks Platform for them.
    void initTestCase()
    {
        m_backend = std::make_unique<TestBackend>();
        Platform::setPreferences(&m_preferences);
    }

    // Qt Test calls this before each test function and again before each data row. It undoes what
    // the previous one left: a company-server preference, or a relay address that points at a
    // gateway destroyed with that test.
    void init()
    {
        useCloud();
        qputenv("MORVANE_RELAY_URL", m_backend->relayUrl().toString().toUtf8());
    }

    // The preferences are a member of this object, so Platform must let go of the pointer before
    // the object is destroyed.
    void cleanupTestCase() { Platform::setPreferences(nullptr); }

    // Cloud mode (no mode or "cloud"): the file goes to the bucket under the company's folder,
    // the row is written trimmed and active, and the audit names what was stored.
    void cloudUploadDownloadAndDelete_data()
    {
        QTest::addColumn<QString>("mode");
        // The empty mode reaches the column as null through setMode, so this row covers a company
        // whose mode was never chosen.
        QTest::newRow("null") << QString();
        QTest::newRow("cloud") << QStringLiteral("cloud");
    }

    // Follows one document through upload, saving to the device and deletion, and checks the
    // outcome in the database rather than through the service alone.
    void cloudUploadDownloadAndDelete()
    {
        QFETCH(QString, mode);
        TestCompany company = m_backend->createCompany();
        setMode(company.id, mode);
        DocumentService service(*company.owner.client);
        DocumentService::UploadOptions options;
        // A customer id of blanks must count as no customer: the row is expected to hold null, and
        // the same goes for the blank description passed below.
        options.customerId = QStringLiteral(" ");
        const AppDocument stored = awaitTask(service.uploadDocument(company.id, pdfFile(), QStringLiteral("  Verbale "),
                                                                    QStringLiteral("fattura"), QStringLiteral("   "),
                                                                    options));
        // The cloud path is company id, a uuid of its own, then the cleaned file name. In the name
        // a run of unsuitable characters becomes one underscore: in "Fattura 2024 (copia).pdf" the
        // space and "(" together give one, and ")" gives another, hence "Fattura_2024_copia_.pdf".
        const QStringList segments = stored.storagePath().split(u'/');
        QCOMPARE(segments.size(), 3);
        QCOMPARE(segments.at(0), company.id);
        // The middle uuid differs from the row's id here, unlike in the hybrid and company-server
        // paths, where the path carries the id itself.
        QVERIFY(isUuid(segments.at(1)) && segments.at(1) != stored.id());
        QCOMPARE(segments.at(2), QStringLiteral("Fattura_2024_copia_.pdf"));
        const QJsonObject stored_row = row(stored.id());
        QCOMPARE(stored_row.value("title").toString(), QStringLiteral("Verbale"));
        QVERIFY(stored_row.value("description").isNull());
        QVERIFY(stored_row.value("customer_id").isNull());
        QCOMPARE(stored_row.value("file_size").toString(), QString::number(kStoredPdf.size()));
        QCOMPARE(stored_row.value("active").toString(), QStringLiteral("true"));
        QCOMPARE(stored_row.value("created_by").toString(), company.owner.user.id);
        QCOMPARE(objects(stored.storagePath()), 1);

        // The fake selector answers the save dialog with a fixed path and records the title, the
        // suggested name and the bytes, so the download is checked through those records.
        FakeFileSelector selector;
        selector.saveAnswers = {QStringLiteral("/tmp/scelto.pdf")};
        Platform::setFileSelector(&selector);
        awaitTask(service.saveDocumentToDevice(stored));
        // Platform holds a pointer to a local variable. It is cleared before the checks, because a
        // failing QCOMPARE returns from the function at once and would leave the pointer to a
        // destroyed selector.
        Platform::setFileSelector(nullptr);
        QCOMPARE(selector.calls.first().title, QStringLiteral("Salva documento"));
        QCOMPARE(selector.calls.first().suggestedName, QStringLiteral("Fattura_2024_copia_.pdf"));
        QCOMPARE(selector.saved.first().bytes, kStoredPdf);
        // Deleting removes the object but keeps the row, which turns inactive and gets a new
        // updated_at.
        awaitTask(service.deleteDocument(stored));
        QCOMPARE(objects(stored.storagePath()), 0);
        QCOMPARE(row(stored.id()).value("active").toString(), QStringLiteral("false"));
        QCOMPARE(row(stored.id()).value("fresh").toString(), QStringLiteral("true"));

        // One event each for upload, download and deletion, in that order; the download event
        // comes from saving to the device.
        const QList<QJsonObject> events = audit(company.id);
        QCOMPARE(events.size(), 3);
        QCOMPARE(events.at(0).value("event_type").toString(), QStringLiteral("document.uploaded"));
        QCOMPARE(events.at(0).value("entity_label").toString(), QStringLiteral("Verbale"));
        const QJsonObject metadata = QJsonDocument::fromJson(events.at(0).value("metadata").toString().toUtf8()).object();
        // The whole object is compared, so an extra or missing key fails too. The "customer" area
        // was not set in the options above and is what an upload gets without one.
        QCOMPARE(metadata, (QJsonObject{{"category", "fattura"}, {"source_type", "upload"},
                                        {"mime_type", "application/pdf"}, {"document_area", "customer"}}));
        QCOMPARE(events.at(1).value("event_type").toString(), QStringLiteral("document.downloaded"));
        QCOMPARE(events.at(2).value("event_type").toString(), QStringLiteral("document.deleted"));
    }

    // A row the backend refuses (a customer of another company) leaves no object behind.
    void refusedInsertLeavesNoObject()
    {
        TestCompany company = m_backend->createCompany();
        TestCompany other = m_backend->createCompany();
        DocumentService service(*company.owner.client);
        DocumentService::UploadOptions options;
        // The customer exists but belongs to the other company, so it is the link between
        // companies that is refused and not an unknown id.
        options.customerId = insertCustomer(other.id, QStringLiteral("Estranea Spa"));
        QVERIFY_THROWS_EXCEPTION(PostgrestException,
                                 awaitTask(service.uploadDocument(company.id, pdfFile(), QStringLiteral("Doc"),
                                                                  QStringLiteral("altro"), {}, options)));
        // The upload threw and returned no path, so the whole company folder is counted; the slash
        // ends the prefix at the full id.
        QCOMPARE(objects(company.id + u'/'), 0);
        QCOMPARE(documents(company.id), 0);
    }

    // "on_premise" and a company without its row are refused before anything is written.
    void uploadRefusedBeforeWriting()
    {
        TestCompany company = m_backend->createCompany();
        DocumentService service(*company.owner.client);
        // This is the mode stored for the company, not the preference that useCompanyServer sets.
        // With cloud preferences and this mode, the client refuses the upload itself.
        setMode(company.id, QStringLiteral("on_premise"));
        QCOMPARE(storageFailureOf(
                     service.uploadDocument(company.id, pdfFile(), QStringLiteral("Doc"), QStringLiteral("altro"), {})),
                 QStringLiteral("Caricamento On-premise non ancora disponibile in questo client."));
        // With the row gone the mode cannot be read, and the upload must fail instead of falling
        // back to cloud storage.
        m_backend->sql(QStringLiteral("delete from public.company_architecture_entitlements where company_id = $1::uuid"),
                       {company.id});
        QVERIFY_THROWS_EXCEPTION(PostgrestException,
                                 awaitTask(service.uploadDocument(company.id, pdfFile(), QStringLiteral("Doc"),
                                                                  QStringLiteral("altro"), {})));
        // Checked once after both attempts, so neither of them may have left a row or an object.
        QCOMPARE(documents(company.id), 0);
        QCOMPARE(objects(company.id + u'/'), 0);
    }

    // Hybrid: the row is "hybrid/<its id>", nothing reaches the bucket, and the relay's stand-in
    // activates the row once it holds the file; reading and removing go through the relay.
    void hybridRoundTrip()
    {
        TestCompany company = m_backend->createCompany();
        setMode(company.id, QStringLiteral("hybrid"));
        // A hybrid upload needs exactly one destination server for the company; with none it is
        // refused, as the relay destination test shows.
        addServer(company.id);
        DocumentService service(*company.owner.client);
        const AppDocument stored = awaitTask(service.uploadDocument(company.id, pdfFile(), QStringLiteral("Schema"),
                                                                    QStringLiteral("schema"), {}));
        // The path carries no company id or file name, only the row's id, and that id is all a
        // later read has to find the file by.
        QCOMPARE(stored.storagePath(), QStringLiteral("hybrid/") + stored.id());
        QCOMPARE(objects(company.id), 0);
        QCOMPARE(row(stored.id()).value("active").toString(), QStringLiteral("true"));
        QCOMPARE(awaitTask(service.downloadDocument(stored)), kStoredPdf);

        awaitTask(service.deleteDocument(stored));
        QCOMPARE(row(stored.id()).value("active").toString(), QStringLiteral("false"));
        // Once removed, the file is reported with the same message as an unreachable server; the
        // client does not tell the two apart.
        QCOMPARE(storageFailureOf(service.downloadDocument(stored)),
                 QStringLiteral("Documento non disponibile. Verifica che il Server aziendale sia online."));
    }

    // A transfer the relay never confirms leaves the row inactive and names the document.
    void hybridUnconfirmedLeavesRowInactive()
    {
        TestCompany company = m_backend->createCompany();
        setMode(company.id, QStringLiteral("hybrid"));
        addServer(company.id);
        ScriptedGateway relay(m_backend->relayUrl());
        relay.add("PUT", "/hybrid/v1/files", 500, "{}");
        qputenv("MORVANE_RELAY_URL", relay.url().toString().toUtf8());
        DocumentService service(*company.owner.client);
        const QString message = storageFailureOf(
            service.uploadDocument(company.id, pdfFile(), QStringLiteral("Schema"), QStringLiteral("schema"), {}));
        // The failed upload returns no document, so the row is looked up by company. It must
        // survive the failure, because the message gives its id as the reference.
        const QList<QJsonObject> rows = m_backend->sql(
            QStringLiteral("select id::text, active::text from public.documents where company_id = $1::uuid"), {company.id});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(message, QStringLiteral("Salvataggio sul Server non confermato. Il documento resta in attesa; riferimento ")
                              + rows.first().value("id").toString() + u'.');
        QCOMPARE(rows.first().value("active").toString(), QStringLiteral("false"));
        // After the failed transfer the service reads the file back once, to find out whether the
        // bytes arrived after all.
        QCOMPARE(relay.count("GET", "/hybrid/v1/files"), 1);
    }

    // The relay's answers the local stand-in never gives, played by a gateway in front of it.
    void relayUploadBranches_data()
    {
        // Each script step is four byte strings, with the status as text that is turned into a
        // number when played. The rows follow the upload in order: reserve, send, and after a
        // failed send read the state, then the file, then the state again. The three counts prove
        // at which point each branch stopped.
        QTest::addColumn<QList<QList<QByteArray>>>("script"); // method, path prefix, status, body
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("puts");
        QTest::addColumn<int>("stateReads");
        QTest::addColumn<int>("fileReads");

        // The first 279 of the 280 bytes: the content agrees as far as it goes and only the length
        // gives it away.
        const QByteArray shortBody = kStoredPdf.chopped(1);
        // A reservation that is already "ready" means the relay holds the file, so the upload
        // succeeds without sending a byte.
        QTest::newRow("reserved ready") << QList<QList<QByteArray>>{{"POST", "/hybrid/v1/reservations", "200",
                                                                     R"({"state":"ready"})"}}
                                        << QString() << 0 << 0 << 0;
        // The transfer may have worked even though its answer was an error. One state read that
        // says "ready" settles it, and the file is not read back.
        QTest::newRow("put 500, state ready")
            << QList<QList<QByteArray>>{{"POST", "/hybrid/v1/reservations", "200", R"({"state":"reserved"})"},
                                        {"PUT", "/hybrid/v1/files", "500", "{}"},
                                        {"GET", "/hybrid/v1/reservations/", "200", R"({"state":"ready"})"}}
            << QString() << 1 << 1 << 0;
        // The state is still "reserved", so the file is read back and compared. As it does not
        // match, the upload fails at once and the state is not read a second time.
        QTest::newRow("reconcile one byte short")
            << QList<QList<QByteArray>>{{"POST", "/hybrid/v1/reservations", "200", R"({"state":"reserved"})"},
                                        {"PUT", "/hybrid/v1/files", "500", "{}"},
                                        {"GET", "/hybrid/v1/reservations/", "200", R"({"state":"reserved"})"},
                                        {"GET", "/hybrid/v1/files", "200", shortBody}}
            << QStringLiteral("non confermato") << 1 << 1 << 1;
        // Matching bytes alone are not enough: the state is read again, and while it stays
        // "reserved" the upload remains unconfirmed.
        QTest::newRow("reconcile right, state never ready")
            << QList<QList<QByteArray>>{{"POST", "/hybrid/v1/reservations", "200", R"({"state":"reserved"})"},
                                        {"PUT", "/hybrid/v1/files", "500", "{}"},
                                        {"GET", "/hybrid/v1/reservations/", "200", R"({"state":"reserved"})"},
                                        {"GET", "/hybrid/v1/files", "200", kStoredPdf},
                                        {"GET", "/hybrid/v1/reservations/", "200", R"({"state":"reserved"})"}}
            << QStringLiteral("non confermato") << 1 << 2 << 1;
        // The same path with a happy end: the bytes match and the second state read says "ready".
        // The 503 in place of 500 shows that the check does not hang on one status.
        QTest::newRow("reconcile right, then ready")
            << QList<QList<QByteArray>>{{"POST", "/hybrid/v1/reservations", "200", R"({"state":"reserved"})"},
                                        {"PUT", "/hybrid/v1/files", "503", "{}"},
                                        {"GET", "/hybrid/v1/reservations/", "200", R"({"state":"reserved"})"},
                                        {"GET", "/hybrid/v1/files", "200", kStoredPdf},
                                        {"GET", "/hybrid/v1/reservations/", "200", R"({"state":"ready"})"}}
            << QString() << 1 << 2 << 1;
        // A refused reservation ends the upload before anything is sent, so there is nothing to
        // reconcile and all three counts are zero.
        QTest::newRow("reservation refused")
            << QList<QList<QByteArray>>{{"POST", "/hybrid/v1/reservations", "403", "{}"}}
            << QStringLiteral("Server documenti non disponibile o accesso non consentito.") << 0 << 0 << 0;
    }

    void relayUploadBranches()
    {
        QFETCH(QList<QList<QByteArray>>, script);
        QFETCH(QString, failure);
        QFETCH(int, puts);
        QFETCH(int, stateReads);
        QFETCH(int, fileReads);
        TestCompany company = m_backend->createCompany();
        ScriptedGateway relay(m_backend->relayUrl());
        // Steps with the same method and prefix join one queue, which is how the two state reads
        // of a row get different answers.
        for (const QList<QByteArray> &step : script)
            relay.add(step.at(0), step.at(1), step.at(2).toInt(), step.at(3));
        qputenv("MORVANE_RELAY_URL", relay.url().toString().toUtf8());
        HybridDocumentService service(*company.owner.client);
        // Neither uuid belongs to a stored row or server. The transfers and reads a row expects
        // are all scripted, so the outcome rests on the script and not on the backend's data.
        const QString id = newUuidV4();
        const QString message = storageFailureOf(service.upload(id, newUuidV4(), kStoredPdf));
        // An unconfirmed upload must also name the document id, since the user needs it as a
        // reference; the refused reservation is checked by its message alone.
        if (failure.isEmpty())
            QCOMPARE(message, QString());
        else
            QVERIFY2(message.contains(failure) && (failure != QLatin1String("non confermato") || message.contains(id)),
                     qPrintable(message));
        QCOMPARE(relay.count("PUT", "/hybrid/v1/files"), puts);
        QCOMPARE(relay.count("GET", "/hybrid/v1/reservations/"), stateReads);
        QCOMPARE(relay.count("GET", "/hybrid/v1/files"), fileReads);
    }

    // Only a hybrid company with exactly one server gives a destination; the choice is never made
    // for the user among several.
    void relayDestinationAndRemoval_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        const QString oneServer =
            QStringLiteral("Per caricare documenti Hybrid deve essere configurato un solo Server di destinazione.");
        QTest::newRow("two servers") << QByteArray("GET") << QByteArray("/hybrid/v1/storage") << 200
                                     << QByteArray(R"({"mode":"hybrid","servers":[{"id":"a"},{"id":"b"}]})") << oneServer;
        // The "servers" key is missing altogether here, which must count as none and not as a
        // malformed answer.
        QTest::newRow("no servers") << QByteArray("GET") << QByteArray("/hybrid/v1/storage") << 200
                                    << QByteArray(R"({"mode":"hybrid"})") << oneServer;
        // One server is listed, so the mode alone is the reason for the refusal.
        QTest::newRow("not hybrid") << QByteArray("GET") << QByteArray("/hybrid/v1/storage") << 200
                                    << QByteArray(R"({"mode":"cloud","servers":[{"id":"a"}]})") << oneServer;
        QTest::newRow("one server") << QByteArray("GET") << QByteArray("/hybrid/v1/storage") << 200
                                    << QByteArray(R"({"mode":"hybrid","servers":[{"id":"a"}]})") << QString();
    }

    void relayDestinationAndRemoval()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, prefix);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        TestCompany company = m_backend->createCompany();
        ScriptedGateway relay(m_backend->relayUrl());
        relay.add(method, prefix, status, body);
        qputenv("MORVANE_RELAY_URL", relay.url().toString().toUtf8());
        HybridDocumentService service(*company.owner.client);
        // Only the message is compared: storageFailureOf drops the server id that the accepted row
        // returns.
        QCOMPARE(storageFailureOf(service.uploadServer(company.id)), failure);
    }

    // A removal answered 404 counts when the reservation says "deleted", not otherwise.
    void relayRemovalConfirmedByState()
    {
        TestCompany company = m_backend->createCompany();
        ScriptedGateway relay(m_backend->relayUrl());
        // The two DELETE answers share one queue and the two state answers another. The first
        // removal takes 404 and "deleted", the second 404 and "ready". This pairing holds only
        // while a removal asks for the state once; a second read would use up the other removal's
        // answer.
        relay.add("DELETE", "/hybrid/v1/files", 404, "{}");
        relay.add("GET", "/hybrid/v1/reservations/", 200, R"({"state":"deleted"})");
        relay.add("DELETE", "/hybrid/v1/files", 404, "{}");
        relay.add("GET", "/hybrid/v1/reservations/", 200, R"({"state":"ready"})");
        qputenv("MORVANE_RELAY_URL", relay.url().toString().toUtf8());
        HybridDocumentService service(*company.owner.client);
        QCOMPARE(storageFailureOf(service.remove(newUuidV4())), QString());
        QCOMPARE(storageFailureOf(service.remove(newUuidV4())),
                 QStringLiteral("Cancellazione sul Server non confermata. Puoi riprovare."));
    }

    // Company-server mode: the server writes the row under "local/"; the audit has no metadata;
    // a delete is the server's; in cloud mode the same delete is refused and changes nothing.
    void companyServerUploadAndDelete()
    {
        TestCompany company = m_backend->createCompany();
        useCompanyServer(m_backend->url());
        DocumentService service(*company.owner.client);
        // In "preventivo#3 ù.pdf" the "#" becomes one underscore and the space with "ù" another,
        // giving "preventivo_3_.pdf". The surrounding blanks in the title are trimmed as in cloud
        // mode.
        const AppDocument stored = awaitTask(service.uploadDocument(company.id, pdfFile(QStringLiteral("preventivo#3 ù.pdf")),
                                                                    QStringLiteral(" Preventivo "),
                                                                    QStringLiteral("preventivo"), QStringLiteral("")));
        QCOMPARE(stored.storagePath(), QStringLiteral("local/%1/%2/preventivo_3_.pdf").arg(company.id, stored.id()));
        QCOMPARE(stored.title(), QStringLiteral("Preventivo"));
        QCOMPARE(stored.fileSize(), kStoredPdf.size());
        QCOMPARE(row(stored.id()).value("active").toString(), QStringLiteral("true"));
        // The local company server stores into the same bucket table as the cloud, so the same
        // helper finds the file under its "local/" path.
        QCOMPARE(objects(stored.storagePath()), 1);
        QCOMPARE(awaitTask(service.downloadDocument(stored)), kStoredPdf);
        const QList<QJsonObject> events = audit(company.id);
        QCOMPARE(events.first().value("metadata").toString(), QStringLiteral("{}"));

        // The service object stays the same while the preferences change, so the mode is read at
        // each call. A "local/" document must be removed by the company server, and in cloud mode
        // the request is refused before the row is touched.
        useCloud();
        QCOMPARE(storageFailureOf(service.deleteDocument(stored)),
                 QStringLiteral("Seleziona il server aziendale per questa operazione."));
        QCOMPARE(row(stored.id()).value("active").toString(), QStringLiteral("true"));

        useCompanyServer(m_backend->url());
        awaitTask(service.deleteDocument(stored));
        QCOMPARE(row(stored.id()).value("active").toString(), QStringLiteral("false"));
        QCOMPARE(objects(stored.storagePath()), 0);
    }

    // Files are read by the company's members only, and removed only by those who may edit
    // documents: a refused removal leaves the row and the file as they were.
    void filesStayWithTheirCompany()
    {
        // Stores one document on the relay and one in the bucket, then tries both as the owner of
        // another company and as a technician of this one.
        TestCompany company = m_backend->createCompany();
        setMode(company.id, QStringLiteral("hybrid"));
        addServer(company.id);
        DocumentService service(*company.owner.client);
        const AppDocument hybrid = awaitTask(service.uploadDocument(company.id, pdfFile(), QStringLiteral("H"),
                                                                    QStringLiteral("altro"), {}));
        // Only new uploads follow the changed mode. The hybrid document stored before is still
        // read through the relay further down.
        setMode(company.id, QStringLiteral("cloud"));
        const AppDocument cloud = awaitTask(service.uploadDocument(company.id, pdfFile(), QStringLiteral("C"),
                                                                   QStringLiteral("altro"), {}));
        TestCompany other = m_backend->createCompany();
        DocumentService stranger(*other.owner.client);
        // Only the fact of a failure is checked for the bucket, while the relay's refusal has a
        // fixed message that does not reveal whether the document exists.
        QVERIFY(!storageFailureOf(stranger.downloadDocument(cloud)).isEmpty());
        QCOMPARE(storageFailureOf(stranger.downloadDocument(hybrid)),
                 QStringLiteral("Documento non disponibile. Verifica che il Server aziendale sia online."));

        // The technician may read both documents but not change them, so the refusals below
        // concern the right to edit and not membership.
        DocumentService technician(*company.technician.client);
        QCOMPARE(awaitTask(technician.downloadDocument(cloud)), kStoredPdf);
        QCOMPARE(awaitTask(technician.downloadDocument(hybrid)), kStoredPdf);
        for (const AppDocument &document : {cloud, hybrid}) {
            QVERIFY(!storageFailureOf(technician.deleteDocument(document)).isEmpty());
            QCOMPARE(row(document.id()).value("active").toString(), QStringLiteral("true"));
        }
        // The bucket file is proved by counting its object. The relay's file has no object in the
        // bucket, so it is proved by reading it back.
        QCOMPARE(objects(cloud.storagePath()), 1);
        QCOMPARE(awaitTask(service.downloadDocument(hybrid)), kStoredPdf);

        // The same limit has to hold on the company server, where the technician gets the message
        // that goes with status 403.
        useCompanyServer(m_backend->url());
        QCOMPARE(storageFailureOf(technician.uploadDocument(company.id, pdfFile(), QStringLiteral("T"),
                                                            QStringLiteral("altro"), {})),
                 QStringLiteral("Non hai il permesso di modificare i documenti."));
    }

    // The size rule is checked before sending; the metadata header carries the caller's keys in
    // order with id, size and an upper-case hash set in place.
    void nativeSizesAndMetadata()
    {
        TestCompany company = m_backend->createCompany();
        // This server accepts whatever it gets, so a refusal in this test can only come from the
        // client's own size check.
        ScriptedHttpServer server;
        server.answerAll(ScriptedHttpServer::Reply(201, R"({"id":"x"})"));
        useCompanyServer(server.url());
        const QString sizeMessage = QStringLiteral("Il documento deve avere dimensione compresa tra 1 byte e 100 MB.");
        OrderedJsonObject metadata;
        metadata.set(QStringLiteral("company_id"), company.id);
        // The zero is a placeholder that the service must overwrite where it stands. The expected
        // header has file_size between company_id and title with the real size, while id and
        // native_sha256, which the caller did not set, are appended after title.
        metadata.set(QStringLiteral("file_size"), 0);
        metadata.set(QStringLiteral("title"), QStringLiteral("T"));
        // The limit is 104857600 bytes, which is 100 × 1024 × 1024. The cases are 0 bytes,
        // refused; the limit itself, accepted; and 104857601 bytes, refused.
        const QByteArray limit(NativeDocumentService::kMaxBytes, 'a');
        const QList<std::pair<QByteArray, QString>> cases{
            {QByteArray(), sizeMessage}, {limit, QString()}, {limit + 'a', sizeMessage}};
        for (const auto &[bytes, expected] : cases) {
            NativeDocumentService native(*company.owner.client, std::make_unique<DeadlineHttpClient>());
            QCOMPARE(storageFailureOf(native.upload(bytes, metadata)), expected);
            native.dispose();
        }
        // Three uploads but one request: the empty and the oversized content were refused before a
        // connection was used.
        QCOMPARE(server.received().size(), 1);
        const ScriptedHttpServer::Received &sent = server.received().first();
        QCOMPARE(sent.body.size(), NativeDocumentService::kMaxBytes);
        // The metadata travels as base64 in a header because the body holds the raw bytes alone.
        // The document id appears both in the path and in this JSON, and the two must agree.
        const QByteArray header = QByteArray::fromBase64(sent.headers.value("x-morvane-document"));
        const QString id = sent.path().split('/').last();
        QVERIFY(isUuid(id));
        const QByteArray hash = QCryptographicHash::hash(limit, QCryptographicHash::Sha256).toHex().toUpper();
        // The text is compared byte by byte, so the order of the keys, the missing blanks and the
        // upper-case hash all count. The endpoint test below shows that a lower-case hash is
        // refused.
        const QByteArray expected = "{\"company_id\":\"" + company.id.toUtf8() + "\",\"file_size\":104857600,\"title\":\"T\",\"id\":\""
                                    + id.toUtf8() + "\",\"native_sha256\":\"" + hash + "\"}";
        QCOMPARE(header, expected);
        QCOMPARE(sent.headers.value("apikey"), m_backend->anonKey().toUtf8());
        QCOMPARE(sent.headers.value("content-type"), QByteArray("application/octet-stream"));
    }

    // The whole 100 MB goes through the local company server too.
    void nativeLimitStoredByServer()
    {
        TestCompany company = m_backend->createCompany();
        useCompanyServer(m_backend->url());
        OrderedJsonObject metadata;
        metadata.set(QStringLiteral("company_id"), company.id);
        metadata.set(QStringLiteral("title"), QStringLiteral("Grande"));
        metadata.set(QStringLiteral("category"), QStringLiteral("altro"));
        metadata.set(QStringLiteral("file_name"), QStringLiteral("grande.bin"));
        NativeDocumentService native(*company.owner.client, std::make_unique<DeadlineHttpClient>());
        // The wait is twice what storageFailureOf allows, because the full limit is sent, hashed
        // and stored. The caller's metadata has no file_size here; the value read back from the
        // row is the one the service added.
        const QJsonObject stored = awaitTask(native.upload(QByteArray(NativeDocumentService::kMaxBytes, 'z'), metadata), 120000);
        native.dispose();
        QCOMPARE(row(stored.value("id").toString()).value("file_size").toString(), QStringLiteral("104857600"));
    }

    void nativeAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        // An empty failure column stands for success. The failing rows below need only contain
        // their text, since a format error's message may say more.
        QTest::newRow("201 row") << 201 << QByteArray(R"({"id":"x","company_id":"c","storage_path":"local/c/x"})") << QString();
        // A success status is not enough: the service needs a JSON object back, so an empty body
        // and an array are both format errors.
        QTest::newRow("204 empty") << 204 << QByteArray() << QStringLiteral("FormatException");
        QTest::newRow("200 array") << 200 << QByteArray("[]") << QStringLiteral("FormatException");
        QTest::newRow("400") << 400 << QByteArray() << QStringLiteral("Documento non valido o troppo grande.");
        QTest::newRow("413") << 413 << QByteArray() << QStringLiteral("Documento non valido o troppo grande.");
        QTest::newRow("401") << 401 << QByteArray() << QStringLiteral("La sessione non è più valida. Accedi di nuovo.");
        QTest::newRow("403") << 403 << QByteArray() << QStringLiteral("Non hai il permesso di modificare i documenti.");
        QTest::newRow("404") << 404 << QByteArray()
                             << QStringLiteral("Documento o funzione non disponibile. Verifica la versione di Morvane Server.");
        // Statuses without a message of their own get this one. It asks the user to check the
        // documents first, because the server may have stored the file before it failed.
        const QString generic =
            QStringLiteral("Operazione non completata sul server. Verifica lo stato dei documenti prima di riprovare.");
        QTest::newRow("302") << 302 << QByteArray() << generic;
        QTest::newRow("500") << 500 << QByteArray() << generic;
    }

    void nativeAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        TestCompany company = m_backend->createCompany();
        ScriptedHttpServer server;
        QList<QPair<QByteArray, QByteArray>> headers;
        // The target is the same scripted server, so a client that followed the redirect would
        // show up as a second received request.
        if (status == 302)
            headers.append({"Location", server.url(QStringLiteral("/elsewhere")).toString().toUtf8()});
        server.answerAll(ScriptedHttpServer::Reply(status, body, headers));
        useCompanyServer(server.url());
        NativeDocumentService native(*company.owner.client, std::make_unique<DeadlineHttpClient>());
        const QString message = storageFailureOf(native.upload(kStoredPdf, {}));
        native.dispose();
        QVERIFY2(failure.isEmpty() ? message.isEmpty() : message.contains(failure), qPrintable(message));
        QCOMPARE(server.received().size(), 1); // a redirect is not followed
    }

    // An answer that arrives after the user signed out is not theirs, whatever it says.
    void nativeSignOutInFlight()
    {
        TestCompany company = m_backend->createCompany();
        ScriptedHttpServer server;
        // The server takes the request and holds back its answer, which leaves time to sign out
        // while the call is still waiting.
        server.answerAll(ScriptedHttpServer::Reply::silence());
        useCompanyServer(server.url());
        // A client of its own is signed out here. It talks to the real backend, while the upload
        // goes to the address in the preferences, so signing out does not touch the silent server.
        auto client = signedIn(company.owner, m_backend->url());
        NativeDocumentService native(*client, std::make_unique<DeadlineHttpClient>());
        // A QCoro task starts running when it is called and pauses at its first wait. The check
        // below lets the event loop turn until the request has arrived; signing out sooner would
        // test a different case.
        QCoro::Task<QJsonObject> sending = native.upload(kStoredPdf, {});
        QTRY_COMPARE(server.openSilentConnections(), 1);
        awaitTask(client->signOut(SignOutScope::local));
        // The late answer is a well-formed success, so only the changed session can make the call
        // fail.
        QVERIFY(server.answerSilent(ScriptedHttpServer::Reply(200, R"({"id":"x"})")));
        QCOMPARE(storageFailureOf(std::move(sending)),
                 QStringLiteral("Account cambiato. Accedi nuovamente ai documenti."));
        native.dispose();
    }

    // Each deadline, on the fake clock, against a server that stops talking; the abandoned
    // connection is closed so the server sees it go.
    void nativeDeadlines_data()
    {
        QTest::addColumn<bool>("headersFirst");
        QTest::newRow("no answer") << false;
        QTest::newRow("stalled body") << true;
    }

    void nativeDeadlines()
    {
        QFETCH(bool, headersFirst);
        TestCompany company = m_backend->createCompany();
        ScriptedHttpServer server;
        // The head promises 100 bytes and only the five of {"id" follow, so the client has its
        // status and then waits for a body that never completes.
        server.answerAll(headersFirst ? ScriptedHttpServer::Reply::stalled(
                                            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"id\"")
                                      : ScriptedHttpServer::Reply::silence());
        useCompanyServer(server.url());
        // Declared before the service because the HTTP client holds a pointer to it and must not
        // outlive it.
        FakeClock clock;
        NativeDocumentService native(*company.owner.client, std::make_unique<DeadlineHttpClient>(&clock));
        QCoro::Task<QJsonObject> sending = native.upload(kStoredPdf, {});
        // The fake clock may move only once the request is with the server; otherwise the deadline
        // under test might not be running yet.
        QTRY_COMPARE(server.connections(), 1);
        QTRY_COMPARE(server.received().size(), 1);
        if (headersFirst) {
            // This wait is in real time, since the bytes cross a real socket. If the clock moved
            // before the head arrived, the wait for an answer would be measured instead of the
            // wait for the body.
            QTest::qWait(200); // the head and part of the body reach the client
            clock.advance(std::chrono::seconds(29));
        } else {
            clock.advance(std::chrono::seconds(179));
        }
        // Gives a deadline that fired too early real time to show itself. At 29 seconds for the
        // body, or 179 for the answer, the call must still be pending.
        QTest::qWait(100);
        QVERIFY(!sending.isReady());
        // Two more seconds bring the clock to 31 or 181, so each deadline is pinned between the
        // two values without waiting for it in real time.
        clock.advance(std::chrono::seconds(2));
        try {
            awaitTask(std::move(sending));
            QFAIL("the call did not time out");
        } catch (const NetworkException &error) {
            // The flag tells a timeout from other network failures, and the description tells
            // which of the two deadlines fired.
            QVERIFY(error.timedOut());
            QVERIFY2(error.description().contains(headersFirst ? QStringLiteral("body") : QStringLiteral("No answer")),
                     qPrintable(error.description()));
        }
        // Before the client is disposed: the deadline itself ends the connection.
        if (!headersFirst)
            QTRY_COMPARE(server.openSilentConnections(), 0);
        native.dispose();
    }

    // Disposing the service ends a request still in flight: the call fails and the server sees
    // the connection go.
    void nativeDisposeAbortsInFlight()
    {
        TestCompany company = m_backend->createCompany();
        ScriptedHttpServer server;
        server.answerAll(ScriptedHttpServer::Reply::silence());
        useCompanyServer(server.url());
        NativeDocumentService native(*company.owner.client, std::make_unique<DeadlineHttpClient>());
        QCoro::Task<QJsonObject> sending = native.upload(kStoredPdf, {});
        QTRY_COMPARE(server.openSilentConnections(), 1);
        // Disposal comes before the task is awaited: the pending call must end with an exception
        // and not hang. The connection count then shows that the socket was closed and not just
        // forgotten.
        native.dispose();
        QVERIFY_THROWS_EXCEPTION(NetworkException, awaitTask(std::move(sending)));
        QTRY_COMPARE(server.openSilentConnections(), 0);
    }

    // The relay's store takes only the bytes that were reserved, from a member of the company,
    // and only a stored file activates the row.
    void relayStoreChecksWhatItIsSent()
    {
        TestCompany company = m_backend->createCompany();
        TestCompany other = m_backend->createCompany();
        const QString server = addServer(company.id);
        const QString id = newUuidV4();
        // The row is written directly and inactive, as it stands between reservation and transfer,
        // so that each transfer below can be tried on its own.
        m_backend->sql(QStringLiteral("insert into public.documents (id, company_id, title, file_name, storage_path, active)"
                                      " values ($1::uuid, $2::uuid, 'H', 'h.pdf', 'hybrid/' || $1, false)"),
                       {id, company.id});
        const QString relay = m_backend->relayUrl().toString();
        // Sends a transfer with the session of the given client and returns the bare status,
        // bypassing the service, which would turn it into a message. The header names the
        // document, and the relay compares the body with what was reserved for it.
        const auto put = [&](BackendClient &client, const QByteArray &bytes) {
            HttpRequest request;
            request.method = "PUT";
            request.url = QUrl(relay + QStringLiteral("/hybrid/v1/files"));
            request.headers = {{"X-Morvane-Document", id.toUtf8()}};
            request.body = bytes;
            return awaitTask(client.send(request)).status;
        };
        HybridDocumentService service(*company.owner.client);
        // The relay is given the length, 280, and the hash in lower-case hex, unlike the native
        // header, which needs upper case.
        const QJsonObject reserved{
            {"documentId", id},
            {"serverId", server},
            {"length", kStoredPdf.size()},
            {"sha256", QString::fromLatin1(QCryptographicHash::hash(kStoredPdf, QCryptographicHash::Sha256).toHex())}};
        QCOMPARE(awaitTask(service.json(QStringLiteral("/v1/reservations"), reserved)).value("state").toString(),
                 QStringLiteral("reserved"));
        // The bytes are right and the sender is wrong, so 403 is about membership and nothing
        // else.
        QCOMPARE(put(*other.owner.client, kStoredPdf), 403);
        // The last byte is replaced, so the length is still 280 and only the hash can reveal the
        // change. The reservation survives both refusals, as the correct transfer after them is
        // accepted.
        QCOMPARE(put(*company.owner.client, kStoredPdf.chopped(1) + 'x'), 400);
        QCOMPARE(row(id).value("active").toString(), QStringLiteral("false"));
        QCOMPARE(put(*company.owner.client, kStoredPdf), 200);
        QCOMPARE(row(id).value("active").toString(), QStringLiteral("true"));

        HybridDocumentService stranger(*other.owner.client);
        QCOMPARE(storageFailureOf(stranger.uploadServer(company.id)),
                 QStringLiteral("Server documenti non disponibile o accesso non consentito."));
    }

    // The company server's endpoint checks what it is sent before it stores anything.
    void companyServerRefusesBadRequests_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        // Each row spoils one thing in a request that is otherwise correct, and the last row
        // spoils nothing, which shows that the refusals come from the change and not from the
        // request's general form.
        QTest::newRow("hash in lower case") << "hash" << 400;
        QTest::newRow("size not the body's") << "size" << 400;
        QTest::newRow("id not the path's") << "id" << 400;
        QTest::newRow("path not a uuid") << "path" << 400;
        QTest::newRow("no bearer") << "bearer" << 401;
        QTest::newRow("another company") << "company" << 403;
        QTest::newRow("well formed") << "" << 201;
    }

    void companyServerRefusesBadRequests()
    {
        QFETCH(QString, change);
        QFETCH(int, status);
        TestCompany company = m_backend->createCompany();
        TestCompany other = m_backend->createCompany();
        QString id = newUuidV4();
        const QByteArray hash = QCryptographicHash::hash(kStoredPdf, QCryptographicHash::Sha256).toHex();
        // The request is built by hand, because the native service would fill in a correct id,
        // size and hash itself. The changed size is 281 for a body of 280 bytes.
        QJsonObject metadata{
            {"company_id", change == QLatin1String("company") ? other.id : company.id},
            {"id", change == QLatin1String("id") ? newUuidV4() : id},
            {"file_size", change == QLatin1String("size") ? kStoredPdf.size() + 1 : kStoredPdf.size()},
            {"native_sha256", QString::fromLatin1(change == QLatin1String("hash") ? hash : hash.toUpper())},
            {"title", "T"},
            {"category", "altro"},
            {"file_name", "t.pdf"}};
        // Changed after the metadata was built, so the JSON keeps a valid uuid and only the path
        // is malformed.
        if (change == QLatin1String("path"))
            id = QStringLiteral("nota-uuid");
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(m_backend->url().toString() + QStringLiteral("/api/v1/native/documents/") + id);
        request.headers = {{"Content-Type", "application/octet-stream"},
                           {"X-Morvane-Document", QJsonDocument(metadata).toJson(QJsonDocument::Compact).toBase64()}};
        // The other rows set no Authorization and the well-formed one is accepted, so the client
        // adds the session's token itself. An explicit empty bearer takes its place and must give
        // 401.
        if (change == QLatin1String("bearer"))
            request.headers.append(qMakePair(QByteArray("Authorization"), QByteArray("Bearer ")));
        request.body = kStoredPdf;
        const HttpResponse response = awaitTask(company.owner.client->send(request));
        QCOMPARE(response.status, status);
        // Rows and objects are counted for both companies, so a refused request that stored
        // something under the other company would be noticed as well.
        QCOMPARE(documents(company.id) + documents(other.id), status == 201 ? 1 : 0);
        QCOMPARE(objects(QStringLiteral("local/") + company.id) + objects(QStringLiteral("local/") + other.id),
                 status == 201 ? 1 : 0);
    }

    // Reads of 499, 500 and 501 documents come whole, each row once.
    void pagedReadsComeWhole_data()
    {
        // The counts lie just below, on and just above 500, where a slip between two pages would
        // lose a row or ask for a page too many.
        QTest::addColumn<int>("count");
        QTest::newRow("499") << 499;
        QTest::newRow("500") << 500;
        QTest::newRow("501") << 501;
    }

    void pagedReadsComeWhole()
    {
        QFETCH(int, count);
        TestCompany company = m_backend->createCompany();
        // One creation time for all: only the id orders them, as a bulk import leaves them.
        m_backend->sql(QStringLiteral("insert into public.documents (company_id, title, file_name, storage_path, created_at)"
                                      " select $1::uuid, 'D' || g, 'd.pdf', $1 || '/' || gen_random_uuid() || '/d.pdf',"
                                      " '2025-01-01T00:00:00Z' from generate_series(1, $2::int) g"),
                       {company.id, QString::number(count)});
        DocumentService service(*company.owner.client);
        // The rows were inserted without an area or an active flag, so this also relies on the
        // column defaults making them active customer documents.
        const QList<AppDocument> listed = awaitTask(service.getDocuments(company.id, QStringLiteral("customer")));
        // The number of distinct ids is needed beside the length: with one row repeated and
        // another lost, the list would still have 501 entries but only 500 ids.
        QSet<QString> ids;
        for (const AppDocument &d : listed)
            ids.insert(d.id());
        QCOMPARE(listed.size(), count);
        QCOMPARE(ids.size(), count);
    }

    // Filters, labels and the customer summaries by name, case aside.
    void listsAndSummaries()
    {
        TestCompany company = m_backend->createCompany();
        const QString beta = insertCustomer(company.id, QStringLiteral("beta"));
        const QString alfa = insertCustomer(company.id, QStringLiteral("Alfa"));
        const QString nameless = insertCustomer(company.id, {});
        const QString onlyInactive = insertCustomer(company.id, QStringLiteral("Zeta"));
        const QString onlyManual = insertCustomer(company.id, QStringLiteral("Manuali"));
        // One statement serves all seven rows. An empty customer becomes null, and the active flag
        // is sent as text and cast in the SQL.
        const QString insert = QStringLiteral("insert into public.documents (company_id, customer_id, title, "
                                              "file_name, storage_path, document_area, active)"
                                              " values ($1::uuid, nullif($2, '')::uuid, $3, 'd.pdf', $1 || '/' || "
                                              "gen_random_uuid() || '/d.pdf', $4, $5::boolean)");
        m_backend->sql(insert,
                       {company.id, beta, QStringLiteral("B1"), QStringLiteral("customer"), QStringLiteral("true")});
        m_backend->sql(insert,
                       {company.id, beta, QStringLiteral("B2"), QStringLiteral("customer"), QStringLiteral("true")});
        m_backend->sql(insert,
                       {company.id, alfa, QStringLiteral("A1"), QStringLiteral("customer"), QStringLiteral("true")});
        m_backend->sql(
            insert, {company.id, nameless, QStringLiteral("N1"), QStringLiteral("customer"), QStringLiteral("true")});
        m_backend->sql(insert, {company.id, onlyInactive, QStringLiteral("Z1"), QStringLiteral("customer"),
                                QStringLiteral("false")});
        m_backend->sql(
            insert, {company.id, onlyManual, QStringLiteral("M1"), QStringLiteral("manual"), QStringLiteral("true")});
        m_backend->sql(
            insert, {company.id, QString(), QStringLiteral("U1"), QStringLiteral("customer"), QStringLiteral("true")});

        DocumentService service(*company.owner.client);
        const QList<CustomerDocumentSummary> summaries = awaitTask(service.getCustomerDocumentSummaries(company.id));
        QStringList shown;
        for (const CustomerDocumentSummary &s : summaries)
            shown.append(s.customerName + u':' + QString::number(s.documentCount));
        // Zeta has only an inactive document, Manuali only one in the manual area, and U1 has no
        // customer, so none of them appears. A customer without a name is shown as "Cliente". Case
        // is ignored in the order; by character codes "beta" would come after "Cliente".
        QCOMPARE(shown, (QStringList{"Alfa:1", "beta:2", "Cliente:1"}));

        // Passing a customer narrows the list to that customer's active documents, while the last
        // argument, when true, keeps only documents that have none.
        const QList<AppDocument> ofBeta = awaitTask(service.getDocuments(company.id, QStringLiteral("customer"), beta, std::nullopt, false));
        QCOMPARE(ofBeta.size(), 2);
        QCOMPARE(ofBeta.first().customerName(), std::optional<QString>(QStringLiteral("beta")));
        const QList<AppDocument> unassigned =
            awaitTask(service.getDocuments(company.id, QStringLiteral("customer"), std::nullopt, std::nullopt, true));
        QCOMPARE(unassigned.size(), 1);
        QCOMPARE(unassigned.first().title(), QStringLiteral("U1"));
        // A customer and "no customer" together contradict each other, and the result is an empty
        // list, not an error.
        QVERIFY(awaitTask(service.getDocuments(company.id, QStringLiteral("customer"), beta, std::nullopt, true)).isEmpty());
        QCOMPARE(awaitTask(service.getDocuments(company.id, QStringLiteral("manual"))).size(), 1);
    }

    // Customers and systems A to Z; interventions labelled by date and work, else "Intervento".
    void linkOptions()
    {
        TestCompany company = m_backend->createCompany();
        // Inserted out of alphabetical order and in mixed case, so neither insertion order nor
        // character codes would give the expected list.
        const QString zeta = insertCustomer(company.id, QStringLiteral("Zeta Srl"));
        const QString alfa = insertCustomer(company.id, QStringLiteral("alfa spa"));
        insertCustomer(company.id, QStringLiteral("Beta"));
        const QString system = m_backend
                                   ->sql(QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name)"
                                                        " values ($1::uuid, $2::uuid, 'intrusion', 'Allarme') returning id::text as id"),
                                         {company.id, zeta})
                                   .first()
                                   .value("id")
                                   .toString();
        // The scheduled time is in the middle of the day, so the date in the label stays 7 March
        // in European time zones. The work performed is trimmed and used for the label; the
        // description "x" does not appear in it.
        m_backend->sql(QStringLiteral("insert into public.interventions (company_id, customer_id, system_id, status,"
                                      " request_received_at, scheduled_at, description, work_performed, created_at)"
                                      " values ($1::uuid, $2::uuid, $3::uuid, 'scheduled', now(), '2025-03-07T10:00:00Z',"
                                      " 'x', ' Cambio sirena ', now())"),
                       {company.id, zeta, system});
        // No date and no work performed, so the label falls back to the plain word. It was created
        // a day earlier, which puts it second in the list.
        m_backend->sql(QStringLiteral("insert into public.interventions (company_id, customer_id, status, request_received_at,"
                                      " description, created_at) values ($1::uuid, $2::uuid, 'awaiting_schedule', now(), '',"
                                      " now() - interval '1 day')"),
                       {company.id, alfa});
        DocumentService service(*company.owner.client);
        const DocumentLinkOptions options = awaitTask(service.getLinkOptions(company.id));
        QStringList customers;
        for (const DocumentLinkOption &o : options.customers)
            customers.append(o.label);
        QCOMPARE(customers, (QStringList{"alfa spa", "Beta", "Zeta Srl"}));
        QCOMPARE(options.systems.size(), 1);
        QCOMPARE(options.systems.first().parentId, std::optional<QString>(zeta));
        QCOMPARE(options.interventions.size(), 2);
        QCOMPARE(options.interventions.at(0).label, QStringLiteral("07/03/2025 • Cambio sirena"));
        // An intervention hangs under its system when it has one and under its customer otherwise;
        // the second intervention shows the other case.
        QCOMPARE(options.interventions.at(0).parentId, std::optional<QString>(system));
        QCOMPARE(options.interventions.at(1).label, QStringLiteral("Intervento"));
        QCOMPARE(options.interventions.at(1).parentId, std::optional<QString>(alfa));
    }

    // A row naming another company's object is refused before anything changes; a technician
    // cannot insert rows directly.
    void removalAndWritesStayInTheCompany()
    {
        TestCompany company = m_backend->createCompany();
        TestCompany other = m_backend->createCompany();
        DocumentService otherService(*other.owner.client);
        const AppDocument foreign = awaitTask(otherService.uploadDocument(other.id, pdfFile(), QStringLiteral("Altrui"),
                                                                          QStringLiteral("altro"), {}));
        // The row really exists and belongs to the company, and only its path leads into the other
        // company's folder. A check of the row's owner alone would therefore let the foreign file
        // be removed.
        const QString id = m_backend
                               ->sql(QStringLiteral("insert into public.documents (company_id, title, file_name, storage_path)"
                                                    " values ($1::uuid, 'Trappola', 'd.pdf', $2) returning id::text as id"),
                                     {company.id, foreign.storagePath()})
                               .first()
                               .value("id")
                               .toString();
        QJsonObject forged{{"id", id}, {"company_id", company.id}, {"storage_path", foreign.storagePath()}};
        DocumentService service(*company.owner.client);
        QVERIFY(storageFailureOf(service.deleteDocument(AppDocument::fromMap(forged)))
                    .contains(QStringLiteral("non appartiene")));
        // Both sides are checked: the foreign file is still there, and the company's own row was
        // not deactivated before the refusal.
        QCOMPARE(objects(foreign.storagePath()), 1);
        QCOMPARE(row(id).value("active").toString(), QStringLiteral("true"));

        // The path lies in the company's folder and created_by is the technician's own id, so
        // neither gives a reason to refuse; the technician's role does.
        const QJsonObject direct{{"company_id", company.id}, {"title", "T"}, {"file_name", "t.pdf"},
                                 {"storage_path", company.id + "/x/t.pdf"}, {"created_by", company.technician.user.id}};
        QVERIFY_THROWS_EXCEPTION(PostgrestException,
                                 awaitTask(company.technician.client->from(QStringLiteral("documents")).insert(direct).execute()));
        // The one row is the one inserted by SQL above, so the technician's attempt added nothing.
        QCOMPARE(documents(company.id), 1);
    }

    // When the file cannot be removed the row is listed again, so no active row lacks its file
    // and no deleted file keeps an active row.
    void failedFileRemovalKeepsRowActive()
    {
        TestCompany company = m_backend->createCompany();
        // The gateway stands in front of the whole API and the client signs in through it, so a
        // single storage request can be made to fail while the rest works as usual.
        ScriptedGateway api(m_backend->url());
        auto client = signedIn(company.owner, api.url());
        DocumentService service(*client);
        const AppDocument stored = awaitTask(
            service.uploadDocument(company.id, pdfFile(), QStringLiteral("Doc"), QStringLiteral("altro"), {}));
        // Added only after the upload has succeeded. The prefix covers the bucket's whole DELETE
        // address, whatever form the object's path takes after it.
        api.add("DELETE", "/storage/v1/object/quillane-documents", 500,
                R"({"statusCode":"500","error":"x","message":"guasto"})");
        QVERIFY(!storageFailureOf(service.deleteDocument(stored)).isEmpty());
        QCOMPARE(row(stored.id()).value("active").toString(), QStringLiteral("true"));
        QCOMPARE(objects(stored.storagePath()), 1);
        // A removal that failed must not be recorded as a deletion, so the upload is still the
        // latest event.
        QCOMPARE(audit(company.id).last().value("event_type").toString(), QStringLiteral("document.uploaded"));
    }
};

// Supplies the program's entry point for this class. The .moc include after it is needed because a
// class with Q_OBJECT is defined in a .cpp file: without the generated code the program would not
// link.
MORVANE_TEST_MAIN(DocumentStorageTest)
#include "document_storage_test.moc"
