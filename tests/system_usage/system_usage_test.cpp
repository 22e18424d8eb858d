/*
 * Checks the usage figures in three layers: pure conversions driven by tables, the backend
 * procedure called through the repository, and the page in a real window. The table tests need no
 * backend, while the others share one connection made in initTestCase and stay independent by
 * creating their own companies. Expected counts therefore come only from what a test itself
 * uploads or inserts. The page is always built over one member's client, so what it shows or
 * refuses follows from that member's rights on the backend.
 */
#include "backend_client/backend_exception.h"
#include "backend_client/storage_bucket.h"
#include "backend_client/storage_client.h"
#include "models/company/company.h"
#include "models/company/system_usage.h"
#include "pages/team/system_usage_page.h"
#include "runner/test_entry.h"
#include "services/company/system_usage_repository.h"
#include "support/await.h"
#include "support/parse_json.h"
#include "support/screenshots.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"
#include "widgets/text/text.h"
#include "widgets/section/unified_section_actions.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// The usage figures: their reading, their byte format, the backend procedure and the page.
class SystemUsageTest : public QObject
{
    Q_OBJECT

private:
    // Made once for the whole run. Tests add companies to it and do not remove them here, so an
    // expected figure must be tied to one company id.
    std::unique_ptr<TestBackend> m_backend;
    // Owns the page under test through Qt parenthood, so a page pointer is valid only until the
    // window is replaced or reset.
    std::unique_ptr<QWidget> m_window;

    // Builds and shows the page as the given member would see it: the role goes into the Company
    // and the member's own client into the repository. The window keeps ownership of the returned
    // page.
    SystemUsagePage *open(const TestCompany &company, const TestMember &member, int width = 1100)
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        // Without margins the page gets the full window width, so the width passed in is the one
        // its layout works with.
        layout->setContentsMargins(0, 0, 0, 0);
        auto *page = new SystemUsagePage(Company(company.id, company.name, member.role), nullptr,
                                         std::make_shared<SupabaseSystemUsageRepository>(member.client.get()));
        layout->addWidget(page);
        m_window->resize(width, 900);
        m_window->show();
        return page;
    }

    // Collects the texts in the order findChildren gives them, which lets callers compare by
    // position. Hidden labels are included as well, so this says nothing about visibility.
    static QStringList shown(const QWidget *root, const QString &name)
    {
        QStringList texts;
        for (const Text *text : root->findChildren<Text *>(name))
            texts.append(text->text());
        return texts;
    }

    // An entry counts as enabled when it carries a handler: an empty onSelected converts to false.
    static bool refreshEnabled(const SystemUsagePage *page)
    {
        for (const UnifiedSectionActions::Entry &entry : page->toolbar()->entries()) {
            if (entry.label == QStringLiteral("Aggiorna"))
                return bool(entry.onSelected);
        }
        // Stops the run when the label is not found, since returning false would let a renamed
        // entry pass as a disabled one.
        qFatal("no refresh entry");
    }

    // Stores a file of exactly the given size under the member's own rights. The content is only
    // repeated letters, as the tests look at the byte count and never at the image. Callers start
    // the path with the company id.
    void upload(const TestMember &member, const QString &path, int size)
    {
        FileOptions options;
        options.contentType = QStringLiteral("image/png");
        awaitTask(member.client->storage().from(QStringLiteral("company-branding")).upload(path, QByteArray(size, 'x'), options));
    }

private slots:
    void initTestCase()
    {
        // Turns a failed start into a readable message. When initTestCase fails, Qt Test does not
        // run the test functions, so they need not check m_backend for null.
        try {
            m_backend = std::make_unique<TestBackend>();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // Qt Test calls this after each test function and each data row, also after a failed one, so
    // no page lives on into the next test.
    void cleanup() { m_window.reset(); }

    // The rows sit on both sides of each unit step of 1024. Bytes have no decimals, KB and MB have
    // one, GB and TB have two.
    void formatBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("last byte value") << qint64(1023) << "1023 B";
        QTest::newRow("one kilobyte") << qint64(1024) << "1.0 KB";
        // The unit is chosen before rounding: 1048575 is below 1048576 and stays in KB, then
        // 1048575 / 1024 = 1023.999 is rounded to 1024.0.
        QTest::newRow("rounds up within KB") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("one megabyte") << qint64(1048576) << "1.0 MB";
        QTest::newRow("1.5 MB") << qint64(1572864) << "1.5 MB";
        // The same effect one unit higher: 1073741823 / 1048576 is just under 1024 and prints as
        // 1024.0 MB, not as 1.00 GB.
        QTest::newRow("just under a gigabyte") << qint64(1073741823) << "1024.0 MB";
        QTest::newRow("one gigabyte, two decimals") << qint64(1073741824) << "1.00 GB";
        QTest::newRow("2.25 GB") << qint64(2415919104) << "2.25 GB";
        QTest::newRow("one terabyte") << qint64(1099511627776) << "1.00 TB";
        // TB is the last unit, so the number grows past 1024 instead of changing unit. The product
        // is 2 to the 51st and fits in a qint64.
        QTest::newRow("no unit above TB") << qint64(1099511627776) * 2048 << "2048.00 TB";
    }

    void formatBytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(SystemUsagePage::formatBytes(bytes), expected);
    }

    // A value that cannot be read as a whole number becomes 0 and raises no error, so one bad
    // figure does not cost the others.
    void fromMap_readsWholeNumbersLeniently_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<qint64>("customers");
        QTest::newRow("integer") << R"({"customers": 12})" << qint64(12);
        QTest::newRow("text holding 12") << R"({"customers": "12"})" << qint64(12);
        QTest::newRow("12.9 truncated") << R"({"customers": 12.9})" << qint64(12);
        QTest::newRow("-3.7 toward zero") << R"({"customers": -3.7})" << qint64(-3);
        // Above 4294967296, so a 32-bit step anywhere in the reading would change the value.
        QTest::newRow("beyond 32 bits") << R"({"customers": 5000000000})" << qint64(5000000000);
        QTest::newRow("big number as text") << R"({"customers": "9000000000000"})" << qint64(9000000000000);
        QTest::newRow("unparsable text") << R"({"customers": "dodici"})" << qint64(0);
        // Text must be a whole number as it stands. The number 12.9 is truncated to 12, but the
        // text "12.5" is not parsed that far and gives 0.
        QTest::newRow("decimal text") << R"({"customers": "12.5"})" << qint64(0);
        QTest::newRow("null") << R"({"customers": null})" << qint64(0);
        QTest::newRow("missing") << R"({})" << qint64(0);
        QTest::newRow("list") << R"({"customers": [1]})" << qint64(0);
        QTest::newRow("boolean") << R"({"customers": true})" << qint64(0);
    }

    void fromMap_readsWholeNumbersLeniently()
    {
        QFETCH(QString, json);
        QFETCH(qint64, customers);
        const SystemUsage usage = SystemUsage::fromMap(parseObject(json));
        QCOMPARE(usage.customers(), customers);
        // No row has a users key, so this also shows that a missing figure reads as 0 whatever the
        // customers value was.
        QCOMPARE(usage.users(), qint64(0));
    }

    // Eight different values make any two swapped keys fail the comparison. The constructor takes
    // the figures in the order of the keys here; company_id and generated_at have no place in it.
    void fromMap_readsEveryKey()
    {
        const QJsonObject answer = QJsonDocument::fromJson(
            R"({"company_id": "x", "generated_at": "2024-01-01T00:00:00Z", "customers": 1, "systems": 2,
                "interventions": 3, "documents": 4, "users": 5, "audit_events": 6, "storage_bytes": 7,
                "database_bytes_estimate": 8})").object();
        QCOMPARE(SystemUsage::fromMap(answer), SystemUsage(1, 2, 3, 4, 5, 6, 7, 8));
    }

    // Even a list holding one usable object is refused: the answer must be the object itself and
    // is never unwrapped.
    void fromAnswer_refusesWhatIsNotAnObject_data()
    {
        QTest::addColumn<QJsonValue>("answer");
        QTest::newRow("list") << QJsonValue(QJsonArray{QJsonObject{{QStringLiteral("customers"), 1}}});
        QTest::newRow("plain text") << QJsonValue(QStringLiteral("ok"));
        QTest::newRow("null") << QJsonValue();
    }

    // Here the reading is strict, unlike fromMap: a wrong overall shape throws, so it cannot pass
    // for a company whose figures are all zero.
    void fromAnswer_refusesWhatIsNotAnObject()
    {
        QFETCH(QJsonValue, answer);
        try {
            SupabaseSystemUsageRepository::fromAnswer(answer);
            QFAIL("an answer that is not an object was accepted");
        } catch (const AppException &error) {
            QCOMPARE(error.message(), QStringLiteral("Risposta utilizzo sistema non valida."));
        }
    }

    // Each figure gets rows that must count and, for files and users, rows that must not. Storage
    // is 1000 + 2500 = 3500 with the other company's 7000 left out, and users are the three
    // members less the deactivated one.
    void procedure_countsTheCompanysRowsAndFiles()
    {
        TestCompany company = m_backend->createCompany();
        TestCompany other = m_backend->createCompany();
        upload(company.owner, company.id + QStringLiteral("/logo-a.png"), 1000);
        upload(company.admin, company.id + QStringLiteral("/logo-b.png"), 2500);
        upload(other.owner, other.id + QStringLiteral("/logo.png"), 7000); // another company's file
        for (const QString &type : {QStringLiteral("auth.login"), QStringLiteral("user.invite")})
            m_backend->sql(QStringLiteral("insert into public.audit_events (company_id, actor_user_id, event_type, entity_type) "
                                          "values ($1::uuid, $2::uuid, $3, 'session')"),
                           {company.id, company.owner.user.id, type});
        m_backend->sql(QStringLiteral("update public.company_members set active = false where company_id = $1::uuid and user_id = $2::uuid"),
                       {company.id, company.technician.user.id});

        // Asks as the admin, while the page tests ask as the owner, so both allowed roles are
        // covered between them.
        SupabaseSystemUsageRepository repository(company.admin.client.get());
        const SystemUsage usage = awaitTask(repository.loadForCompany(company.id));
        QCOMPARE(usage.storageBytes(), qint64(3500));
        QCOMPARE(usage.auditEvents(), qint64(2));
        QCOMPARE(usage.users(), qint64(2)); // the deactivated technician no longer counts
        // The exact size depends on how the database stores its rows, so only bounds are checked.
        QVERIFY(usage.databaseBytesEstimate() > 0);

        // One more row makes the estimate grow.
        m_backend->sql(QStringLiteral("insert into public.audit_events (company_id, actor_user_id, event_type, entity_type, metadata) "
                                      "values ($1::uuid, $2::uuid, 'vault.import', 'vault_import', jsonb_build_object('note', repeat('x', 500)))"),
                       {company.id, company.owner.user.id});
        const SystemUsage grown = awaitTask(repository.loadForCompany(company.id));
        QCOMPARE(grown.auditEvents(), qint64(3));
        // The note alone holds 500 characters, so with its other columns the new row must add more
        // than 500 to the first reading.
        QVERIFY(grown.databaseBytesEstimate() > usage.databaseBytesEstimate() + 500);
    }

    // Both callers are signed in, but one has too low a role and the other has the right role in
    // the wrong company. The procedure must check role and company together.
    void procedure_refusesWhoIsNotOwnerOrAdmin()
    {
        TestCompany company = m_backend->createCompany();
        TestCompany other = m_backend->createCompany();
        struct Case
        {
            const char *name;
            const TestMember *member;
        };
        const Case cases[]{{"technician of the company", &company.technician},
                           {"owner of another company", &other.owner}};
        for (const Case &c : cases) {
            SupabaseSystemUsageRepository repository(c.member->client.get());
            try {
                awaitTask(repository.loadForCompany(company.id));
                QFAIL(c.name);
            } catch (const PostgrestException &error) {
                // 42501 is the PostgreSQL code for insufficient privilege. Checking it keeps some
                // other database error from passing as a refusal.
                QVERIFY2(error.code() == QStringLiteral("42501"), c.name);
            }
        }
    }

    void page_showsFiguresAndFlowsWithTheWidth()
    {
        TestCompany company = m_backend->createCompany();
        upload(company.owner, company.id + QStringLiteral("/logo.png"), 2048);
        SystemUsagePage *page = open(company, company.owner);
        // The load is already under way when open returns. These two checks must stay ahead of the
        // wait below, which lets it finish.
        QVERIFY(page->isLoading());
        QVERIFY(!refreshEnabled(page)); // no second load while one runs
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 15000);
        QVERIFY(!page->error());
        QVERIFY(refreshEnabled(page));
        // Values are in card order. The fifth is the users: owner, admin and technician of a new
        // company make 3.
        QCOMPARE(shown(page, QStringLiteral("usageValue")),
                 (QStringList{"0", "0", "0", "0", "3", "0"}));
        const QStringList storage = shown(page, QStringLiteral("usageStorageValue"));
        QCOMPARE(storage.size(), 2);
        // Only the unit of the first value is checked because its size is not fixed by the test.
        // The second is exact: 2048 / 1024 = 2.0 KB.
        QVERIFY2(storage.at(0).endsWith(QStringLiteral(" KB")) || storage.at(0).endsWith(QStringLiteral(" B")), qPrintable(storage.at(0)));
        QCOMPARE(storage.at(1), QStringLiteral("2.0 KB"));
        QCOMPARE(page->findChild<Text *>(QStringLiteral("usageCompanyName"))->text(), company.name);
        QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("system-usage-page")));

        // The widths come in pairs around each limit: three columns from 1000, two from 650, one
        // below that, and the storage cards side by side from 760.
        struct Width
        {
            int contentWidth;
            int columns;
            bool sideBySide;
        };
        const QWidget *content = page->findChild<QWidget *>(QStringLiteral("usageContent"));
        // The limits apply to the content, not to the window, so the difference is measured once
        // and added to each wanted width. This relies on it staying the same at every size.
        const int margins = m_window->width() - content->width();
        for (const Width &w : {Width{1000, 3, true}, Width{999, 2, true}, Width{760, 2, true}, Width{759, 2, false},
                               Width{650, 2, false}, Width{649, 1, false}}) {
            m_window->resize(w.contentWidth + margins, 900);
            // The layout may follow the resize only after events are processed, hence the retrying
            // check before the columns are read.
            QTRY_COMPARE(content->width(), w.contentWidth);
            QCOMPARE(page->shownCounterColumns(), w.columns);
            QCOMPARE(page->storageShownSideBySide(), w.sideBySide);
            // Cards of one row share the width with 12 between them.
            const QList<QWidget *> cards = page->findChildren<QWidget *>(QStringLiteral("usageCounter"));
            // The last card of the first row must be level with the first card, and the next one
            // must be lower. With three columns, card 2 is beside card 0 and card 3 starts the
            // second row.
            QTRY_COMPARE(cards.at(0)->y(), cards.at(w.columns - 1)->y());
            if (w.columns < 6)
                QTRY_VERIFY(cards.at(w.columns)->y() > cards.at(0)->y());
        }
    }

    // A technician is refused by the backend, which gives a dependable failure without faking one.
    void page_showsTheErrorCardAndRetries()
    {
        TestCompany company = m_backend->createCompany();
        SystemUsagePage *page = open(company, company.technician);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 15000);
        QVERIFY(page->error());
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("usageErrorCard"))->isVisible());
        QVERIFY(!page->findChild<QWidget *>(QStringLiteral("usageContent"))->isVisible());
        QCOMPARE(page->findChild<Text *>(QStringLiteral("usageErrorText"))->text(), *page->error());

        // Promoted meanwhile: "Riprova" reads again and shows the figures.
        m_backend->sql(QStringLiteral("update public.company_members set role = 'admin' where company_id = $1::uuid and user_id = $2::uuid"),
                       {company.id, company.technician.user.id});
        // The page still holds the technician role it was built with. The retry succeeds because
        // the backend looks at the role stored now.
        page->findChild<QPushButton *>(QStringLiteral("usageRetry"))->click();
        // Both conditions are needed: the old error is still set at first, so the wait cannot end
        // on the state from before the retry.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && !page->error(), 15000);
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("usageContent"))->isVisible());
        QCOMPARE(shown(page, QStringLiteral("usageValue")).at(4), QStringLiteral("3"));
    }
};

MORVANE_TEST_MAIN(SystemUsageTest)
#include "system_usage_test.moc"
