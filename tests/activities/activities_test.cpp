/*
 * Checks activities from the parsing of a row up to the list page, the recording dialog and the
 * worklog, all against a local backend. Pages use the shared BackendClient, whose requests go
 * through a gateway that can refuse or delay chosen ones. Tests usually create a company, add rows
 * with SQL, open a page as one member and compare the widgets with what the tables hold. The
 * opening helpers sign the member in, build a window and return after the first load has ended.
 * cleanup() drops the window and resets the gateway, so one test's refusals do not reach the next.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_file_selector.h"
#include "support/fake_image_picker.h"
#include "support/fake_preferences.h"
#include "support/fake_printing.h"
#include "support/forwarding_gateway.h"
#include "support/parse_json.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "models/activities/activity.h"
#include "models/activities/activity_time.h"
#include "models/company/company.h"
#include "pages/activities/activities_page.h"
#include "pages/activities/activity_dialog.h"
#include "pages/activities/activity_worklog_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/activities/activity_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/customers/customer_search_field.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/lists/list_page.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Passes everything on; can refuse one storage upload, refuse reads of activities or customers,
// and hold back the work orders of one customer, to play an answer that arrives late.
class ActivitiesGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // Counts the uploads seen since the last cleanup(), including those that are let through.
    int uploads = 0;
    int refuseUpload = 0; // the upload to refuse, counted from 1; 0: none
    bool refuseActivityReads = false;
    bool refuseCustomerReads = false;
    QByteArray slowCustomer; // its work orders answer after 400 ms

protected:
    // Decides on each request before it is passed on: a returned answer replaces the backend's,
    // and nullopt lets the request go through. Targets are compared by their beginning, so the
    // query string does not matter.
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        const Answer refused{500, "application/json", "{\"message\":\"Servizio non disponibile\"}", {}};
        // The counter moves only when the first two tests hold, thus only for uploads. It is at
        // least 1 when compared, so a refuseUpload of 0 never matches. With 2, the first upload
        // passes, the second is refused and the third passes again.
        if (method == "POST" && target.startsWith("/storage/v1/object/") && ++uploads == refuseUpload)
            return refused;
        if (method == "GET" && target.startsWith("/rest/v1/activities") && refuseActivityReads)
            return refused;
        if (method == "GET" && target.startsWith("/rest/v1/customers") && refuseCustomerReads)
            return refused;
        return std::nullopt;
    }

    // Returns how many milliseconds to hold the answer back; 0 means no delay.
    int holdMs(const QByteArray &target) override
    {
        // The check for empty is needed because every byte array contains the empty one; without
        // it each work order request would be delayed.
        if (!slowCustomer.isEmpty() && target.startsWith("/rest/v1/work_orders") && target.contains(slowCustomer))
            return 400;
        return 0;
    }
};

} // namespace

// Activities: the spans as every page writes them, the backend's rules, and the activities page,
// the record activity dialog and the worklog as widgets on the offscreen platform against the
// local backend.
class ActivitiesTest : public QObject
{
    Q_OBJECT

private:
    // Destruction runs from the last member to the first: the window goes before the clock and the
    // fakes, and the gateway before the backend it forwards to.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<ActivitiesGateway> m_gateway;
    std::unique_ptr<FakeFileSelector> m_files;
    std::unique_ptr<FakeClock> m_clock; // snack bars stay until removed
    FakePreferences m_preferences;
    FakePrinting m_printing;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QWidget> m_window;
    // Both belong to the widget tree under m_window and are no longer valid once cleanup() has
    // destroyed it.
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;

    // Signs in on the shared client. cleanup() does not sign out here, so each page test starts by
    // putting its own member in place of the last one.
    void signIn(const TestMember &member)
    {
        m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
    }

    QString addCustomer(const QString &companyId, const QString &name)
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name)"
                                 " values ($1::uuid, 'company', $2) returning id::text as id"),
                  {companyId, name})
            .first()
            .value("id")
            .toString();
    }

    // The title is fixed to "Impianto", which is why the tests expect labels such as "C-7 •
    // Impianto".
    QString addWorkOrder(const TestCompany &company, const QString &customerId, const QString &code)
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.work_orders (company_id, customer_id, code, title, created_by)"
                                 " values ($1::uuid, $2::uuid, $3, 'Impianto', $4::uuid) returning id::text as id"),
                  {company.id, customerId, code, company.owner.user.id})
            .first()
            .value("id")
            .toString();
    }

    // Written as the database owner, as another system might: times may be missing.
    QString addActivity(const TestCompany &company, const QString &customerId, const QString &startedAt,
                        const QString &endedAt, const QString &technician = {}, const QString &workOrderId = {},
                        const QString &work = QStringLiteral("Manutenzione"), const QString &materials = {},
                        const QString &notes = {}, const QString &billing = {})
    {
        // Parameters travel as text, so nullif turns an empty one into null before the cast; an
        // empty string would not cast to a uuid or a timestamp. The technician fills two columns,
        // as the person who did the work and as the author, and an entry without a technician has
        // no author either.
        return m_backend
            ->sql(QStringLiteral("insert into public.activities (company_id, customer_id, started_at, ended_at,"
                                 " technician_user_id, work_order_id, work_description, extra_materials, notes,"
                                 " billing_status, created_by) values ($1::uuid, $2::uuid, nullif($3, '')::timestamptz,"
                                 " nullif($4, '')::timestamptz, nullif($5, '')::uuid, nullif($6, '')::uuid, $7,"
                                 " nullif($8, ''), nullif($9, ''), nullif($10, ''), nullif($5, '')::uuid)"
                                 " returning id::text as id"),
                  {company.id, customerId, startedAt, endedAt, technician, workOrderId, work, materials, notes,
                   billing})
            .first()
            .value("id")
            .toString();
    }

    // Returns whole rows as JSON, so a test can look at columns it did not list. The table and the
    // condition are pasted into the statement and must be fixed text from the test; values go
    // through args. Sorting by creation time, then id, gives the rows a steady order.
    QList<QJsonObject> rowsOf(const QString &table, const QString &where, const QStringList &args)
    {
        QList<QJsonObject> rows;
        for (const QJsonObject &row :
             m_backend->sql(QStringLiteral("select row_to_json(r)::text as row from public.%1 r where %2"
                                           " order by created_at, id")
                                .arg(table, where),
                            args))
            rows.append(parseObject(row.value("row").toString()));
        return rows;
    }

    // Inserts the member's rights or, if a row for this company and user exists, changes just
    // these two columns.
    void setPermissions(const TestCompany &company, const QString &userId, bool view, bool edit)
    {
        m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id,"
                                      " can_view_activities, can_edit_activities) values ($1::uuid, $2::uuid,"
                                      " $3::boolean, $4::boolean) on conflict (company_id, user_id) do update set"
                                      " can_view_activities = $3::boolean, can_edit_activities = $4::boolean"),
                       {company.id, userId, view ? "true" : "false", edit ? "true" : "false"});
    }

    // Replaces any earlier window. It is shown at once because many checks ask isVisible(), which
    // needs a visible window.
    void openWindow(int width = 1100)
    {
        m_window = std::make_unique<QWidget>();
        MorvaneTheme::light().applyToApplication();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_navigator = new Navigator;
        layout->addWidget(m_navigator);
        m_messages = new MessageHost(m_window.get(), m_clock.get());
        m_window->resize(width, 900);
        m_window->show();
    }

    // Makes the page through the registry, as the application's sections are made, and returns
    // null if the key yields another type, so callers check the result first. It comes back once
    // the data has loaded and the access check has an answer, whichever is later. The wait sits in
    // a lambda because the macro returns without a value.
    template <typename Page>
    Page *openSection(const QString &key, const TestCompany &company, const TestMember &member)
    {
        signIn(member);
        openWindow();
        QWidget *made = SectionRegistry::instance().create(key, Company(company.id, company.name, member.role));
        auto *page = qobject_cast<Page *>(made);
        if (!page)
            return nullptr;
        m_navigator->setFirstPage(page);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->gate()->status(), 15000); }();
        return page;
    }

    // The member's own id is passed in as the technician of the new entry. The dialog deletes
    // itself on closing, so a test that closes it watches it through a QPointer instead of using
    // the returned pointer again.
    ActivityDialog *openDialog(const TestCompany &company, const TestMember &member)
    {
        signIn(member);
        openWindow();
        auto *dialog = new ActivityDialog(Company(company.id, company.name, member.role), member.user.id, m_window.get());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoading(), 15000); }();
        return dialog;
    }

    // Writes a file into the temporary directory and returns its path, to be handed out by the
    // fake file selector or camera.
    QString pickable(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir->filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // Only the first visible text counts. The clock stands still, so tests remove a message before
    // they expect the next.
    QString snack() const
    {
        const QStringList texts = m_messages->visibleTexts();
        return texts.isEmpty() ? QString() : texts.first();
    }

    // Reduces rows to their ids, so one comparison covers which rows are present and in what
    // order.
    template <typename Row> static QStringList ids(const QList<Row> &rows)
    {
        QStringList values;
        for (const Row &row : rows)
            values.append(row.id());
        return values;
    }

    // A null or missing value becomes an empty string here, so tests that care about null look at
    // the row itself.
    static QStringList texts(const QList<QJsonObject> &rows, const QString &key)
    {
        QStringList values;
        for (const QJsonObject &row : rows)
            values.append(row.value(key).toString());
        return values;
    }

private slots:
    // The client is given the gateway's address and not the backend's, or nothing could be refused
    // or delayed. An exception during the start is turned into a failure that carries its text.
    void initTestCase()
    {
        try {
            m_backend = std::make_unique<TestBackend>();
            m_gateway = std::make_unique<ActivitiesGateway>(m_backend->url());
            m_clock = std::make_unique<FakeClock>();
            awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        m_files = std::make_unique<FakeFileSelector>();
        Platform::setFileSelector(m_files.get());
        Platform::setPreferences(&m_preferences);
        Platform::setPrinting(&m_printing);
        m_dir = std::make_unique<QTemporaryDir>();
    }

    // Takes the fakes back before they are destroyed, since Platform was given plain pointers.
    void cleanupTestCase()
    {
        Platform::setFileSelector(nullptr);
        Platform::setPreferences(nullptr);
        Platform::setPrinting(nullptr);
    }

    // Runs after every test and every data row, including failed ones, so a test that stops
    // halfway does not leave a refusal switched on. The window goes first, while the gateway still
    // answers.
    void cleanup()
    {
        m_window.reset();
        m_gateway->uploads = 0;
        m_gateway->refuseUpload = 0;
        m_gateway->refuseActivityReads = false;
        m_gateway->refuseCustomerReads = false;
        m_gateway->slowCustomer.clear();
        m_files->openAnswers.clear();
        m_files->calls.clear();
    }

    // One span as the activities page, the dialog's worked time and the worklog write it.
    // What the pages read of a row: identifiers stored as numbers, absent and null embedded
    // rows, a missing billing status, the two rules for the customer's name.
    void activityFromMap_data()
    {
        // The customer's name has two forms: the list name is kept as stored, and the sheet name
        // is trimmed and falls back to other fields.
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("technician");
        QTest::addColumn<QString>("billing");
        QTest::addColumn<QString>("listName");
        QTest::addColumn<QString>("sheetName");
        QTest::addColumn<QString>("workOrder");
        QTest::newRow("as stored") << QByteArray(R"({"technician_user_id": "u", "billing_status": "billed",
                             "customers": {"customer_type": "company", "company_name": " Rossi "},
                             "work_orders": {"code": "C-7", "title": "Impianto"}})")
                                   << "u"
                                   << "billed"
                                   << " Rossi "
                                   << "Rossi"
                                   << "C-7 • Impianto";
        // Numeric ids and titles are read as text. The empty company name stays empty in the list,
        // while the sheet goes on to the first name "Anna". With a null code the work order is
        // just "12", without a bullet.
        QTest::newRow("numbers, company without a name")
            << QByteArray(R"({"technician_user_id": 7, "customers": {"customer_type": "company", "company_name": "",
                             "first_name": "Anna"}, "work_orders": {"code": null, "title": 12}})")
            << "7"
            << "pending"
            << ""
            << "Anna"
            << "12";
        // Null embedded rows and missing ones must read the same, which is why this row and the
        // next expect equal results: status "pending" and the customer name "Cliente".
        QTest::newRow("nulls") << QByteArray(R"({"technician_user_id": null, "billing_status": null, "customers": null,
                                                "work_orders": null})")
                               << "(none)"
                               << "pending"
                               << "Cliente"
                               << "Cliente"
                               << "";
        QTest::newRow("absent") << QByteArray("{}") << "(none)"
                                << "pending"
                                << "Cliente"
                                << "Cliente"
                                << "";
    }

    void activityFromMap()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, technician);
        QFETCH(QString, billing);
        QFETCH(QString, listName);
        QFETCH(QString, sheetName);
        QFETCH(QString, workOrder);
        const Activity activity = Activity::fromMap(parseObject(row));
        // The text "(none)" marks an absent technician, so it cannot be confused with an empty id.
        QCOMPARE(activity.technicianUserId().value_or(QStringLiteral("(none)")), technician);
        QCOMPARE(activity.billingStatus(), billing);
        QCOMPARE(activity.customerName(), listName);
        QCOMPARE(activity.sheetCustomerName(), sheetName);
        QCOMPARE(ActivityWorklogPage::workOrderName(activity), workOrder);
    }

    // The same span is written in two ways: the list prints plain minutes and keeps negative
    // spans, while the worklog pads minutes to two digits and counts a negative span as zero.
    void spans_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("duration"); // activities page; the dialog adds "Ore lavorate: "
        QTest::addColumn<QString>("hours");    // worklog
        QTest::newRow("59 min") << "2025-03-05T08:00:00Z" << "2025-03-05T08:59:00Z" << "0 h 59 min" << "0 h 59 min";
        QTest::newRow("3 h") << "2025-03-05T08:00:00Z" << "2025-03-05T11:00:00Z" << "3 h 0 min" << "3 h 00 min";
        // The hours are cut toward zero and the minutes lose their sign: -30 minutes give 0 hours
        // and 30 minutes, and -90 give -1 and 30. The worklog shows zero for both.
        QTest::newRow("-30 min") << "2025-03-05T09:00:00Z" << "2025-03-05T08:30:00Z" << "0 h 30 min" << "0 h 00 min";
        QTest::newRow("-90 min") << "2025-03-05T09:30:00Z" << "2025-03-05T08:00:00Z" << "-1 h 30 min" << "0 h 00 min";
        QTest::newRow("125 min") << "2025-03-05T08:00:00+01:00" << "2025-03-05T10:05:00+01:00" << "2 h 5 min"
                                 << "2 h 05 min";
        // Hours do not roll over into days: 1500 minutes are 25 hours.
        QTest::newRow("1500 min") << "2025-03-05T08:00:00Z" << "2025-03-06T09:00:00Z" << "25 h 0 min"
                                  << "25 h 00 min";
        // From 0.999999 s to 60.5 s is about 59.5 seconds, and an unfinished minute is not
        // counted.
        QTest::newRow("fractions of a second") << "2025-03-05T08:00:00.999999+00:00" << "2025-03-05T08:01:00.5+00:00"
                                               << "0 h 0 min" << "0 h 00 min";
        // In UTC the start is 13:30 and the end 13:31, so one minute is left once both offsets are
        // applied.
        QTest::newRow("offsets") << "2025-03-05T08:00:00-05:30" << "2025-03-05T14:31:00+01:00" << "0 h 1 min"
                                 << "0 h 01 min";
        // Without a readable start and end the list shows no duration at all, while the worklog
        // still needs a number and takes zero. The word in the next row is not a time and is
        // treated like a missing one.
        QTest::newRow("missing end") << "2025-03-05T08:00:00Z" << "" << "" << "0 h 00 min";
        QTest::newRow("unreadable start") << "ieri" << "2025-03-05T08:00:00Z" << "" << "0 h 00 min";
    }

    void spans()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, duration);
        QFETCH(QString, hours);
        // An empty cell in the table above stands for a database null, not for an empty string.
        const QJsonValue started = start.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(start);
        const QJsonValue ended = end.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(end);
        const Activity row = Activity::fromMap({{"started_at", started}, {"ended_at", ended}});
        QCOMPARE(ActivitiesPage::duration(row), duration);
        QCOMPARE(ActivitiesPage::detailLines(row).isEmpty(), duration.isEmpty()); // no line without a span
        QCOMPARE(ActivityWorklogPage::hoursLabel(ActivityWorklogPage::minutes(row)), hours);
        const std::optional<QDateTime> from = ActivityTime::parse(started);
        const std::optional<QDateTime> to = ActivityTime::parse(ended);
        // The two last rows have one time that cannot be parsed, and the dialog's text needs both,
        // so it is compared only when they exist.
        if (from && to)
            QCOMPARE(ActivityDialog::workedTimeText(*from, *to), QStringLiteral("Ore lavorate: ") + duration);
    }

    // What the page hides the backend refuses: an entry for another technician, a work order of
    // another customer, a member without the edit right; nobody changes a written entry.
    void backendRules()
    {
        // Uses the technician's own client and the service directly, without a page, so nothing in
        // the user interface can stop a bad entry before the backend sees it.
        const TestCompany company = m_backend->createCompany();
        const QString customerId = addCustomer(company.id, QStringLiteral("Bianchi"));
        const QString otherCustomer = addCustomer(company.id, QStringLiteral("Neri"));
        const QString otherWorkOrder = addWorkOrder(company, otherCustomer, QStringLiteral("N-1"));
        ActivityService service(*company.technician.client);
        const QDateTime start = QDateTime(QDate(2025, 3, 5), QTime(8, 0), Qt::UTC);
        // A draft that must be accepted. The refused ones below are copies with one field changed,
        // so the changed field has to be the reason.
        const ActivityDraft own{company.id, customerId, std::nullopt, company.technician.user.id, start,
                                start.addSecs(3600), QStringLiteral("Manutenzione"), std::nullopt, std::nullopt};
        // Takes the draft by value, since the service consumes it and the original is used again
        // later. Any exception counts as a refusal.
        const auto refused = [&](ActivityDraft draft) {
            try {
                awaitTask(service.insertActivity(std::move(draft)));
            } catch (const std::exception &) {
                return true;
            }
            return false;
        };
        ActivityDraft forAnother = own;
        forAnother.technicianUserId = company.admin.user.id;
        QVERIFY(refused(forAnother));
        ActivityDraft foreignWorkOrder = own;
        foreignWorkOrder.workOrderId = otherWorkOrder;
        QVERIFY(refused(foreignWorkOrder));
        ActivityDraft backwards = own;
        // An end equal to the start is already enough to be refused.
        backwards.endedAt = start;
        QVERIFY(refused(backwards));
        QCOMPARE(rowsOf("activities", "company_id = $1::uuid", {company.id}).size(), 0);

        const QString id = awaitTask(service.insertActivity(own));
        const QList<QJsonObject> stored = rowsOf("activities", "company_id = $1::uuid", {company.id});
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().value("id").toString(), id);
        QCOMPARE(stored.first().value("created_by").toString(), company.technician.user.id);
        QCOMPARE(stored.first().value("technician_user_id").toString(), company.technician.user.id);
        // The status stays null in the table; it becomes "pending" only when a row is read into an
        // Activity.
        QVERIFY(stored.first().value("billing_status").isNull());

        // No update or delete reaches the table.
        try {
            // It does not matter whether these calls throw or simply match no row, so exceptions
            // are ignored; the row read back afterwards decides.
            awaitTask(company.technician.client->from("activities")
                          .update(QJsonObject{{"work_description", "Cambiata"}})
                          .eq("id", id)
                          .execute());
        } catch (const std::exception &) {
        }
        try {
            awaitTask(company.owner.client->from("activities").remove().eq("id", id).execute());
        } catch (const std::exception &) {
        }
        const QList<QJsonObject> after = rowsOf("activities", "company_id = $1::uuid", {company.id});
        QCOMPARE(after.size(), 1);
        QCOMPARE(after.first().value("work_description").toString(), QStringLiteral("Manutenzione"));

        // Viewing stays allowed and editing is withdrawn. The very draft accepted above must now
        // be refused, and the row count must stay at 1.
        setPermissions(company, company.technician.user.id, true, false);
        QVERIFY(refused(own));
        QCOMPARE(rowsOf("activities", "company_id = $1::uuid", {company.id}).size(), 1);
    }

    // A document points only at its author's own activity of the same customer.
    void documentLinks()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customerId = addCustomer(company.id, QStringLiteral("Bianchi"));
        const QString otherCustomer = addCustomer(company.id, QStringLiteral("Neri"));
        const QString technicianActivity =
            addActivity(company, customerId, "2025-03-05T08:00:00Z", "2025-03-05T09:00:00Z", company.technician.user.id);
        const QString otherCustomerActivity = addActivity(company, otherCustomer, "2025-03-05T08:00:00Z",
                                                          "2025-03-05T09:00:00Z", company.technician.user.id);
        // Inserts the document row by SQL with a chosen author, so ownership can be varied without
        // uploading a file.
        const auto document = [&](const QString &createdBy) {
            return m_backend
                ->sql(QStringLiteral("insert into public.documents (company_id, customer_id, category, title, file_name,"
                                     " storage_path, created_by) values ($1::uuid, $2::uuid, 'attivita', 'Foto',"
                                     " 'foto.jpg', $1 || '/foto.jpg', $3::uuid) returning id::text as id"),
                      {company.id, customerId, createdBy})
                .first()
                .value("id")
                .toString();
        };
        const QString ownerDocument = document(company.owner.user.id);
        const QString technicianDocument = document(company.technician.user.id);
        // Reports whether the service accepted the link, judged by the absence of an exception.
        const auto linked = [&](BackendClient &client, const QString &documentId, const QString &activityId) {
            try {
                awaitTask(ActivityService(client).linkDocument(documentId, activityId));
            } catch (const std::exception &) {
                return false;
            }
            return true;
        };
        // The three refusals cover a foreign activity, a foreign document and another customer;
        // the fourth call satisfies all the conditions and must pass.
        QVERIFY(!linked(*company.owner.client, ownerDocument, technicianActivity));    // not the owner's activity
        QVERIFY(!linked(*company.owner.client, technicianDocument, technicianActivity)); // not the owner's document
        QVERIFY(!linked(*company.technician.client, technicianDocument, otherCustomerActivity)); // another customer
        QVERIFY(linked(*company.technician.client, technicianDocument, technicianActivity));
        // Checks the table too: a single link was stored, on the technician's document.
        QCOMPARE(texts(rowsOf("documents", "activity_id is not null and company_id = $1::uuid", {company.id}), "id"),
                 QStringList{technicianDocument});
    }

    // The list: search by what the cards do not show, the chip, the lines, the rights, a retry.
    void activitiesPage()
    {
        // The first entry has fields the cards do not show and is billed; the second has no end
        // and no status. Between them they cover the lines, the chips and the search.
        const TestCompany company = m_backend->createCompany();
        const QString rossi = addCustomer(company.id, QStringLiteral("Rossi Impianti"));
        const QString workOrder = addWorkOrder(company, rossi, QStringLiteral("C-7"));
        const QString first = addActivity(company, rossi, "2025-03-05T08:00:00Z", "2025-03-05T10:05:00Z",
                                          company.technician.user.id, workOrder, QStringLiteral("Sostituzione sirena"),
                                          QStringLiteral("Cavo schermato"), QString(), QStringLiteral("billed"));
        const QString second = addActivity(company, rossi, "2025-03-06T08:00:00Z", QString(),
                                           company.technician.user.id, QString(), QStringLiteral("Verifica"),
                                           QString(), QStringLiteral("Richiamare il cliente"));
        ActivitiesPage *page = openSection<ActivitiesPage>(QStringLiteral("activities"), company, company.technician);
        QVERIFY(page);
        QVERIFY(page->gate()->isBodyShown());
        QCOMPARE(ids(page->rows()), (QStringList{second, first})); // newest start first
        QVERIFY(page->canEdit());
        QTRY_VERIFY(page->newButton()->isVisible());
        QCOMPARE(page->newButton()->text(), QStringLiteral("Registra attività"));

        QCOMPARE(ActivitiesPage::detailLines(page->rows().last()),
                 (QStringList{"2 h 5 min", "Commessa: C-7 • Impianto", "Sostituzione sirena"}));
        // The missing end takes away the duration line, and with no work order just the
        // description remains.
        QCOMPARE(ActivitiesPage::detailLines(page->rows().first()), QStringList{"Verifica"});
        QCOMPARE(page->rows().first().billingStatus(), QStringLiteral("pending"));
        QCOMPARE(page->rows().last().billingStatus(), QStringLiteral("billed"));
        QTRY_VERIFY(!page->list()->visibleCards().isEmpty());
        QStringList chips;
        // Collects the chips of the cards on screen. They are sorted afterwards because the order
        // of the rows was already checked above.
        for (ListCard *card : page->list()->visibleCards())
            for (QLabel *chip : card->findChildren<QLabel *>(QStringLiteral("activityBillingStatus")))
                chips.append(chip->text());
        chips.sort();
        QCOMPARE(chips, (QStringList{"billed", "pending"}));

        page->toggleSearch();
        // Matches the extra materials of the first entry, ignoring case and the blanks around the
        // text. The next search finds the second entry by its notes.
        page->searchField()->setText(QStringLiteral(" cavo SCHERMATO "));
        QCOMPARE(ids(page->filteredRows()), QStringList{first});
        page->searchField()->setText(QStringLiteral("richiamare"));
        QCOMPARE(ids(page->filteredRows()), QStringList{second});
        // The code and the title are found together although the card puts a bullet between them.
        page->searchField()->setText(QStringLiteral("c-7 impianto"));
        QCOMPARE(ids(page->filteredRows()), QStringList{first});
        // Closing the search also drops its text, so both rows return.
        page->toggleSearch();
        QCOMPARE(page->filteredRows().size(), 2);

        // Without the edit right: the list, but no way to record. The section's next access check
        // reads the rights again.
        setPermissions(company, company.technician.user.id, true, false);
        // Changing the rights in the table does nothing to an open page until the gate asks again.
        awaitTask(page->gate()->check());
        // The refusal is switched on just before the reload, and off again before the retry button
        // is pressed, so the same page goes through failure and recovery.
        m_gateway->refuseActivityReads = true;
        awaitTask(page->load());
        QVERIFY(page->error());
        QVERIFY(page->errorView()->isVisible());
        QVERIFY(!page->errorView()->findChild<Text *>(QStringLiteral("activitiesErrorText"))->text().isEmpty());
        m_gateway->refuseActivityReads = false;
        page->errorView()->findChild<QPushButton *>(QStringLiteral("activitiesRetry"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && !page->error(), 10000);
        QCOMPARE(page->rows().size(), 2);
        // The new right has to survive the failed load and the retry: the list is back and the
        // button to record is not.
        QVERIFY(!page->canEdit());
        QTRY_VERIFY(!page->newButton()->isVisible());
    }

    // Times, validation and the work order list as the customer changes.
    void dialogFields()
    {
        const TestCompany company = m_backend->createCompany();
        const QString first = addCustomer(company.id, QStringLiteral("Alfa"));
        const QString second = addCustomer(company.id, QStringLiteral("Beta"));
        const QString firstOrder = addWorkOrder(company, first, QStringLiteral("A-1"));
        const QString secondOrder = addWorkOrder(company, second, QStringLiteral("B-1"));
        ActivityDialog *dialog = openDialog(company, company.technician);
        const QPointer<ActivityDialog> alive(dialog);
        // A new dialog proposes a span of exactly one hour, and the text must agree with the two
        // times.
        QCOMPARE(dialog->workedTime()->text(), QStringLiteral("Ore lavorate: 1 h 0 min"));
        QCOMPARE(dialog->startedAt().secsTo(dialog->endedAt()), 3600);
        QCOMPARE(dialog->startTile()->text(), ActivityDialog::format(dialog->startedAt()));
        // Fixes the format with numbers below ten: day and month are padded, and two spaces
        // separate the date from the time.
        QCOMPARE(ActivityDialog::format(QDateTime(QDate(2026, 3, 5), QTime(9, 7))), QStringLiteral("05/03/2026  09:07"));

        // A start past the end moves the end; an end before the start stays, and is refused.
        const QDateTime start(QDate(2025, 6, 10), QTime(14, 30));
        // The first argument tells the start (true) from the end. Start 13:30 and end 14:30 are
        // set, then the start moves to 15:00. That is past the end, so the end follows to 16:00,
        // one hour later.
        dialog->applyPicked(true, start.addSecs(-3600));
        dialog->applyPicked(false, start);
        dialog->applyPicked(true, start.addSecs(1800));
        QCOMPARE(dialog->endedAt(), start.addSecs(1800 + 3600));
        // The end is put back to 14:30, half an hour before the start. It is kept as picked, shown
        // as "0 h 30 min", and refused only on saving.
        dialog->applyPicked(false, start);
        QCOMPARE(dialog->workedTime()->text(), QStringLiteral("Ore lavorate: 0 h 30 min"));
        // Looks a customer up among those the dialog has loaded, and gives an empty optional if
        // the id is not there.
        const auto chosen = [&](const QString &id) {
            for (const Customer &customer : dialog->customers())
                if (customer.id() == id)
                    return std::optional<Customer>(customer);
            return std::optional<Customer>();
        };
        dialog->chooseCustomer(chosen(first));
        // Customer and description are filled in first, so the times are the only possible reason
        // for the refusal.
        dialog->workField()->setPlainText(QStringLiteral("Manutenzione"));
        awaitTask(dialog->save());
        QCOMPARE(snack(), QStringLiteral("L’ora di fine deve essere successiva all’ora di inizio."));
        m_messages->removeAll();
        dialog->applyPicked(false, start.addSecs(1800)); // the same minute
        awaitTask(dialog->save());
        QCOMPARE(snack(), QStringLiteral("L’ora di fine deve essere successiva all’ora di inizio."));
        m_messages->removeAll();
        // Blanks and a line break count as no description. The times are made valid again, 15:00
        // to 16:30, so that this message is the one shown.
        dialog->workField()->setPlainText(QStringLiteral("  \n "));
        dialog->applyPicked(false, start.addSecs(7200));
        awaitTask(dialog->save());
        QCOMPARE(snack(), QStringLiteral("Seleziona il cliente e descrivi il lavoro svolto."));
        m_messages->removeAll();
        // None of the three refused saves may have written a row.
        QCOMPARE(rowsOf("activities", "company_id = $1::uuid", {company.id}).size(), 0);

        // Clearing the customer empties the work orders and the choice.
        QTRY_COMPARE_WITH_TIMEOUT(ids(dialog->workOrders()), QStringList{firstOrder}, 10000);
        // Chooses by position in the list; the customer has a single work order, so 0 is that one.
        dialog->chooseWorkOrder(0);
        QCOMPARE(dialog->workOrderId().value_or(QString()), firstOrder);
        dialog->customerField()->clearButton()->click();
        QVERIFY(!dialog->customerId());
        QVERIFY(dialog->workOrders().isEmpty());
        QVERIFY(!dialog->workOrderId());
        QCOMPARE(dialog->workOrderField()->count(), 0);

        // The first customer's answer arrives after the second's: it is dropped.
        m_gateway->slowCustomer = first.toUtf8();
        dialog->chooseCustomer(chosen(first));
        // The list is emptied as soon as the customer changes, not when the answer comes, so a
        // work order of the previous customer cannot be picked meanwhile.
        QVERIFY(dialog->workOrders().isEmpty()); // nothing of the previous choice meanwhile
        dialog->chooseCustomer(chosen(second));
        QTRY_COMPARE_WITH_TIMEOUT(ids(dialog->workOrders()), QStringList{secondOrder}, 10000);
        // Longer than the 400 ms for which the first answer is held, so it has had time to arrive.
        // Without this wait the checks below could pass before the late answer came in.
        QTest::qWait(700);
        QCOMPARE(ids(dialog->workOrders()), QStringList{secondOrder});
        QCOMPARE(dialog->workOrderField()->count(), 1);
        QCOMPARE(dialog->workOrderField()->itemText(0), QStringLiteral("B-1 • Impianto"));

        // "Annulla" closes without writing.
        dialog->cancelButton()->click();
        // The dialog deletes itself when closed, and the QPointer becomes null once that has
        // happened.
        QTRY_VERIFY(!alive);
        QCOMPARE(rowsOf("activities", "company_id = $1::uuid", {company.id}).size(), 0);
    }

    // A refused upload of the second file: the next press stores only that file, on the entry
    // already written. Photo and file titles, description and links; a missing camera is said.
    void dialogSaveGoesOn()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customerId = addCustomer(company.id, QStringLiteral("Alfa"));
        const QString workOrder = addWorkOrder(company, customerId, QStringLiteral("A-1"));
        ActivityDialog *dialog = openDialog(company, company.technician);
        // Becomes null when the dialog deletes itself, which tells a failed save, where it stays
        // open, from a finished one.
        const QPointer<ActivityDialog> alive(dialog);

        // No camera here: said, nothing added.
        awaitTask(dialog->capturePhoto());
        // No image picker has been registered at this point. The text is passed to QVERIFY2 so
        // that a failure shows what was said instead.
        QVERIFY2(snack().startsWith(QStringLiteral("Errore: ")), qPrintable(snack()));
        QVERIFY(dialog->pendingFiles().isEmpty());
        m_messages->removeAll();

        FakeImagePicker camera;
        // The fake camera is a local object, so it is unregistered right after the one photo and
        // before it goes out of scope.
        camera.answers = {pickable(QStringLiteral("scatto.jpg"), "jpeg")};
        Platform::setImagePicker(&camera);
        awaitTask(dialog->capturePhoto());
        Platform::setImagePicker(nullptr);
        // The outer list holds one answer per request and the inner one the paths chosen in it.
        m_files->openAnswers = {{pickable(QStringLiteral("verbale.pdf"), "%PDF-1 verbale")}};
        awaitTask(dialog->addFile());
        QCOMPARE(dialog->pendingFiles().size(), 2);
        QVERIFY(dialog->pendingText()->isVisible());
        QCOMPARE(dialog->pendingText()->text(),
                 QStringLiteral("2 allegati pronti per l’archiviazione nei documenti cliente."));

        for (const Customer &customer : dialog->customers())
            if (customer.id() == customerId)
                dialog->chooseCustomer(customer);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->workOrders().size(), 1, 10000);
        dialog->chooseWorkOrder(0);
        // Outer blanks must be trimmed before storing, and notes made of a blank alone must be
        // stored as null.
        dialog->workField()->setPlainText(QStringLiteral("  Cambio batteria  "));
        dialog->notesField()->setPlainText(QStringLiteral(" "));
        // The photo is upload 1 and passes; the PDF is upload 2 and is refused. By then the
        // activity itself is already written.
        m_gateway->refuseUpload = 2;
        awaitTask(dialog->save());
        QVERIFY(alive);
        QVERIFY2(snack().startsWith(QStringLiteral("Errore: ")), qPrintable(snack()));
        m_messages->removeAll();
        QVERIFY(dialog->saveButton()->isEnabled());
        // This is the state a second press has to build on: one activity and one document stored,
        // and one file still pending.
        QCOMPARE(rowsOf("activities", "company_id = $1::uuid", {company.id}).size(), 1);
        QCOMPARE(rowsOf("documents", "company_id = $1::uuid", {company.id}).size(), 1);

        m_gateway->refuseUpload = 0;
        awaitTask(dialog->save());
        QTRY_VERIFY(!alive);
        const QList<QJsonObject> activities = rowsOf("activities", "company_id = $1::uuid", {company.id});
        // Still one: the dialog remembers the entry from the first press and does not insert it
        // again.
        QCOMPARE(activities.size(), 1);
        const QJsonObject activity = activities.first();
        QCOMPARE(activity.value("technician_user_id").toString(), company.technician.user.id);
        QCOMPARE(activity.value("work_order_id").toString(), workOrder);
        QCOMPARE(activity.value("work_description").toString(), QStringLiteral("Cambio batteria"));
        QVERIFY(activity.value("notes").isNull());
        QVERIFY(activity.value("extra_materials").isNull());
        const QList<QJsonObject> documents = rowsOf("documents", "company_id = $1::uuid", {company.id});
        // The photo gets a fixed title and the picked file keeps its name. Two documents and not
        // three show that the photo was not stored a second time.
        QCOMPARE(texts(documents, "title"), (QStringList{"Foto attività", "verbale.pdf"}));
        QCOMPARE(texts(documents, "activity_id"), (QStringList{activity.value("id").toString(),
                                                               activity.value("id").toString()}));
        QCOMPARE(texts(documents, "category"), (QStringList{"attivita", "attivita"}));
        QCOMPARE(texts(documents, "description"), (QStringList{"Cambio batteria", "Cambio batteria"}));
        QCOMPARE(texts(documents, "customer_id"), (QStringList{customerId, customerId}));
    }

    // A failed customer read shows its text and a retry.
    void dialogCustomerReadRetried()
    {
        const TestCompany company = m_backend->createCompany();
        addCustomer(company.id, QStringLiteral("Alfa"));
        // Switched on before the dialog opens, because opening it starts the read of the
        // customers.
        m_gateway->refuseCustomerReads = true;
        ActivityDialog *dialog = openDialog(company, company.owner);
        QVERIFY(dialog->loadErrorText()->isVisible());
        QVERIFY(!dialog->loadErrorText()->text().isEmpty());
        // Saving is blocked as long as there are no customers to choose from, and allowed again
        // after the retry.
        QVERIFY(!dialog->saveButton()->isEnabled());
        m_gateway->refuseCustomerReads = false;
        dialog->findChild<QPushButton *>(QStringLiteral("activityCustomersRetry"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialog->customers().size(), 1, 10000);
        QVERIFY(dialog->saveButton()->isEnabled());
    }

    // The worklog's figures from real rows: minutes, groups, years, months, filters and print.
    void worklog()
    {
        const TestCompany company = m_backend->createCompany();
        // Gives the technician a name, which the worklog uses as the label of the group. The
        // owner's row is left alone, so the owner later appears under the general label "Tecnico".
        m_backend->sql(QStringLiteral("update public.company_members set is_technician = true, first_name = 'Luca',"
                                      " last_name = 'Neri' where company_id = $1::uuid and user_id = $2::uuid"),
                       {company.id, company.technician.user.id});
        const QString alfa = addCustomer(company.id, QStringLiteral("Alfa"));
        const QString beta = addCustomer(company.id, QStringLiteral("Beta"));
        const QString order = addWorkOrder(company, alfa, QStringLiteral("A-1"));
        // The page opens on the current year, so the rows meant to be visible are dated from
        // today's year. The dates lie in the middle of a month, where a time zone cannot move them
        // into another one.
        const int year = QDate::currentDate().year();
        const QString march = QStringLiteral("%1-03-10T").arg(year);
        const QString may = QStringLiteral("%1-05-12T").arg(year);
        // 89 minutes and 59 seconds count as 89 minutes, shown as "1 h 29 min".
        const QString counted = addActivity(company, alfa, march + "08:00:00Z", march + "09:29:59Z",
                                            company.technician.user.id, order, QStringLiteral("Sirena"));
        // With neither an end nor a technician, this entry counts as an activity of zero minutes
        // under "Non assegnato".
        const QString open = addActivity(company, beta, may + "08:00:00Z", QString(), QString(), QString(),
                                         QStringLiteral("Sopralluogo"));
        // Without a start it belongs to no year: it is among the loaded rows but not among the
        // visible ones, and adds no year to the choices.
        addActivity(company, alfa, QString(), march + "10:00:00Z", company.technician.user.id); // no start
        addActivity(company, beta, "2019-07-01T10:00:00Z", "2019-07-01T11:00:00Z", company.owner.user.id);
        // More than one page of rows: every one counts.
        m_backend->sql(QStringLiteral("insert into public.activities (company_id, customer_id, started_at, ended_at,"
                                      " work_description) select $1::uuid, $2::uuid, t, t + interval '1 minute', 'Turno'"
                                      " from generate_series(timestamptz '2018-02-01 08:00Z', timestamptz '2018-02-01"
                                      " 08:00Z' + interval '1004 hours', interval '1 hour') t"),
                       {company.id, beta});

        ActivityWorklogPage *page =
            openSection<ActivityWorklogPage>(QStringLiteral("activity_worklog"), company, company.admin);
        QVERIFY(page);
        QVERIFY(!page->error());
        QVERIFY(page->gate()->isBodyShown());
        // The four single entries and the series, which has 1005 rows because both ends, hour 0
        // and hour 1004, are included.
        QCOMPARE(page->rows().size(), 1009);
        // Month 0 stands for the whole year.
        QCOMPARE(page->month(), 0);
        QCOMPARE(ids(page->visibleActivities()), (QStringList{open, counted}));
        QCOMPARE(page->totalText()->text(), QStringLiteral("1 h 29 min"));
        QCOMPARE(page->countText()->text(), QStringLiteral("2"));
        // The group without a technician is counted as well, so one named technician makes 2.
        QCOMPARE(page->techniciansText()->text(), QStringLiteral("2"));
        const QList<WorklogSummary> groups = page->summaries();
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].technicianLabel, QStringLiteral("Luca Neri"));
        QCOMPARE(groups[0].workedMinutes, 89);
        QCOMPARE(groups[1].technicianLabel, QStringLiteral("Non assegnato"));
        QCOMPARE(groups[1].activityCount, 1);
        QCOMPARE(groups[1].workedMinutes, 0);
        // The years come from the starts of the loaded rows, newest first and each listed once.
        QCOMPARE(page->availableYears(), (QList<int>{year, 2019, 2018}));
        QCOMPARE(page->technicianName(company.owner.user.id), QStringLiteral("Tecnico"));

        page->setMonth(3);
        QCOMPARE(ids(page->visibleActivities()), QStringList{counted});
        // Back to the whole year first, or the March filter would also apply to 2018.
        page->setMonth(0);
        page->setYear(2018);
        QCOMPARE(page->visibleActivities().size(), 1005);
        // 1005 entries of one minute each: 16 hours are 960 minutes, and 45 remain.
        QCOMPARE(page->totalText()->text(), QStringLiteral("16 h 45 min"));
        page->setYear(year);

        // The work order choices follow the customer; any customer choice clears the work order.
        QCOMPARE(page->filterOptions().customers,
                 (QList<ActivityWorklogPage::FilterOption>{{alfa, "Alfa"}, {beta, "Beta"}}));
        // This work order belongs to Alfa. Switching to Beta has to clear it, otherwise the two
        // filters together would match nothing. Beta has no work orders, so there are none to
        // offer.
        page->setWorkOrderFilter(order);
        page->setCustomerFilter(beta);
        QVERIFY(!page->workOrderFilter());
        QVERIFY(page->filterOptions().workOrders.isEmpty());
        QCOMPARE(ids(page->visibleActivities()), QStringList{open});

        // Printed: the visible rows in both tables, through the print dialog.
        const int jobs = int(m_printing.jobs.size());
        // Compared with the count taken before, since the fake printer lives as long as the test
        // object and cleanup() does not empty it.
        awaitTask(page->print());
        QCOMPARE(int(m_printing.jobs.size()), jobs + 1);
        const QList<SectionPrintTable> tables = page->printTables();
        QCOMPARE(tables.size(), 2);
        QCOMPARE(tables[0].columns().size(), 3);
        QCOMPARE(tables[1].columns().size(), 5);
        // The total in the subtitle is that of the filtered rows: Beta's entry of this year has no
        // end, hence zero.
        QVERIFY(tables[0].subtitle()->startsWith(QStringLiteral("Periodo: %1. Ore complessive: 0 h 00 min").arg(year)));
        QVERIFY(tables[0].subtitle()->endsWith(QStringLiteral(". Filtri cliente e commessa applicati.")));
        QCOMPARE(tables[0].rows(), (QList<QStringList>{{"Non assegnato", "1", "0 h 00 min"}}));
        // The third cell holds the customer and, after a line break, the work order. There is none
        // here, so the cell ends with the break.
        QCOMPARE(tables[1].rows(), (QList<QStringList>{{QStringLiteral("12/05/%1").arg(year), "Non assegnato",
                                                         "Beta\n", "Sopralluogo", "0 h 00 min"}}));
        page->setPrinter([](QString, QString, QList<SectionPrintTable>) -> QCoro::Task<> {
            // The co_return after the throw is never reached, but it makes the lambda a coroutine,
            // so the exception arrives when the task is awaited and not while it is being created.
            throw AppException(QStringLiteral("Stampante assente"));
            co_return;
        });
        awaitTask(page->print());
        QCOMPARE(snack(), QStringLiteral("Errore stampa: Stampante assente"));
        m_messages->removeAll();

        // The filtered customer has no rows after a reload: back to all.
        m_backend->sql(QStringLiteral("delete from public.activities where customer_id = $1::uuid"), {beta});
        // Deleting the customer's activities leaves the filter pointing at nothing. The reload has
        // to drop it, or the page would stay empty while Alfa's entry still exists.
        awaitTask(page->load());
        QVERIFY(!page->customerFilter());
        QCOMPARE(ids(page->visibleActivities()), QStringList{counted});
    }

    // Every technician's hours are for members who may see activities; the backend agrees.
    void worklogNeedsViewRight()
    {
        const TestCompany company = m_backend->createCompany();
        const QString alfa = addCustomer(company.id, QStringLiteral("Alfa"));
        addActivity(company, alfa, "2025-03-05T08:00:00Z", "2025-03-05T09:00:00Z", company.admin.user.id);
        // Editing is left on, so the missing right to view is what closes the page.
        setPermissions(company, company.technician.user.id, false, true);
        ActivityWorklogPage *page =
            openSection<ActivityWorklogPage>(QStringLiteral("activity_worklog"), company, company.technician);
        QVERIFY(page);
        QCOMPARE(*page->gate()->status(), MemberAccessStatus::denied);
        QVERIFY(!page->gate()->isBodyShown());
        const QList<Text *> shown = page->gate()->findChildren<Text *>();
        // The text is searched among all labels inside the gate, and it must be visible, not
        // merely present.
        QVERIFY(std::any_of(shown.begin(), shown.end(), [](const Text *text) {
            return text->isVisible()
                && text->text() == MemberFeatureGate::messageFor(MemberAccessStatus::denied);
        }));
        QVERIFY(page->rows().isEmpty());
        // The backend answers the technician with an empty list and not with an error. The admin's
        // single row shows that the list is empty because of the right and not for lack of data.
        QVERIFY(awaitTask(ActivityService(*company.technician.client).getActivities(company.id)).isEmpty());
        QCOMPARE(awaitTask(ActivityService(*company.admin.client).getActivities(company.id)).size(), 1);
    }

    // The statistics' menu opens the work sheet above them.
    void statisticsOpensWorklog()
    {
        const TestCompany company = m_backend->createCompany();
        signIn(company.owner);
        openWindow();
        auto *statistics = qobject_cast<ListPage *>(SectionRegistry::instance().create(
            QStringLiteral("statistics"), Company(company.id, company.name, "owner")));
        QVERIFY(statistics);
        m_navigator->setFirstPage(statistics);
        // The access check builds the page's body, toolbar included, and may answer after the figures do.
        QTRY_VERIFY_WITH_TIMEOUT(!statistics->isLoading() && statistics->gate()->isBodyShown(), 15000);
        // Without this flag the test could pass the loop in silence if no entry carried the label.
        bool offered = false;
        for (const UnifiedSectionActions::Entry &entry : statistics->toolbar()->entries())
            if (entry.label == QLatin1String("Foglio di lavoro / ore") && entry.onSelected) {
                offered = true;
                // Calling the stored handler does what choosing the entry in the menu would do.
                entry.onSelected(); // completes when the work sheet closes
            }
        QVERIFY(offered);
        ActivityWorklogPage *worklog = nullptr;
        // The lookup is repeated until the work sheet appears under the navigator, and the pointer
        // found is kept for the wait that follows.
        QTRY_VERIFY((worklog = m_navigator->findChild<ActivityWorklogPage *>()));
        QTRY_VERIFY_WITH_TIMEOUT(!worklog->isLoading() && worklog->gate()->isBodyShown(), 15000);
    }
};

MORVANE_TEST_MAIN(ActivitiesTest)
#include "activities_test.moc"
