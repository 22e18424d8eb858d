/*
 * Tests site surveys at three levels: pure rules over JSON rows, service calls against a test
 * backend, and the page and dialog driven as widgets. One backend, gateway and temporary folder
 * serve the whole run, while each case that stores surveys creates its own company, so rows left
 * by one case stay out of another's counts. The widgets sign in through the shared client, which
 * was initialised with the gateway's address, so a refusal switched on in the gateway reaches
 * them. Results are mostly checked by SQL rather than through the service under test. After each
 * case cleanup() destroys the window and resets the switches.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_file_selector.h"
#include "support/fake_image_picker.h"
#include "support/fake_preferences.h"
#include "support/forwarding_gateway.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "models/site_surveys/site_survey.h"
#include "models/site_surveys/site_survey_rules.h"
#include "pages/site_surveys/site_survey_dialog.h"
#include "pages/site_surveys/site_surveys_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/documents/document_service.h"
#include "services/site_surveys/site_survey_service.h"
#include "theme/morvane_theme.h"
#include "widgets/customers/customer_search_field.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

// Lets a Draft travel in a QVariant, which is how QTest keeps the cells of a data table;
// saveRow_data() and saveRow() pass drafts that way. The macro has to stand at global scope,
// outside the anonymous namespace below.
Q_DECLARE_METATYPE(SiteSurveyRules::Draft)

namespace {

// Passes everything on; can refuse the next links of documents or the reads of surveys.
class SurveysGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // Counted down only while refuseDocumentLinks is above zero. With 1 here and 1 there, the
    // first link goes through, the second gets the error and the third goes through again.
    int passDocumentLinks = 0;   // links let through before the refused one
    // Falls by one with each refusal, so the gateway lets links pass again by itself once it
    // reaches zero; a retry in the same test then needs no reset.
    int refuseDocumentLinks = 0; // then refused
    // Unlike the two counters this stays on until it is set back, by the test that wants its retry
    // to succeed or by cleanup().
    bool refuseReads = false;

protected:
    // An answer returned here is given to the client in the backend's place; nullopt lets the
    // request go on.
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        // A server error with a JSON body, so the client meets a refusal it can read rather than a
        // broken connection.
        const Answer refused{500, "application/json", "{\"message\":\"Servizio non disponibile\"}", {}};
        // The target is matched by its beginning because the filters follow the table name as a
        // query string. Uploading a document stores its row by another method, so it isn't held up
        // here; just the later update that ties the row to a survey is.
        if (method == "PATCH" && target.startsWith("/rest/v1/documents") && refuseDocumentLinks > 0) {
            if (passDocumentLinks > 0) {
                --passDocumentLinks;
                return std::nullopt;
            }
            --refuseDocumentLinks;
            return refused;
        }
        // The calendar's view, site_survey_schedule, doesn't fall under this prefix: it has an
        // underscore where this one has an "s".
        if (method == "GET" && target.startsWith("/rest/v1/site_surveys") && refuseReads)
            return refused;
        return std::nullopt;
    }
};

// An explicit JSON null. It isn't equal to the undefined value QJsonObject gives for an absent
// key, so expecting kNull demands that the key is there.
const QJsonValue kNull(QJsonValue::Null);

// Takes strings, numbers and nulls side by side. A key given twice keeps its last value, since
// insert() replaces.
QJsonObject surveyRow(std::initializer_list<std::pair<QString, QJsonValue>> values)
{
    QJsonObject row;
    for (const auto &[key, value] : values)
        row.insert(key, value);
    return row;
}

// Joins the fixed and the variable part of each line, so the tests compare the text as a reader
// sees it. A label with no data, such as "Programmato: ", keeps its trailing space.
QStringList shown(const QList<SiteSurveyRules::Line> &lines)
{
    QStringList texts;
    for (const SiteSurveyRules::Line &line : lines)
        texts.append(line.literal + line.data);
    return texts;
}

// The cases name a local wall-clock time and store it as UTC. The rules turn it back to local
// time, so the expected texts don't depend on the time zone of the machine.
QString utcOf(const QDateTime &local)
{
    return local.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

// Site surveys: the naming, date, subtitle and save rules, the backend's rules against hostile
// callers, and the page and dialog as widgets on the offscreen platform against the local backend.
class SiteSurveysTest : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration, so the window and the widgets in it
    // go before the clock, the files, the gateway and the backend. Keep anything the widgets use
    // above m_window.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<SurveysGateway> m_gateway;
    std::unique_ptr<FakeFileSelector> m_files;
    std::unique_ptr<FakeClock> m_clock; // snack bars stay until removed
    // Platform gets the bare address of this object, so cleanupTestCase() has to withdraw it
    // before the test object ends.
    FakePreferences m_preferences;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QWidget> m_window;
    // Both pointers are borrowed from the window and dangle once cleanup() resets it, until
    // openWindow() sets them again. Helpers that use them, such as snack(), need an open window.
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;

    // Changes the session of the shared client, the one the widgets run on. The service tests hand
    // a member's own client to the service instead and don't need this.
    void signIn(const TestMember &member)
    {
        m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
    }

    // An empty name is stored as null through nullif. City and country are fixed on purpose:
    // dialogCustomerEditAndPhoto() expects "Milano" to be copied from this customer, and the null
    // country to leave the dialog's "Italia" alone.
    QString addCustomer(const QString &companyId, const QString &type, const QString &first, const QString &last,
                        const QString &companyName)
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.customers (company_id, customer_type, first_name, last_name,"
                                 " company_name, phone, city, country) values ($1::uuid, $2, nullif($3, ''),"
                                 " nullif($4, ''), nullif($5, ''), '0212345', 'Milano', null) returning id::text as id"),
                  {companyId, type, first, last, companyName})
            .first()
            .value("id")
            .toString();
    }

    // The name goes into both contact_name and company_name, so the survey shows under it
    // whichever of the two is read. createdAt decides its place in a list sorted newest first;
    // surveys that share the default have no order among themselves.
    QString addSurvey(const TestCompany &company, const QString &name,
                      const QString &createdAt = QStringLiteral("2025-01-01T10:00:00Z"))
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.site_surveys (company_id, contact_name, company_name, created_by,"
                                 " created_at) values ($1::uuid, $2, $2, $3::uuid, $4::timestamptz)"
                                 " returning id::text as id"),
                  {company.id, name, company.owner.user.id, createdAt})
            .first()
            .value("id")
            .toString();
    }

    // The member's rights in the company, the others as the role gives them.
    void setRights(const TestCompany &company, const QString &userId, bool viewSurveys, bool editSurveys,
                   bool viewInterventions, bool editDocuments = false)
    {
        // The statement's arguments are strings, so a flag is sent as a word and cast with
        // ::boolean in the SQL.
        const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
        // Works for a member with or without a permissions row: a second call replaces these four
        // flags and leaves the other columns of the row alone. editDocuments falls back to false,
        // so leaving it out takes that right away.
        m_backend->sql(
            QStringLiteral("insert into public.company_member_permissions (company_id, user_id, can_view_site_surveys,"
                           " can_edit_site_surveys, can_view_interventions, can_edit_documents)"
                           " values ($1::uuid, $2::uuid, $3::boolean, $4::boolean, $5::boolean, $6::boolean)"
                           " on conflict (company_id, user_id) do update set can_view_site_surveys = excluded.can_view_site_surveys,"
                           " can_edit_site_surveys = excluded.can_edit_site_surveys,"
                           " can_view_interventions = excluded.can_view_interventions,"
                           " can_edit_documents = excluded.can_edit_documents"),
            {company.id, userId, flag(viewSurveys), flag(editSurveys), flag(viewInterventions), flag(editDocuments)});
    }

    // Reads a whole row as JSON, past any member's rights, so a test can look at any column
    // without listing it. A table name can't be a bound argument and is pasted into the text; pass
    // a literal. A missing row gives an empty object, whose values are undefined: isNull() on them
    // is false, so a check for null fails instead of passing by accident.
    QJsonObject sqlRow(const QString &table, const QString &id)
    {
        const QList<QJsonObject> rows = m_backend->sql(
            QStringLiteral("select row_to_json(r)::text as row from public.%1 r where id = $1::uuid").arg(table), {id});
        return rows.isEmpty() ? QJsonObject()
                              : QJsonDocument::fromJson(rows[0].value("row").toString().toUtf8()).object();
    }

    // The query is wrapped as a subselect, so it must not end with a semicolon, and its arguments
    // are numbered from $1. The wrapper adds no sorting; a caller that reads rows by position has
    // to put an "order by" in the query.
    QList<QJsonObject> sqlRows(const QString &query, const QStringList &args)
    {
        QList<QJsonObject> rows;
        for (const QJsonObject &row :
             m_backend->sql(QStringLiteral("select row_to_json(r)::text as row from (%1) r").arg(query), args))
            rows.append(QJsonDocument::fromJson(row.value("row").toString().toUtf8()).object());
        return rows;
    }

    // The text passed in is what follows "from", with its where clause. The cast to int matters:
    // toInt() reads 0 from a JSON value that isn't a number.
    int count(const QString &sql, const QStringList &args)
    {
        return m_backend->sql(QStringLiteral("select count(*)::int as n from ") + sql, args).first().value("n").toInt();
    }

    // Any std::exception counts as a refusal, whatever its cause, so tests that use this also
    // compare the stored rows or make a neighbouring call that succeeds. It takes tasks without a
    // result; insertSurvey() yields an id, which is why its refusals are caught by hand in the
    // tests.
    static bool refused(QCoro::Task<> task)
    {
        try {
            awaitTask(std::move(task));
        } catch (const std::exception &) {
            return true;
        }
        return false;
    }

    // Builds the surroundings that the page and dialog expect: a navigator filling the window and
    // a message host on top of it.
    void openWindow(int width = 1100)
    {
        // The assignment destroys an earlier window with all it holds. startupDialogAndViewer()
        // opens a second page this way, and pointers into the first window are invalid from then
        // on.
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

    // Builds the page by its section key, as the application does, and returns once its first load
    // has ended. The sign-in comes first, so that load already runs in the member's session. The
    // result is null if the registry makes a widget of another type, hence the QVERIFY(page) in
    // the callers.
    SiteSurveysPage *openPage(const TestCompany &company, const TestMember &member, bool openNew = false,
                              SiteSurveysPage::DialogOpener opener = {})
    {
        signIn(member);
        openWindow();
        SectionRequest request;
        request.openNewAtStart = openNew;
        QWidget *made = SectionRegistry::instance().create(QStringLiteral("site_surveys"),
                                                           Company(company.id, company.name, member.role), request);
        auto *page = qobject_cast<SiteSurveysPage *>(made); // what the sidebar, dashboard and notices open
        if (!page)
            return nullptr;
        // Put in before the page is shown, so that a dialog asked for at start already goes to the
        // replacement and not to the real one.
        if (opener)
            page->setDialogOpener(std::move(opener));
        m_navigator->setFirstPage(page);
        // On failure the macro leaves with a plain return, which would not compile in a function
        // that returns a pointer; the lambda takes that return. A timeout is recorded as a
        // failure, yet the page is still handed back. A load that ended in an error also satisfies
        // the wait.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->gate()->isBodyShown(), 20000); }();
        return page;
    }

    // Without a row the dialog starts a new survey, with one it edits that survey. It is shown
    // rather than executed, so the test keeps control and can fill in fields and call save()
    // itself.
    SiteSurveyDialog *openDialog(const TestCompany &company, const TestMember &member,
                                 std::optional<QJsonObject> row = std::nullopt)
    {
        signIn(member);
        openWindow();
        auto *dialog = new SiteSurveyDialog(Company(company.id, company.name, member.role), member.user.id,
                                            row ? std::optional<SiteSurvey>(SiteSurvey::fromMap(*row)) : std::nullopt,
                                            m_window.get());
        // A dialog that closes also deletes itself. Tests that save therefore hold it in a
        // QPointer and read success from the pointer turning null.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        // Customers arrive after the dialog is shown; a test that picks one before this point
        // would find an empty list.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoadingCustomers(), 15000); }();
        return dialog;
    }

    // Writes a real file for a fake picker to answer with, since the dialog reads its content when
    // saving. The folder is shared by the whole run, so a name used twice is overwritten.
    QString pickable(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir->filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // Gives the first message on screen, or an empty string when there is none. Because messages
    // stay, an older one can stand in front of the one a test waits for; tests that expect a
    // second message call removeAll() first.
    QString snack() const
    {
        const QStringList texts = m_messages->visibleTexts();
        return texts.isEmpty() ? QString() : texts.first();
    }

    // Finds the entry by its visible label, which must match the page's text exactly. Nullopt
    // means the toolbar doesn't offer deletion at all, while an entry with an empty onSelected is
    // offered but can't be used yet. The entry is returned as a copy, so ask again after each
    // change.
    static std::optional<UnifiedSectionActions::Entry> deleteEntry(SiteSurveysPage *page)
    {
        for (const UnifiedSectionActions::Entry &entry : page->toolbar()->entries())
            if (entry.label == QLatin1String("Elimina selezionati"))
                return entry;
        return std::nullopt;
    }

    // The assignment inside the condition is intended: each poll stores the modal widget of that
    // moment and succeeds once it is a QDialog. After a timeout the result is null, so callers
    // check it before touching the dialog.
    QDialog *waitForModal()
    {
        QDialog *dialog = nullptr;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT((dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())), 10000);
        }();
        return dialog;
    }

private slots:
    // QTest runs this once, before the first case. An exception becomes a QFAIL carrying its text,
    // and a failure here keeps the cases from running at all.
    void initTestCase()
    {
        try {
            m_backend = std::make_unique<TestBackend>();
            // Needs the backend's address, so the backend has to be up first.
            m_gateway = std::make_unique<SurveysGateway>(m_backend->url());
            m_clock = std::make_unique<FakeClock>();
            // The shared client is pointed at the gateway, not at the backend; otherwise
            // intercept() would not see the widgets' requests.
            awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        m_files = std::make_unique<FakeFileSelector>();
        Platform::setFileSelector(m_files.get());
        Platform::setPreferences(&m_preferences);
        m_dir = std::make_unique<QTemporaryDir>();
    }

    // Platform holds bare pointers to fakes owned by this object, so they are withdrawn while the
    // fakes still exist.
    void cleanupTestCase()
    {
        Platform::setFileSelector(nullptr);
        Platform::setPreferences(nullptr);
        Platform::setImagePicker(nullptr);
    }

    // Runs after each case, also after a failed one, so a refusal left on or a file answer left
    // unused can't reach the next. The window goes first, and with it the widgets that might still
    // send requests.
    void cleanup()
    {
        m_window.reset();
        m_gateway->passDocumentLinks = 0;
        m_gateway->refuseDocumentLinks = 0;
        m_gateway->refuseReads = false;
        m_files->openAnswers.clear();
        m_files->calls.clear();
    }

    // The rows fix the order of choice: company name, then first and last name, then contact name,
    // then the caller's fallback. Each value is trimmed and a blank one counts as missing. In
    // "first name only", " Anna " becomes "Anna" with no space left for the absent last name, and
    // it beats the contact name "Cliente".
    void naming_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("name");
        QTest::newRow("all blank") << surveyRow({{"company_name", " "}, {"first_name", kNull}, {"last_name", ""},
                                                 {"contact_name", "  "}})
                                   << "Sopralluogo" << "Sopralluogo";
        // An object without any key behaves like one full of blanks; the fallback is the caller's
        // and isn't fixed by the rule.
        QTest::newRow("estimate sheet's fallback") << QJsonObject() << "Prospect" << "Prospect";
        QTest::newRow("first name only") << surveyRow({{"first_name", " Anna "}, {"contact_name", "Cliente"}})
                                         << "Sopralluogo" << "Anna";
        QTest::newRow("company beats both names")
            << surveyRow({{"company_name", " Rossi Srl "}, {"first_name", "Anna"}, {"last_name", "Verdi"}})
            << "Sopralluogo" << "Rossi Srl";
        QTest::newRow("both names") << surveyRow({{"first_name", "Anna"}, {"last_name", " Verdi"}}) << "Sopralluogo"
                                    << "Anna Verdi";
        QTest::newRow("contact name last") << surveyRow({{"contact_name", " Portineria "}}) << "Sopralluogo"
                                           << "Portineria";
    }

    // Runs once for each row of the table and puts the same input through the rule and the model,
    // so the two can't drift apart unnoticed.
    void naming()
    {
        QFETCH(QJsonObject, row);
        QFETCH(QString, fallback);
        QFETCH(QString, name);
        QCOMPARE(SiteSurveyRules::surveyName(row, fallback), name);
        QCOMPARE(SiteSurvey::fromMap(row).name(fallback), name); // the list's model names it alike
    }

    // Dates are shown in local time with two digits for day, month, hour and minute. A text that
    // is no date and a null both give an empty string, not an error or the raw text.
    void dateText_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("5 March 2026 9:07") << QJsonValue(utcOf(QDateTime(QDate(2026, 3, 5), QTime(9, 7))))
                                           << "05/03/2026 09:07";
        // The year is written without padding, so 987 stays three digits long.
        QTest::newRow("year in full") << QJsonValue(utcOf(QDateTime(QDate(987, 12, 31), QTime(23, 59))))
                                      << "31/12/987 23:59";
        QTest::newRow("unparsable") << QJsonValue("domani mattina") << "";
        QTest::newRow("missing") << kNull << "";
    }

    void dateText()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, text);
        QCOMPARE(SiteSurveyRules::formatSurveyDate(value), text);
    }

    // The line count includes the title, so n lines leave room for n - 1 lines of subtitle.
    void subtitle_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QStringList>("texts");
        // Traced with three lines: the address stands alone because the city is blank, then the
        // phone takes the place of the null mobile and is joined to the email by " - ". The later
        // facts in the row are cut off by the limit.
        const QJsonObject full = surveyRow({{"address", "Via Roma 1"}, {"city", " "}, {"mobile", kNull},
                                            {"phone", "02 123"}, {"email", "a@b.it"}, {"request", "Antifurto"},
                                            {"scheduled_at", "non una data"}, {"customer_id", "c-1"},
                                            {"converted_work_order_id", kNull}});
        QTest::newRow("1 line: no subtitle") << full << 1 << QStringList();
        QTest::newRow("2 lines: one") << full << 2 << QStringList{"Via Roma 1"};
        QTest::newRow("3 lines: two, phone for a missing mobile")
            << full << 3 << QStringList{"Via Roma 1", "02 123 - a@b.it"};
        // With no address or city that line is left out altogether, and the mobile comes first
        // because it beats the phone. "ieri" is no date, yet the row does have a schedule, so the
        // label stays with nothing after it.
        const QJsonObject sparse = surveyRow({{"mobile", "333"}, {"phone", "02 123"}, {"scheduled_at", "ieri"},
                                              {"customer_id", "c-1"}, {"converted_work_order_id", "w-1"}});
        QTest::newRow("unparsable date keeps its line") << sparse << 3 << QStringList{"333", "Programmato: "};
        // The uncut list is checked here, once, while the table is being built; the rows
        // themselves go through shownSubtitle(), which cuts.
        QStringList all{"333", "Programmato: ", "Cliente esistente collegato", "Cliente e commessa creati"};
        QCOMPARE(shown(SiteSurveyRules::subtitleLines(sparse)), all);
    }

    void subtitle()
    {
        QFETCH(QJsonObject, row);
        QFETCH(int, lines);
        QFETCH(QStringList, texts);
        QCOMPARE(shown(SiteSurveyRules::shownSubtitle(row, lines)), texts);
        QCOMPARE(shown(SiteSurvey::fromMap(row).shownSubtitle(lines)), texts);
    }

    // Each case starts from a draft with just the company id and sets what it is about. Some build
    // on an earlier case, so a change to companyOnly or names also reaches the cases copied from
    // them.
    void saveRow_data()
    {
        QTest::addColumn<SiteSurveyRules::Draft>("draft");
        QTest::addColumn<QJsonObject>("expected"); // the columns that matter to the case
        const QDateTime planned(QDate(2026, 3, 5), QTime(9, 7));
        SiteSurveyRules::Draft base;
        base.companyId = QStringLiteral("co");

        // The blank first name and the unset last name both become null, and the trimmed company
        // name serves as contact name too. Without a date the status is "open"; the length is 60
        // although the draft doesn't set one.
        SiteSurveyRules::Draft companyOnly = base;
        companyOnly.companyName = QStringLiteral("  Rossi Srl ");
        companyOnly.firstName = QStringLiteral("  ");
        QTest::newRow("company name only")
            << companyOnly
            << surveyRow({{"company_name", "Rossi Srl"}, {"contact_name", "Rossi Srl"}, {"first_name", kNull},
                          {"last_name", kNull}, {"status", "open"}, {"scheduled_at", kNull},
                          {"scheduled_duration_minutes", 60}, {"customer_id", kNull}});

        // The order here is the reverse of the one for display: contact_name takes "Anna Verdi"
        // before "Rossi", whereas surveyName() puts the company first. A request of nothing but
        // whitespace is stored as null, and the date alone turns the status into "scheduled".
        SiteSurveyRules::Draft names = base;
        names.firstName = QStringLiteral(" Anna");
        names.lastName = QStringLiteral("Verdi ");
        names.companyName = QStringLiteral("Rossi");
        names.request = QStringLiteral(" \n ");
        names.scheduledAt = planned;
        names.durationMinutes = 90;
        QTest::newRow("names before company, planned")
            << names
            << surveyRow({{"contact_name", "Anna Verdi"}, {"status", "scheduled"}, {"request", kNull},
                          {"scheduled_at", utcOf(planned)}, {"scheduled_duration_minutes", 90}});

        // Copied from the planned case, so the date would make it "scheduled" if the stored status
        // didn't win.
        SiteSurveyRules::Draft converted = names;
        converted.storedStatus = QStringLiteral("converted");
        QTest::newRow("converted stays with a date") << converted << surveyRow({{"status", "converted"}});

        SiteSurveyRules::Draft cancelled = companyOnly;
        cancelled.storedStatus = QStringLiteral("cancelled");
        QTest::newRow("cancelled stays without a date") << cancelled << surveyRow({{"status", "cancelled"}});

        // "scheduled" isn't kept the way "converted" and "cancelled" are: it follows the date, and
        // without one it goes back to "open".
        SiteSurveyRules::Draft unscheduled = companyOnly;
        unscheduled.storedStatus = QStringLiteral("scheduled");
        QTest::newRow("schedule removed") << unscheduled << surveyRow({{"status", "open"}, {"scheduled_at", kNull}});

        // A customer without any typed name is enough to save; the contact name then falls back to
        // "Cliente".
        SiteSurveyRules::Draft customerOnly = base;
        customerOnly.customerId = QStringLiteral("c-1");
        QTest::newRow("customer without names")
            << customerOnly << surveyRow({{"contact_name", "Cliente"}, {"customer_id", "c-1"}, {"company_id", "co"}});
    }

    void saveRow()
    {
        QFETCH(SiteSurveyRules::Draft, draft);
        QFETCH(QJsonObject, expected);
        const QJsonObject row = SiteSurveyRules::saveRow(draft);
        // Compares just the columns the case lists, so a new column in the row breaks nothing
        // here. An expected null fails when the key is absent, because undefined isn't null.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(row.value(it.key()) == it.value(), qPrintable(it.key()));
        QVERIFY(!row.contains("created_by") && !row.contains("updated_at")); // the backend's
        QVERIFY(SiteSurveyRules::hasContact(draft));
        // None of the three holds a visible character: a space with a zero-width space, a no-break
        // space and a control character. They have to count as blank, or a survey could be saved
        // that shows no name.
        SiteSurveyRules::Draft blank;
        blank.firstName = QStringLiteral(" \u200b");
        blank.lastName = QStringLiteral("\u00a0");
        blank.companyName = QStringLiteral("\u0007");
        QVERIFY(!SiteSurveyRules::hasContact(blank));
    }

    // A survey planned long ago or far ahead opens the picker within its range.
    void pickerStartsInRange()
    {
        // The day is passed in, so the result doesn't depend on when the test runs. The range goes
        // from 365 days back to 3650 ahead: 1 January 2020 is pulled up to 1 June 2025, 1 January
        // 2050 down to 29 May 2036, and 1 July 2026 stays as it is.
        const QDate today(2026, 6, 1);
        QCOMPARE(SiteSurveyDialog::pickerStartDay(QDate(2020, 1, 1), today), today.addDays(-365));
        QCOMPARE(SiteSurveyDialog::pickerStartDay(QDate(2050, 1, 1), today), today.addDays(3650));
        QCOMPARE(SiteSurveyDialog::pickerStartDay(QDate(2026, 7, 1), today), QDate(2026, 7, 1));
    }

    // What the page hides is refused by the backend: without the edit right nothing is written,
    // and an update or link that changed nothing fails instead of passing as done.
    void writesNeedTheEditRight()
    {
        const TestCompany company = m_backend->createCompany();
        const QString id = addSurvey(company, QStringLiteral("Rossi"));
        // The technician may view surveys but not edit them, and has neither of the other two
        // rights.
        setRights(company, company.technician.user.id, true, false, false);
        SiteSurveyService service(*company.technician.client);
        // The read has to work first; it shows that the refusals below come from the missing edit
        // right and not from a broken session.
        QCOMPARE(awaitTask(service.getSurveys(company.id)).size(), 1);
        SiteSurveyRules::Draft draft;
        draft.companyId = company.id;
        draft.companyName = QStringLiteral("Nuova");
        const QJsonObject row = SiteSurveyRules::saveRow(draft);
        bool insertRefused = false;
        try {
            awaitTask(service.insertSurvey(row));
        } catch (const std::exception &) {
            insertRefused = true;
        }
        QVERIFY(insertRefused);
        QVERIFY(refused(service.updateSurvey(company.id, id, row)));
        // A delete that isn't allowed doesn't throw: it returns the ids that went, here none. The
        // two checks below confirm by SQL that the survey is still there and unchanged.
        QVERIFY(awaitTask(service.deleteSurveys(company.id, {id})).isEmpty());
        QCOMPARE(count(QStringLiteral("public.site_surveys where company_id = $1::uuid"), {company.id}), 1);
        QCOMPARE(sqlRow(QStringLiteral("site_surveys"), id).value("company_name").toString(), QStringLiteral("Rossi"));
    }

    // Another company's member reads nothing and writes nothing here; a survey cannot name
    // another company's customer; a session on an unapproved device gets nothing.
    void otherCompaniesAndDevices()
    {
        const TestCompany company = m_backend->createCompany();
        const TestCompany other = m_backend->createCompany();
        const QString id = addSurvey(company, QStringLiteral("Rossi"));
        const QString foreignCustomer = addCustomer(other.id, QStringLiteral("private"), QStringLiteral("Ugo"),
                                                    QStringLiteral("Neri"), QString());
        // An owner has full standing in the other company, so what stops this client is the
        // company boundary and not a weak role.
        SiteSurveyService outsider(*other.owner.client);
        // Reads and deletes across companies end empty without an error, while the update fails,
        // since it has to change a row to count as done.
        QVERIFY(awaitTask(outsider.getSurveys(company.id)).isEmpty());
        QVERIFY(awaitTask(outsider.deleteSurveys(company.id, {id})).isEmpty());
        QVERIFY(refused(outsider.updateSurvey(company.id, id, QJsonObject{{"notes", "mia"}})));

        SiteSurveyService owner(*company.owner.client);
        SiteSurveyRules::Draft draft;
        draft.companyId = company.id;
        // The draft is otherwise fit to save, as a customer alone satisfies the contact rule, so
        // the foreign customer is what the insert is refused for.
        draft.customerId = foreignCustomer;
        bool insertRefused = false;
        try {
            awaitTask(owner.insertSurvey(SiteSurveyRules::saveRow(draft)));
        } catch (const std::exception &) {
            insertRefused = true;
        }
        QVERIFY(insertRefused);
        // The same tie is tried on a survey that exists, because an update is a separate way to
        // the column.
        QVERIFY(refused(owner.updateSurvey(company.id, id, QJsonObject{{"customer_id", foreignCustomer}})));
        // The outsider cannot tie its own customer to a survey of its company's either way round.
        SiteSurveyService outsiderOwn(*other.owner.client);
        // The draft still pairs this company's id with the other company's customer; now the
        // customer's own side sends it.
        draft.companyId = company.id;
        bool foreignInsertRefused = false;
        try {
            awaitTask(outsiderOwn.insertSurvey(SiteSurveyRules::saveRow(draft)));
        } catch (const std::exception &) {
            foreignInsertRefused = true;
        }
        QVERIFY(foreignInsertRefused);

        const TestCompany unapproved = m_backend->createCompany(QString(), TestDevice::None);
        // Written by SQL so that there is a survey to hide; an empty answer from an empty company
        // would prove nothing.
        m_backend->sql(QStringLiteral("insert into public.site_surveys (company_id, contact_name) values ($1::uuid, 'X')"),
                       {unapproved.id});
        SiteSurveyService deviceless(*unapproved.owner.client);
        QVERIFY(awaitTask(deviceless.getSurveys(unapproved.id)).isEmpty());
        draft.companyId = unapproved.id;
        // The foreign customer has to go, otherwise the insert would fail because of it and say
        // nothing about the device.
        draft.customerId.reset();
        draft.companyName = QStringLiteral("Y");
        bool devicelessRefused = false;
        try {
            awaitTask(deviceless.insertSurvey(SiteSurveyRules::saveRow(draft)));
        } catch (const std::exception &) {
            devicelessRefused = true;
        }
        QVERIFY(devicelessRefused);
        // The one row left is the one SQL put in; the refused insert added none.
        QCOMPARE(count(QStringLiteral("public.site_surveys where company_id = $1::uuid"), {unapproved.id}), 1);
    }

    // Owner, author and creation time are the backend's; only the conversion converts.
    void ownedColumns()
    {
        const TestCompany company = m_backend->createCompany();
        const TestCompany other = m_backend->createCompany();
        SiteSurveyService service(*company.admin.client);
        SiteSurveyRules::Draft draft;
        draft.companyId = company.id;
        draft.companyName = QStringLiteral("Rossi");
        QJsonObject row = SiteSurveyRules::saveRow(draft);
        // The admin sends the owner's id and a date in 2000. The insert succeeds, but the backend
        // writes its own values over both.
        row.insert("created_by", company.owner.user.id);
        row.insert("created_at", "2000-01-01T00:00:00Z");
        const QString id = awaitTask(service.insertSurvey(row));
        QJsonObject stored = sqlRow(QStringLiteral("site_surveys"), id);
        QCOMPARE(stored.value("created_by").toString(), company.admin.user.id);
        QVERIFY(!stored.value("created_at").toString().startsWith("2000"));

        // Company and author in an update are dropped without an error, and the rest of the same
        // update still takes effect, as the notes show.
        awaitTask(service.updateSurvey(company.id, id,
                                       QJsonObject{{"company_id", other.id}, {"created_by", company.owner.user.id},
                                                   {"notes", "visto"}}));
        stored = sqlRow(QStringLiteral("site_surveys"), id);
        QCOMPARE(stored.value("company_id").toString(), company.id);
        QCOMPARE(stored.value("created_by").toString(), company.admin.user.id);
        QCOMPARE(stored.value("notes").toString(), QStringLiteral("visto"));

        const QString customerId = addCustomer(company.id, QStringLiteral("company"), QString(), QString(),
                                               QStringLiteral("Rossi"));
        const QString workOrder =
            m_backend
                ->sql(QStringLiteral("insert into public.work_orders (company_id, customer_id, title) values ($1::uuid,"
                                     " $2::uuid, 'Impianto') returning id::text as id"),
                      {company.id, customerId})
                .first()
                .value("id")
                .toString();
        // The status and the work order are tried one at a time, so each column is shown to be
        // guarded by itself.
        QVERIFY(refused(service.updateSurvey(company.id, id, QJsonObject{{"status", "converted"}})));
        QVERIFY(refused(service.updateSurvey(company.id, id, QJsonObject{{"converted_work_order_id", workOrder}})));
        // The same row was accepted above; the status is the single difference, so it is what this
        // insert is refused for.
        QJsonObject convertedRow = row;
        convertedRow.insert("status", "converted");
        bool insertRefused = false;
        try {
            awaitTask(service.insertSurvey(convertedRow));
        } catch (const std::exception &) {
            insertRefused = true;
        }
        QVERIFY(insertRefused);
        // Read again after the refusals to show that none of them changed half of the survey.
        stored = sqlRow(QStringLiteral("site_surveys"), id);
        QCOMPARE(stored.value("status").toString(), QStringLiteral("open"));
        QVERIFY(stored.value("converted_work_order_id").isNull());
        // A survey already converted keeps its status through a save.
        m_backend->sql(QStringLiteral("update public.site_surveys set status = 'converted',"
                                      " converted_work_order_id = $2::uuid where id = $1::uuid"),
                       {id, workOrder});
        // The rules send "converted" back for a converted survey, so the backend must accept a
        // status that doesn't change. The work order isn't part of the update and has to survive
        // it.
        awaitTask(service.updateSurvey(company.id, id, QJsonObject{{"status", "converted"}, {"notes", "ok"}}));
        QCOMPARE(sqlRow(QStringLiteral("site_surveys"), id).value("converted_work_order_id").toString(), workOrder);
    }

    // The surveys' right opens the schedule as well, so its row expects 1 and 1; the calendar's
    // right opens the schedule alone.
    void readers_data()
    {
        QTest::addColumn<bool>("viewSurveys");
        QTest::addColumn<bool>("viewInterventions");
        QTest::addColumn<int>("rows");      // the surveys in full
        QTest::addColumn<int>("scheduled"); // the calendar's scheduled surveys
        QTest::newRow("surveys right") << true << false << 1 << 1;
        QTest::newRow("calendar only") << false << true << 0 << 1;
        QTest::newRow("none of the three") << false << false << 0 << 0;
    }

    // A survey in full (contacts, notes) only with the surveys' right; the calendar's readers read
    // the scheduled ones with the columns the calendar shows, and no contact.
    void readers()
    {
        QFETCH(bool, viewSurveys);
        QFETCH(bool, viewInterventions);
        QFETCH(int, rows);
        QFETCH(int, scheduled);
        const TestCompany company = m_backend->createCompany();
        const QString id = addSurvey(company, QStringLiteral("Rossi"));
        // The date puts the survey into the schedule, and the email gives it a contact that the
        // calendar's view must not pass on.
        m_backend->sql(QStringLiteral("update public.site_surveys set scheduled_at = now(), email = 'rossi@example.it'"
                                      " where id = $1::uuid"),
                       {id});
        setRights(company, company.technician.user.id, viewSurveys, false, viewInterventions);
        SiteSurveyService service(*company.technician.client);
        // A member without the right gets an empty list, not an error, so the expected number of
        // rows can be compared in each case.
        QCOMPARE(awaitTask(service.getSurveys(company.id)).size(), rows);
        const QList<ScheduledSurvey> schedule = awaitTask(service.getScheduledSurveys(company.id));
        QCOMPARE(schedule.size(), scheduled);
        if (!schedule.isEmpty()) {
            QCOMPARE(schedule.first().name(), QStringLiteral("Rossi"));
            // The calendar's view itself holds no contact.
            const auto query = company.technician.client->from(QStringLiteral("site_survey_schedule"))
                                   .select(QStringLiteral("*"))
                                   .eq(QStringLiteral("company_id"), company.id);
            // Asks the view directly, because the model alone couldn't show whether an unwanted
            // column had been sent along.
            const QList<QJsonObject> viewRows = awaitTask(query.rows());
            QCOMPARE(viewRows.size(), 1);
            QVERIFY(!viewRows.first().contains("email"));
        }
    }

    // The survey right alone stores a survey's photo and links it; the link names only a survey
    // of the document's own company.
    void photoWithoutDocumentsRight()
    {
        const TestCompany company = m_backend->createCompany();
        const TestCompany other = m_backend->createCompany();
        const QString foreignSurvey = addSurvey(other, QStringLiteral("Altro"));
        // The surveys may be viewed and edited; the right to edit documents is explicitly off, so
        // the upload and the link below rest on the survey right.
        setRights(company, company.technician.user.id, true, true, false, false);
        SiteSurveyService service(*company.technician.client);
        SiteSurveyRules::Draft draft;
        draft.companyId = company.id;
        draft.firstName = QStringLiteral("Anna");
        const QString surveyId =
            awaitTask(service.insertSurvey(SiteSurveyRules::saveRow(draft)));
        DocumentService documents(*company.technician.client);
        PendingDocumentFile file{QStringLiteral("foto.jpg"), "jpeg bytes", QStringLiteral("image/jpeg"),
                                 QStringLiteral("camera")};
        // The upload names no survey. The file is stored first and tied to its survey in a second
        // step, so a document can exist for a while without a link.
        const AppDocument stored = awaitTask(documents.uploadDocument(
            company.id, file, QStringLiteral("Foto sopralluogo"), QStringLiteral("sopralluogo"),
            QStringLiteral("Allegato sopralluogo"), DocumentService::UploadOptions{}));
        QVERIFY(refused(service.linkDocument(company.id, stored.id(), foreignSurvey)));
        // Both ids are right and the company is wrong, so the update finds no row; linkDocument()
        // has to report that as a failure instead of returning as if it had linked.
        QVERIFY(refused(service.linkDocument(other.id, stored.id(), surveyId))); // filtered by company
        awaitTask(service.linkDocument(company.id, stored.id(), surveyId));
        QCOMPARE(sqlRow(QStringLiteral("documents"), stored.id()).value("site_survey_id").toString(), surveyId);
        // A deleted survey leaves its documents, unlinked.
        QCOMPARE(awaitTask(service.deleteSurveys(company.id, {surveyId})), QStringList{surveyId});
        const QJsonObject left = sqlRow(QStringLiteral("documents"), stored.id());
        // Checked before the null below, to show that the document itself outlived its survey.
        QCOMPARE(left.value("id").toString(), stored.id());
        QVERIFY(left.value("site_survey_id").isNull());
    }

    // More than one answer's worth of surveys: every one listed, newest first; the search and
    // the print work on all of them, not on the cards on screen.
    void everySurveyListedSearchedAndPrinted()
    {
        const TestCompany company = m_backend->createCompany();
        // Each survey is created n minutes after midnight, so number 1001 is the newest and has to
        // come first. Number 7 alone is in Lecco, which gives the search a single hit.
        m_backend->sql(QStringLiteral("insert into public.site_surveys (company_id, contact_name, first_name, city,"
                                      " created_at) select $1::uuid, 'Cliente ' || n, 'Nome' || n,"
                                      " case when n = 7 then 'Lecco' else 'Milano' end,"
                                      " '2025-01-01'::timestamptz + n * interval '1 minute'"
                                      " from generate_series(1, 1001) n"),
                       {company.id});
        SiteSurveysPage *page = openPage(company, company.owner);
        QVERIFY(page);
        QCOMPARE(page->rows().size(), 1001);
        QCOMPARE(page->rows().first().firstName().value_or(QString()), QStringLiteral("Nome1001"));
        // Two rows to an item means the title and one line of subtitle, which makes 2 x 1001 =
        // 2002 printed lines.
        page->setRowsPerItem(2);
        const QStringList lines = page->printLines();
        QCOMPARE(lines.size(), 2002); // a title and one line each
        QCOMPARE(lines.at(0), QStringLiteral("Nome1001"));
        QCOMPARE(lines.at(1).trimmed(), QStringLiteral("Milano"));

        // Blanks filter nothing. " LECCO " is trimmed, matches in any case and finds number 7.
        // "nome100 milano" finds nothing, because the text is looked for as one piece and not word
        // by word. "cliente 1001" is found in the contact name, which the card doesn't show.
        const struct
        {
            const char *search;
            int rows;
        } cases[] = {{"", 1001}, {"   ", 1001}, {" LECCO ", 1}, {"nome100 milano", 0}, {"cliente 1001", 1}};
        page->toggleSearch();
        for (const auto &item : cases) {
            // The filtered rows are read straight after the text is set, so the filter has to work
            // at once, without a delay or a request.
            page->searchField()->setText(QLatin1String(item.search));
            QVERIFY2(page->filteredRows().size() == item.rows, item.search);
        }
    }

    // Nothing yet: a search of blanks says it found nothing, no search says there is nothing.
    void emptyTexts()
    {
        const TestCompany company = m_backend->createCompany();
        SiteSurveysPage *page = openPage(company, company.owner);
        QVERIFY(page);
        auto *empty = page->findChild<Text *>(QStringLiteral("siteSurveysEmpty"));
        QVERIFY(empty);
        QTRY_COMPARE(empty->text(), QStringLiteral("Nessun sopralluogo presente."));
        page->toggleSearch();
        // Blanks filter nothing, as the test above shows, but the empty text goes by whether the
        // field holds something; the two rules differ on purpose.
        page->searchField()->setText(QStringLiteral("  "));
        QTRY_COMPARE(empty->text(), QStringLiteral("Nessun risultato."));
    }

    // A failed first read shows its text with a retry, not the empty list.
    void failedFirstLoadOffersRetry()
    {
        const TestCompany company = m_backend->createCompany();
        addSurvey(company, QStringLiteral("Rossi"));
        // Set before the page is opened, because the first read starts there.
        m_gateway->refuseReads = true;
        SiteSurveysPage *page = openPage(company, company.owner);
        QVERIFY(page);
        QVERIFY(page->error());
        QVERIFY(page->errorView()->isVisible());
        QVERIFY(snack().startsWith(QStringLiteral("Errore caricamento sopralluoghi: ")));
        // Reads have to be let through again before the click, or the retry would meet the same
        // refusal.
        m_gateway->refuseReads = false;
        page->errorView()->findChild<QPushButton *>(QStringLiteral("siteSurveysRetry"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && !page->error(), 10000);
        QCOMPARE(page->rows().size(), 1);
    }

    // Three selected, one already gone: the count says what the backend removed.
    void deleteReportsWhatWent()
    {
        const TestCompany company = m_backend->createCompany();
        const QString a = addSurvey(company, QStringLiteral("A"), QStringLiteral("2025-01-01T10:00:00Z"));
        const QString b = addSurvey(company, QStringLiteral("B"), QStringLiteral("2025-01-02T10:00:00Z"));
        const QString c = addSurvey(company, QStringLiteral("C"), QStringLiteral("2025-01-03T10:00:00Z"));
        const QString kept = addSurvey(company, QStringLiteral("D"), QStringLiteral("2025-01-04T10:00:00Z"));
        SiteSurveysPage *page = openPage(company, company.owner);
        QVERIFY(page);
        // With nothing selected the entry is in the toolbar but has no action yet; the wait after
        // the selection sees it get one.
        QTRY_VERIFY(deleteEntry(page) && !deleteEntry(page)->onSelected);
        for (const QString &id : {a, b, c})
            page->toggleSelected(id);
        QTRY_VERIFY(deleteEntry(page) && deleteEntry(page)->onSelected);
        // Removed behind the page's back: the page still lists and selects B, so it asks about
        // three surveys while the backend can remove just two.
        m_backend->sql(QStringLiteral("delete from public.site_surveys where id = $1::uuid"), {b});

        // Not awaited on purpose. The deletion waits for the answer to its question, so waiting
        // here would stop the test before it could press the button.
        page->deleteSelected();
        QDialog *question = waitForModal();
        QVERIFY(question);
        const QList<Text *> texts = question->findChildren<Text *>();
        QVERIFY(std::any_of(texts.begin(), texts.end(), [](const Text *text) {
            return text->text().startsWith(QStringLiteral("Confermi la cancellazione di 3 sopralluoghi selezionati?"));
        }));
        question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("2 sopralluoghi cancellati."), 15000);
        QVERIFY(page->selection().isEmpty());
        QCOMPARE(page->rows().size(), 1);
        QCOMPARE(page->rows().first().id(), kept);

        // Nothing went (already deleted elsewhere): said so, not "0 sopralluoghi cancellati.".
        m_messages->removeAll();
        page->toggleSelected(kept);
        m_backend->sql(QStringLiteral("delete from public.site_surveys where id = $1::uuid"), {kept});
        page->deleteSelected();
        question = waitForModal();
        QVERIFY(question);
        question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Nessun sopralluogo cancellato."), 15000);
    }

    // Opened for a new survey: the dialog once after the first load, never after a reload, and
    // never for a member who may only look, who is offered no new, edit or delete control.
    void startupDialogAndViewer()
    {
        const TestCompany company = m_backend->createCompany();
        const QString id = addSurvey(company, QStringLiteral("Rossi"));
        auto opened = std::make_shared<int>(0);
        // Stands in for the dialog and counts how often it is asked for. Answering true means
        // "saved", which makes the page load again, and that second load must not ask once more.
        const SiteSurveysPage::DialogOpener counting = [opened](Company, std::optional<SiteSurvey>,
                                                                QWidget *) -> QCoro::Task<bool> {
            ++*opened;
            co_return true; // saved: the page reloads
        };
        SiteSurveysPage *page = openPage(company, company.owner, true, counting);
        QVERIFY(page);
        QTRY_COMPARE_WITH_TIMEOUT(*opened, 1, 10000);
        QTRY_VERIFY(!page->isLoading());
        // A further reload, asked for directly, checks that the wish for a new survey was used up
        // by the first one.
        awaitTask(page->load());
        QCOMPARE(*opened, 1);
        QVERIFY(page->newButton()->isVisible());
        QTRY_VERIFY(page->findChild<QToolButton *>(QStringLiteral("siteSurveyEdit")));

        setRights(company, company.technician.user.id, true, false, false);
        *opened = 0;
        // Replaces the window, so the owner's page above no longer exists from here on. The
        // request again asks for a new survey, which this member may not create.
        SiteSurveysPage *viewer = openPage(company, company.technician, true, counting);
        QVERIFY(viewer);
        QVERIFY(!viewer->canEdit());
        QCOMPARE(viewer->rows().size(), 1);
        awaitTask(viewer->load());
        QCOMPARE(*opened, 0);
        QVERIFY(!viewer->newButton()->isVisible());
        QTRY_VERIFY(!viewer->list()->visibleCards().isEmpty()); // the card is there, without its edit button
        QVERIFY(!viewer->findChild<QToolButton *>(QStringLiteral("siteSurveyEdit")));
        viewer->toggleSelected(id);
        // Something that must not appear can't be polled for, so the toolbar is given a moment to
        // react to the selection before it is checked.
        QTest::qWait(20);
        QVERIFY(!deleteEntry(viewer));
        // Called directly, past the missing button: the method itself has to refuse, not just the
        // controls.
        awaitTask(viewer->openEdit(viewer->rows().first()));
        QCOMPARE(*opened, 0);
    }

    // A second file refused: the survey and the first file stay written; the next save updates
    // the same survey and stores the second file once.
    void saveRetriedAfterFileFailure()
    {
        const TestCompany company = m_backend->createCompany();
        SiteSurveyDialog *dialog = openDialog(company, company.admin);
        // The dialog deletes itself when it closes, so this tells a finished save from a failed
        // one without touching freed memory.
        const QPointer<SiteSurveyDialog> alive(dialog);
        // The form is still empty, so the save stops at the contact rule: it shows its message and
        // the dialog stays open.
        awaitTask(dialog->save());
        QCOMPARE(snack(), QStringLiteral("Seleziona un cliente oppure inserisci nome/cognome o ragione sociale."));
        m_messages->removeAll();

        dialog->setFieldText(QStringLiteral("company"), QStringLiteral(" Rossi Srl "));
        dialog->setFieldText(QStringLiteral("request"), QStringLiteral("Antifurto villa"));
        // One answer for each call of addFile(), in this order, which is also the order in which
        // the files are linked below.
        m_files->openAnswers = {{pickable(QStringLiteral("pianta.pdf"), "%PDF-1 pianta")},
                                {pickable(QStringLiteral("schema.pdf"), "%PDF-1 schema")}};
        awaitTask(dialog->addFile());
        awaitTask(dialog->addFile());
        QCOMPARE(dialog->pendingFiles().size(), 2);
        QCOMPARE(dialog->pendingText()->text(), QStringLiteral("2 allegati pronti per il salvataggio."));
        // The first file's link goes through and the second one's is refused, so the save breaks
        // off between the two.
        m_gateway->passDocumentLinks = 1;
        m_gateway->refuseDocumentLinks = 1;
        awaitTask(dialog->save());
        QVERIFY(alive);
        QVERIFY(snack().startsWith(QStringLiteral("Errore: ")));
        QVERIFY(dialog->saveButton()->isEnabled());
        // The survey was written before the files and the dialog remembers its id; that is what
        // turns the next save into an update instead of a second insert.
        QVERIFY(dialog->surveyId());
        // A linked file leaves the list at once. The refused one stays with the id of its stored
        // document, so the next save just has to link it and doesn't upload it again.
        QCOMPARE(dialog->pendingFiles().size(), 1);
        QVERIFY(dialog->pendingFiles().first().storedId());
        QCOMPARE(count(QStringLiteral("public.site_surveys where company_id = $1::uuid"), {company.id}), 1);

        // The gateway's counters have run out by now, so this save goes through without a reset.
        awaitTask(dialog->save());
        QTRY_VERIFY(!alive);
        const QList<QJsonObject> surveys =
            sqlRows(QStringLiteral("select * from public.site_surveys where company_id = $1::uuid"), {company.id});
        QCOMPARE(surveys.size(), 1);
        QCOMPARE(surveys.first().value("company_name").toString(), QStringLiteral("Rossi Srl"));
        QCOMPARE(surveys.first().value("created_by").toString(), company.admin.user.id);
        // Sorted by title, so that "pianta.pdf" comes before "schema.pdf" in the checks by
        // position below.
        const QList<QJsonObject> files = sqlRows(
            QStringLiteral("select * from public.documents where company_id = $1::uuid order by title"), {company.id});
        QCOMPARE(files.size(), 2);
        for (const QJsonObject &file : files) {
            QCOMPARE(file.value("site_survey_id").toString(), surveys.first().value("id").toString());
            QCOMPARE(file.value("category").toString(), QStringLiteral("sopralluogo"));
            // The description is the survey's request; a survey without one gets a fixed text, as
            // the photo in the next test shows.
            QCOMPARE(file.value("description").toString(), QStringLiteral("Antifurto villa"));
        }
        QCOMPARE(files.at(0).value("title").toString(), QStringLiteral("pianta.pdf"));
        QCOMPARE(files.at(1).value("title").toString(), QStringLiteral("schema.pdf"));
    }

    // A company customer fills the company and empties the names; removing it keeps the copied
    // data and writes no customer. An edited row read without a length saves 60 minutes, keeps its
    // status when converted, and a photo is stored as "Foto sopralluogo".
    void dialogCustomerEditAndPhoto()
    {
        const TestCompany company = m_backend->createCompany();
        addCustomer(company.id, QStringLiteral("company"), QString(), QString(), QStringLiteral("Bianchi Spa"));
        const QString id = addSurvey(company, QStringLiteral("Vecchio"));
        // The stored length of 90 differs from the default, the status is neither open nor
        // scheduled, and the country is null, so each fallback of the dialog shows up in the
        // result.
        m_backend->sql(QStringLiteral("update public.site_surveys set status = 'completed', company_name = null,"
                                      " first_name = 'Ugo', country = null, scheduled_duration_minutes = 90 where id = $1::uuid"),
                       {id});
        SiteSurveysPage *page = openPage(company, company.owner);
        QVERIFY(page);
        QJsonObject row = page->rows().first().row();
        // Takes away the length as if it had not been read: the dialog falls back to 60 and the
        // save then overwrites the stored 90.
        row.remove("scheduled_duration_minutes");
        // Built by hand, since openDialog() would open a new window and destroy the page that the
        // row was just read from.
        auto *dialog = new SiteSurveyDialog(Company(company.id, company.name, company.owner.role),
                                            company.owner.user.id, SiteSurvey::fromMap(row), m_window.get());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        const QPointer<SiteSurveyDialog> alive(dialog);
        dialog->show();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoadingCustomers(), 15000);
        QCOMPARE(dialog->durationMinutes(), 60);
        QCOMPARE(dialog->fieldText("country"), QStringLiteral("Italia"));
        QCOMPARE(dialog->saveButton()->text(), QStringLiteral("Salva modifiche"));
        QCOMPARE(dialog->customers().size(), 1);

        // Typed before the customer is chosen, to show that choosing a company customer clears a
        // name already in the form.
        dialog->setFieldText(QStringLiteral("firstName"), QStringLiteral("Anna"));
        dialog->selectCustomer(dialog->customers().first());
        QCOMPARE(dialog->fieldText("company"), QStringLiteral("Bianchi Spa"));
        QCOMPARE(dialog->fieldText("firstName"), QString());
        QCOMPARE(dialog->fieldText("city"), QStringLiteral("Milano"));
        QCOMPARE(dialog->fieldText("country"), QStringLiteral("Italia"));
        // Removing the customer drops the link alone; the copied company stays and is saved as if
        // it had been typed.
        dialog->customerField()->clearButton()->click();
        QVERIFY(!dialog->customerId());
        QCOMPARE(dialog->fieldText("company"), QStringLiteral("Bianchi Spa"));

        FakeImagePicker camera;
        // One answer for two calls: the second capturePhoto() gets no picture and has to behave
        // like a cancelled one.
        camera.answers = {pickable(QStringLiteral("scatto.jpg"), "jpeg")};
        Platform::setImagePicker(&camera);
        awaitTask(dialog->capturePhoto());
        awaitTask(dialog->capturePhoto()); // no camera left: nothing added, nothing said
        // The picker lives on this function's stack, so Platform must let go of it before the
        // function ends.
        Platform::setImagePicker(nullptr);
        QCOMPARE(dialog->pendingFiles().size(), 1);
        QVERIFY(snack().isEmpty());
        dialog->setScheduledAt(QDateTime(QDate(2026, 3, 5), QTime(9, 7)));
        QCOMPARE(dialog->scheduleLabel(), QStringLiteral("05/03/2026 - 09:07"));
        QVERIFY(dialog->clearScheduleButton()->isVisible());
        awaitTask(dialog->save());
        QTRY_VERIFY(!alive);

        const QJsonObject stored = sqlRow(QStringLiteral("site_surveys"), id);
        QCOMPARE(stored.value("scheduled_duration_minutes").toInt(), 60);
        // The survey now has a date, yet "completed" isn't turned into "scheduled"; a finished
        // survey keeps its status as a converted one does.
        QCOMPARE(stored.value("status").toString(), QStringLiteral("completed"));
        // The names were emptied by the customer, so the contact name comes from the company, and
        // the stored "Ugo" is replaced by null.
        QCOMPARE(stored.value("contact_name").toString(), QStringLiteral("Bianchi Spa"));
        QVERIFY(stored.value("customer_id").isNull());
        QVERIFY(stored.value("first_name").isNull());
        QVERIFY(!stored.value("scheduled_at").isNull());
        const QList<QJsonObject> photos =
            sqlRows(QStringLiteral("select * from public.documents where site_survey_id = $1::uuid"), {id});
        QCOMPARE(photos.size(), 1);
        QCOMPARE(photos.first().value("title").toString(), QStringLiteral("Foto sopralluogo"));
        QCOMPARE(photos.first().value("description").toString(), QStringLiteral("Allegato sopralluogo"));
        QCOMPARE(photos.first().value("source_type").toString(), QStringLiteral("camera"));
    }
};

// Hands the class to the shared test entry. The .moc include after it is needed because a class
// with Q_OBJECT is defined in this .cpp; without it the meta-object code that QTest uses to find
// the slots would be missing at link time.
MORVANE_TEST_MAIN(SiteSurveysTest)
#include "site_surveys_test.moc"
