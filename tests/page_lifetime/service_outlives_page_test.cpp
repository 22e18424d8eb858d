/*
 * Runs a page's service call through a gateway that holds its first write, deletes the page while
 * that write waits, then releases it and counts rows to see that the rest of the call took place.
 * The client is initialized with the gateway's URL, so its requests can be held there, while
 * seeding and counting go straight to the backend through SQL. Backend, gateway and clock are
 * created once and shared by the rows; each row creates and signs in to a company of its own. The
 * order within a row matters: hold, start, wait for the held request, delete, release, await.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_file_selector.h"
#include "support/fake_preferences.h"
#include "support/forwarding_gateway.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "models/customers/customer.h"
#include "pages/customers/customer_detail_page.h"
#include "pages/imports/import_data_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/section_registry.h"
#include "theme/morvane_theme.h"
#include "widgets/section/member_feature_gate.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <optional>

namespace {

// What a row starts: the page, and the call it runs, which the test awaits after the page went.
struct Started
{
    // Belongs to the window once added to its layout; dangles after the row deletes the page.
    QWidget *page = nullptr;
    // Kept outside the page so that it can still be awaited after the page is deleted. Empty until
    // the page is ready to run the call.
    std::optional<QCoro::Task<>> call;
};

} // namespace

// A page left while its service's call waits for the backend: the call goes on to its end with
// the service it was given (its later requests and its audit entry land) and touches nothing
// freed. Under the sanitizer build a service freed with its page shows as a use after free.
class ServiceOutlivesPageTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<ForwardingGateway> m_gateway;
    std::unique_ptr<FakeClock> m_clock;
    // Declared after m_clock and so destroyed before it, because its MessageHost is given the raw
    // clock pointer.
    std::unique_ptr<QWidget> m_window;
    FakePreferences m_preferences;
    FakeFileSelector m_files;
    QTemporaryDir m_dir;

    // The layout and the message host are created with the window as parent, so they go when it
    // does. The layout must exist before a page is added, since the callers use window->layout()
    // unchecked.
    QWidget *openWindow()
    {
        m_window = std::make_unique<QWidget>();
        new QVBoxLayout(m_window.get());
        new MessageHost(m_window.get(), m_clock.get());
        m_window->resize(1100, 800);
        m_window->show();
        return m_window.get();
    }

    // `query` is the text that follows "from", table and condition together, and only `params` are
    // bound. An aggregate returns one row even when nothing matches, so first() has a row to read.
    int count(const QString &query, const QStringList &params)
    {
        return m_backend->sql(QStringLiteral("select count(*)::int as n from ") + query, params).first().value("n").toInt();
    }

    // Returns the inserted row as JSON text, from which the test builds its Customer and takes the
    // id it later counts by.
    QString addCustomer(const QString &companyId, const QString &name)
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name)"
                                 " values ($1::uuid, 'company', $2) returning row_to_json(customers)::text as row"),
                  {companyId, name})
            .first()
            .value("row")
            .toString();
    }

    // The import page on a picked file, its mapping read from the file's header.
    ImportDataPage *importPage(const TestCompany &company, const QString &entity, const QByteArray &csv)
    {
        SectionRequest request;
        request.importEntity = entity;
        auto *page = qobject_cast<ImportDataPage *>(SectionRegistry::instance().create(
            QStringLiteral("import_data"), Company(company.id, company.name, company.owner.role), request));
        if (!page)
            return nullptr;
        m_window->layout()->addWidget(page);
        // Both the gate's status and the permission must have arrived before a file is picked; a
        // timeout gives null, which the caller's QVERIFY reports.
        if (!QTest::qWaitFor([page] { return page->gate()->status().has_value() && page->isPermissionLoaded(); }, 15000))
            return nullptr;
        const QString path = m_dir.filePath(entity + QStringLiteral(".csv"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return nullptr;
        file.write(csv);
        file.close();
        // Queued before pickFile() runs, so the fake selector has this path to answer with.
        m_files.openAnswers.append({path});
        awaitTask(page->pickFile());
        return page->table() ? page : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        try {
            m_backend = std::make_unique<TestBackend>();
            m_gateway = std::make_unique<ForwardingGateway>(m_backend->url());
            m_clock = std::make_unique<FakeClock>();
            awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
        } catch (const std::exception &error) {
            // QFAIL returns from here, so the theme and platform setup below is skipped, and Qt
            // Test then runs none of the rows.
            QFAIL(error.what());
        }
        MorvaneTheme::light().applyToApplication();
        Platform::setPreferences(&m_preferences);
        Platform::setFileSelector(&m_files);
    }

    void cleanupTestCase()
    {
        // Platform was given the addresses of members of this object, so they are withdrawn before
        // it is destroyed.
        Platform::setFileSelector(nullptr);
        Platform::setPreferences(nullptr);
    }

    void cleanup()
    {
        // Runs after failed rows too: a row that stopped before its own release would otherwise
        // leave a request held for the next one.
        m_gateway->release();
        m_window.reset();
    }

    void leavingMidCall_data()
    {
        // Selects the branch in the test; for the imports it is also the entity requested and the
        // name of the CSV file.
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("held"); // the first write the call makes
        QTest::newRow("customer deleted for good") << "delete" << QByteArray("/rest/v1/rpc/delete_customers_permanently");
        QTest::newRow("customers imported") << "customers" << QByteArray("/rest/v1/customers");
        QTest::newRow("systems imported") << "systems" << QByteArray("/rest/v1/systems");
    }

    void leavingMidCall()
    {
        QFETCH(QString, call);
        QFETCH(QByteArray, held);
        const TestCompany company = m_backend->createCompany();
        m_backend->signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
        const QJsonObject customerRow =
            QJsonDocument::fromJson(addCustomer(company.id, QStringLiteral("Rossi Impianti")).toUtf8()).object();
        QWidget *window = openWindow();

        // Set before the call starts, so its first write cannot slip through.
        m_gateway->holdUntilReleased("POST", held);
        Started started;
        if (call == QLatin1String("delete")) {
            auto *page = new CustomerDetailPage(Company(company.id, company.name, company.owner.role),
                                                Customer::fromMap(customerRow));
            window->layout()->addWidget(page);
            QTRY_VERIFY_WITH_TIMEOUT(page->mayEditCustomers(), 15000);
            started.page = page;
            // A QCoro task starts running at once, so the call is already on its way to the
            // question when the polling below begins.
            started.call.emplace(page->confirmDeleteCustomer());
            QDialog *question = nullptr;
            // The condition assigns on every poll, so `question` ends up as the dialog that was
            // found.
            QTRY_VERIFY_WITH_TIMEOUT((question = qobject_cast<QDialog *>(QApplication::activeModalWidget())), 10000);
            QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        } else {
            // Three data rows under a header. With the seeded customer, the customers import must
            // end at 1 + 3 = 4; the systems file names that same seeded customer in its Cliente
            // column.
            const QByteArray csv = call == QLatin1String("customers")
                ? QByteArray("Cognome;Nome\nVerdi;Anna\nBianchi;Ugo\nNeri;Ada\n")
                : QByteArray("Cliente;Nome impianto\nRossi Impianti;Centrale 1\nRossi Impianti;Centrale 2\n"
                             "Rossi Impianti;Centrale 3\n");
            ImportDataPage *page = importPage(company, call, csv);
            QVERIFY(page);
            started.page = page;
            started.call.emplace(page->runImport());
        }
        // Proves the call has reached its write; deleting earlier could catch it at another step.
        QTRY_COMPARE_WITH_TIMEOUT(m_gateway->heldCount(), 1, 15000);

        // The user leaves: the page goes while its first write is on its way.
        const QPointer<QWidget> page(started.page);
        // Deleted directly, not with deleteLater(), so the page is gone before the write is
        // released. The QPointer clears itself on destruction, which the next check relies on.
        delete started.page;
        QVERIFY(!page);
        m_gateway->release();
        awaitTask(std::move(*started.call), 60000);

        if (call == QLatin1String("delete")) {
            // The deletion's own check ran, and its audit entry was written.
            QTRY_COMPARE_WITH_TIMEOUT(
                count(QStringLiteral("public.customers where id = $1::uuid"), {customerRow.value("id").toString()}), 0, 15000);
            QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("public.audit_events where company_id = $1::uuid"
                                                           " and event_type = 'customer.bulk_delete_permanent'"),
                                            {company.id}),
                                      1, 15000);
        } else if (call == QLatin1String("customers")) {
            // Every row after the held one was written too.
            QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("public.customers where company_id = $1::uuid"), {company.id}), 4,
                                      15000);
        } else {
            // One system for each of the three Centrale rows.
            QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("public.systems where company_id = $1::uuid"), {company.id}), 3,
                                      15000);
        }
    }
};

MORVANE_TEST_MAIN(ServiceOutlivesPageTest)
#include "service_outlives_page_test.moc"
