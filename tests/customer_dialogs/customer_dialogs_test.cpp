/*
 * Drives the new and edit customer dialogs through their widgets and then reads the database to
 * see what was stored. The client's requests go through DialogGateway to TestBackend, so a test
 * can list the writes, delay a reading or make a request fail; the SQL that prepares and checks
 * rows goes straight to the backend and is not listed. One backend, one company and one client
 * serve the whole run, while init() and cleanup() give each test its own window and a gateway
 * without faults. Customers from earlier tests stay in the company, so checks go by id or by a
 * difference in count.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/forwarding_gateway.h"
#include "support/screenshots.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "pages/customers/customer_form.h"
#include "pages/customers/customers_page.h"
#include "pages/customers/edit_customer_dialog.h"
#include "pages/customers/new_customer_dialog.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/date_picker_dialog.h"
#include "widgets/controls/switch_toggle.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// The edit's one write: master data, rental contract and data SIM together.
constexpr QByteArrayView kEditSave = "POST /rest/v1/rpc/update_customer_with_rental";

// Passes everything on; counts writes and can fail or slow down chosen requests.
class DialogGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // Requests that the gateway then fails are listed too, because they are recorded before the
    // failure checks. Targets outside /rest/v1/ are left out.
    QList<QByteArray> writes; // "METHOD target" of every request that is not a read
    bool failSimReading = false;
    bool failRentalReading = false;
    int holdSimReadingMs = 0;
    // Counts down with each failed save, so 1 fails the first attempt and lets the retry through.
    int failEditSaves = 0; // how many edit saves still fail

protected:
    // A returned Answer takes the place of the backend's reply, and the request goes no further;
    // nullopt lets it pass.
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        // This reading is a function call, so its method need not be GET. It is recognised by its
        // target, or it would be listed as a write and break the tests that expect none.
        const bool simReading = target.startsWith("/rest/v1/rpc/customer_data_sim");
        if (method != "GET" && target.startsWith("/rest/v1/") && !simReading)
            writes.append(method + ' ' + target);
        if (simReading && failSimReading)
            return failure();
        // Limited to GET, so that a write to the same table still goes through and shows up in the
        // database.
        if (failRentalReading && method == "GET" && target.startsWith("/rest/v1/rental_contracts"))
            return failure();
        // Joined in the same form as the entries of writes, so kEditSave serves both here and when
        // counting.
        if (failEditSaves > 0 && (method + ' ' + target).startsWith(kEditSave)) {
            --failEditSaves;
            return failure();
        }
        return std::nullopt;
    }

    int holdMs(const QByteArray &target) override
    {
        // Only the SIM reading is slowed, which lets the rental reading finish first.
        return target.startsWith("/rest/v1/rpc/customer_data_sim") ? holdSimReadingMs : 0;
    }

private:
    // An error status with a JSON body of code and message, so the client gets a complete answer
    // to report and not a broken connection.
    static Answer failure()
    {
        Answer answer;
        answer.status = 503;
        answer.contentType = "application/json";
        answer.body = R"({"code":"XX000","message":"Servizio non disponibile"})";
        return answer;
    }
};

// Matches by prefix because a target may go on with a query string. A bare method such as "PATCH"
// counts that method on all tables.
int countOf(const QList<QByteArray> &writes, const QByteArray &prefix)
{
    // The cast is there for QCOMPARE, which wants the same type on both sides; the expected counts
    // are int literals.
    return int(std::count_if(writes.begin(), writes.end(), [&](const QByteArray &w) { return w.startsWith(prefix); }));
}

} // namespace

// The new and edit customer dialogs against the local backend: checks, what is stored, the
// rental and data SIM steps, and readings that are slow or fail.
class CustomerDialogsTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void checksRefuseWithoutWriting_data();
    void checksRefuseWithoutWriting();
    void newStoresOnlyTheChosenTypesNames();
    void newDataSimAndRental();
    void newAssistanceSwitchAndSaving();
    void newStartDateFromThePicker();
    void newTabGoesThroughTheAddress();
    void newTabFromSaveGoesToAField();
    void editSaveWaitsForTheReadings();
    void editFailedSimReadingKeepsTheSim();
    void editFailedRentalReadingWritesNoContract();
    void editRental_data();
    void editRental();
    void editFailedSaveWritesNothingThenRetrySavesAll();
    void editTypesAndFee();
    void customersPageNewButton();
    void pictures();

private:
    QString addCustomer(const QString &assignments);
    QJsonObject row(const QString &id);
    Customer customer(const QString &id);
    void signIn(const TestMember &member);
    EditCustomerDialog *openEdit(const QString &id);
    NewCustomerDialog *openNew();
    QStringList rentalStatuses(const QString &customerId);

    // Members are destroyed in reverse order of declaration: the window goes before the clock its
    // MessageHost uses, and the gateway before the backend it forwards to. Keep this order when
    // adding fields.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<DialogGateway> m_gateway;
    std::unique_ptr<FakeClock> m_clock;
    std::optional<TestCompany> m_company;
    std::unique_ptr<QWidget> m_window;
    // Replaced by init() together with the window it is made for, so a pointer kept from an
    // earlier test is stale.
    MessageHost *m_messages = nullptr;
};

void CustomerDialogsTest::initTestCase()
{
    // Each step needs the one before: the gateway takes the backend's address, and the client is
    // given the gateway's address. With the backend's own address the requests would bypass the
    // gateway, and no write would be listed and no fault would work.
    m_backend = std::make_unique<TestBackend>();
    m_gateway = std::make_unique<DialogGateway>(m_backend->url());
    m_clock = std::make_unique<FakeClock>();
    awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
    // Shared by all tests, so the list of customers grows during the run and no test may count on
    // an empty company.
    m_company = m_backend->createCompany();
    // Tests start from this sign-in. One that signs in somebody else has to end with the owner, as
    // customersPageNewButton() does.
    signIn(m_company->owner);
}

// Qt Test calls this before each test function and again before each data row, so rows share no
// widgets.
void CustomerDialogsTest::init()
{
    m_window = std::make_unique<QWidget>();
    MorvaneTheme::light().applyTo(m_window.get());
    m_window->resize(900, 800);
    m_messages = new MessageHost(m_window.get(), m_clock.get());
    // A child widget counts as visible only while its window is shown, and the checks on the
    // customers page depend on that.
    m_window->show();
}

// Runs after a failed test too, since a failing QCOMPARE or QVERIFY just returns from the test
// function. That is why the gateway's faults are reset here and not at the end of the tests that
// set them. The window goes first, before the gateway is put back to normal.
void CustomerDialogsTest::cleanup()
{
    m_window.reset();
    m_gateway->writes.clear();
    m_gateway->failSimReading = false;
    m_gateway->failRentalReading = false;
    m_gateway->holdSimReadingMs = 0;
    m_gateway->failEditSaves = 0;
}

void CustomerDialogsTest::signIn(const TestMember &member)
{
    m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
}

// `assignments`: "column = value" pairs applied after the insert.
QString CustomerDialogsTest::addCustomer(const QString &assignments)
{
    // The last name matters: a private customer needs a first or last name, so 'Base' lets a test
    // open this customer and save it without typing anything.
    const QString id = m_backend
                           ->sql(QStringLiteral("insert into public.customers (company_id, customer_type, last_name)"
                                                " values ($1::uuid, 'private', 'Base') returning id::text as id"),
                                 {m_company->id})
                           .first()
                           .value(QStringLiteral("id"))
                           .toString();
    // Without pairs the statement would read "set where", which is not valid SQL. The pairs become
    // part of the statement text, so callers write their values as SQL literals; only the id is
    // bound as a parameter.
    if (!assignments.isEmpty())
        m_backend->sql(QStringLiteral("update public.customers set ") + assignments + QStringLiteral(" where id = $1::uuid"),
                       {id});
    return id;
}

QJsonObject CustomerDialogsTest::row(const QString &id)
{
    // An id without a row gives an empty object. A column missing from the object reads as
    // undefined, not as null, so an isNull() check fails on a misspelt column name and does not
    // pass by accident.
    return m_backend->sql(QStringLiteral("select c.* from public.customers c where c.id = $1::uuid"), {id}).value(0);
}

Customer CustomerDialogsTest::customer(const QString &id)
{
    return Customer::fromMap(row(id));
}

QStringList CustomerDialogsTest::rentalStatuses(const QString &customerId)
{
    QStringList statuses;
    // Sorting by status after created_at keeps the result fixed when contracts share a creation
    // time. The tests compare the whole list, so the order is part of what they expect.
    for (const QJsonObject &r : m_backend->sql(QStringLiteral("select status from public.rental_contracts"
                                                              " where customer_id = $1::uuid order by created_at, status"),
                                               {customerId}))
        statuses.append(r.value(QStringLiteral("status")).toString());
    return statuses;
}

// Works on the customer as stored at this moment, so rows have to be prepared before the call. The
// dialog starts reading the SIM and rental state as it opens: set the gateway's faults beforehand,
// and wait for "Salva" to be enabled before saving.
EditCustomerDialog *CustomerDialogsTest::openEdit(const QString &id)
{
    auto *dialog = new EditCustomerDialog(customer(id), m_window.get());
    dialog->show();
    return dialog;
}

NewCustomerDialog *CustomerDialogsTest::openNew()
{
    // The role is written out here and has to agree with the signed-in member, who is the owner in
    // the tests that use this helper.
    auto *dialog = new NewCustomerDialog(Company(m_company->id, m_company->name, QStringLiteral("owner")), m_window.get());
    // show() returns at once where exec() would block, so the test itself goes on to fill in and
    // save the dialog.
    dialog->show();
    return dialog;
}

void CustomerDialogsTest::checksRefuseWithoutWriting_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("names"); // first|last|company
    QTest::addColumn<bool>("assistance");
    QTest::addColumn<QString>("contract"); // type|start|fee
    QTest::addColumn<QString>("message");  // empty: saved
    const QString noName = QStringLiteral("Inserisci almeno nome o cognome.");
    const QString noType = QStringLiteral("Inserisci il tipo di contratto di assistenza.");
    const QString noDate = QStringLiteral("Inserisci la data di inizio del contratto.");
    const QString badFee = QStringLiteral("Inserisci un canone valido, ad esempio 1.200,50.");
    // Each case runs against both dialogs, since they share the form but word and show their
    // refusals differently.
    for (const bool editing : {false, true}) {
        const char *form = editing ? "edit: " : "new: ";
        // Returns a QByteArray by value; the temporary lives until the end of the statement, which
        // is long enough for newRow() to take the name from constData().
        const auto name = [form](const char *what) { return QByteArray(form) + what; };
        const auto q = [](const char *text) { return QString::fromUtf8(text); };
        // Blanks do not count as a name, and neither does the company name, which is filled in
        // here but does not belong to a private customer.
        QTest::newRow(name("private without names").constData()) << editing << q("private") << q(" | |Riva Srl") << false << q("||") << noName;
        // The reverse case: a first and last name do not make up for a company name of blanks.
        QTest::newRow(name("company without its name").constData())
            << editing << q("company") << q("Anna|Riva|  ") << false << q("||")
            << (editing ? QStringLiteral("Inserisci la ragione sociale.") : QStringLiteral("Inserisci il nome dell’azienda."));
        // The type is a single blank, which has to be refused just like an empty field.
        QTest::newRow(name("contract without type").constData()) << editing << q("private") << q("|Riva|") << true << q(" |2024-03-01|") << noType;
        QTest::newRow(name("contract without start").constData()) << editing << q("private") << q("|Riva|") << true << q("Full||") << noDate;
        // The fee is read once the checks passed: its refusal is a save failure.
        const QString feeFailure = (editing ? QString() : QStringLiteral("Errore salvataggio cliente: ")) + badFee;
        QTest::newRow(name("fee with three decimals after a comma").constData())
            << editing << q("private") << q("|Riva|") << true << q("Full|2024-03-01|12,345") << feeFailure;
        QTest::newRow(name("fee with three decimals").constData())
            << editing << q("private") << q("|Riva|") << true << q("Full|2024-03-01|1.200,555") << feeFailure;
        // The case that saves. The test compares the stored fee with a fixed 1200.5, so another
        // row with an empty message would need the same fee.
        QTest::newRow(name("fee in thousands form").constData()) << editing << q("private") << q("|Riva|") << true
                                                     << q("Full|2024-03-01|1.200,50") << QString();
    }
}

void CustomerDialogsTest::checksRefuseWithoutWriting()
{
    QFETCH(bool, editing);
    QFETCH(QString, type);
    QFETCH(QString, names);
    QFETCH(bool, assistance);
    QFETCH(QString, contract);
    QFETCH(QString, message);
    const QStringList name = names.split(QLatin1Char('|'));
    const QStringList terms = contract.split(QLatin1Char('|'));

    QString id;
    NewCustomerDialog *created = nullptr;
    EditCustomerDialog *edited = nullptr;
    CustomerForm *form = nullptr;
    if (editing) {
        id = addCustomer(QString());
        edited = openEdit(id);
        // Saving is refused while the readings run; without this wait the test would see that
        // refusal and not the one it is about. The new dialog has nothing to wait for.
        QTRY_VERIFY(edited->saveButton()->isEnabled());
        form = edited->form();
    } else {
        created = openNew();
        form = created->form();
    }
    form->setCustomerType(type);
    // All three names are set whatever the type, so a field that does not belong to the type may
    // hold text that the check must not accept in place of the missing one.
    form->firstName->setText(name.value(0));
    form->lastName->setText(name.value(1));
    form->companyName->setText(name.value(2));
    // Comes before the contract fields, because switching assistance off and on leaves them empty.
    form->setAssistance(assistance);
    form->contractType->setText(terms.value(0));
    form->startDate->setText(terms.value(1));
    form->fee->setText(terms.value(2));
    // Drops whatever was listed while the dialog opened, so the last comparison sees the save
    // alone.
    m_gateway->writes.clear();

    // The save is called directly and not by a click, so that its task can be awaited to the end.
    if (editing)
        awaitTask(edited->save());
    else
        awaitTask(created->saveCustomer());

    if (message.isEmpty()) {
        if (editing) {
            // The dialog is read after it has closed, here and in other tests, so it must not
            // delete itself on closing.
            QCOMPARE(edited->result(), int(QDialog::Accepted));
            QCOMPARE(*customer(id).assistanceContractAnnualFee(), 1200.5);
        } else {
            QVERIFY(created->createdCustomer());
            QCOMPARE(*customer(created->createdCustomer()->id()).assistanceContractAnnualFee(), 1200.5);
        }
        return;
    }
    // A refusal: said, nothing written, the dialog still open and usable.
    if (editing) {
        // The edit dialog shows a refusal inside itself; the new dialog sends it to the window's
        // message host.
        QCOMPARE(edited->errorText(), message);
        QVERIFY(edited->isVisible() && !edited->isSaving() && edited->saveButton()->isEnabled());
    } else {
        QCOMPARE(m_messages->visibleTexts(), QStringList{message});
        QVERIFY(created->isVisible() && !created->isSaving() && created->saveButton()->isEnabled());
    }
    // Compares the list itself and not its size, so a failure points at the unexpected request.
    QCOMPARE(m_gateway->writes, QList<QByteArray>());
}

void CustomerDialogsTest::newStoresOnlyTheChosenTypesNames()
{
    // Names typed as "Privato", then hidden by choosing "Azienda", are not stored; and back.
    NewCustomerDialog *dialog = openNew();
    CustomerForm *form = dialog->form();
    // The country starts filled in. Clearing it below shows that an emptied field is stored as
    // null and does not fall back to this default.
    QCOMPARE(form->country->text(), QStringLiteral("Italia"));
    form->firstName->setText(QStringLiteral("Anna"));
    form->lastName->setText(QStringLiteral("Riva"));
    // A click and not setCustomerType(), so the button's own connection is tested as well.
    QTest::mouseClick(form->companyButton, Qt::LeftButton);
    QVERIFY(form->companyName->isVisible() && !form->firstName->isVisible());
    form->companyName->setText(QStringLiteral("Riva Srl"));
    form->country->clear();
    awaitTask(dialog->saveCustomer());
    QVERIFY(dialog->createdCustomer());
    QJsonObject stored = row(dialog->createdCustomer()->id());
    QCOMPARE(stored.value(QStringLiteral("customer_type")).toString(), QStringLiteral("company"));
    QCOMPARE(stored.value(QStringLiteral("company_name")).toString(), QStringLiteral("Riva Srl"));
    QVERIFY(stored.value(QStringLiteral("first_name")).isNull() && stored.value(QStringLiteral("last_name")).isNull());
    QVERIFY(stored.value(QStringLiteral("country")).isNull()); // emptied by the user: stored blank

    // The opposite direction: a company name typed first must not be stored once the type is
    // private. The country is left alone this time, so the default is stored.
    dialog = openNew();
    form = dialog->form();
    form->setCustomerType(QStringLiteral("company"));
    form->companyName->setText(QStringLiteral("Gialli Spa"));
    QTest::mouseClick(form->privateButton, Qt::LeftButton);
    form->lastName->setText(QStringLiteral("Gialli"));
    awaitTask(dialog->saveCustomer());
    stored = row(dialog->createdCustomer()->id());
    QCOMPARE(stored.value(QStringLiteral("customer_type")).toString(), QStringLiteral("private"));
    QCOMPARE(stored.value(QStringLiteral("last_name")).toString(), QStringLiteral("Gialli"));
    QVERIFY(stored.value(QStringLiteral("company_name")).isNull());
    QCOMPARE(stored.value(QStringLiteral("country")).toString(), QStringLiteral("Italia"));
}

void CustomerDialogsTest::newDataSimAndRental()
{
    // SIM on with every field empty: only the flag. Rental on: one contract, with the customer.
    NewCustomerDialog *dialog = openNew();
    CustomerForm *form = dialog->form();
    form->lastName->setText(QStringLiteral("Sim"));
    QTest::mouseClick(form->simSwitch, Qt::LeftButton);
    QVERIFY(form->simPin->isVisible());
    QTest::mouseClick(form->rentalSwitch, Qt::LeftButton);
    QVERIFY(form->rental());
    awaitTask(dialog->saveCustomer());
    QVERIFY(dialog->createdCustomer());
    const QString id = dialog->createdCustomer()->id();
    const QJsonObject stored = row(id);
    QCOMPARE(stored.value(QStringLiteral("has_data_sim")).toBool(), true);
    // Empty fields are stored as null, not as empty strings. The column name is passed as the
    // message because the loop would not otherwise tell which one failed.
    for (const char *column : {"data_sim_phone", "data_sim_pin", "data_sim_puk", "data_sim_serial"})
        QVERIFY2(stored.value(QLatin1String(column)).isNull(), column);
    QCOMPARE(rentalStatuses(id), QStringList{QStringLiteral("active")});
    // Customer and contract are created by a single call. With a separate insert for the contract,
    // a failure between the two would leave a customer without the rental that was switched on.
    QCOMPARE(countOf(m_gateway->writes, "POST /rest/v1/rpc/create_customer_with_rental"), 1);
    QCOMPARE(countOf(m_gateway->writes, "POST /rest/v1/rental_contracts"), 0);

    // SIM switched off and on again: the fields come back empty and nothing of them is stored.
    dialog = openNew();
    form = dialog->form();
    form->lastName->setText(QStringLiteral("Sim due"));
    form->setDataSim(true);
    form->simPin->setText(QStringLiteral("1234"));
    form->setDataSim(false);
    QVERIFY(!form->simPin->isVisible());
    form->setDataSim(true);
    QCOMPARE(form->simPin->text(), QString());
}

void CustomerDialogsTest::newAssistanceSwitchAndSaving()
{
    NewCustomerDialog *dialog = openNew();
    CustomerForm *form = dialog->form();
    QTest::mouseClick(form->assistanceSwitch, Qt::LeftButton);
    QVERIFY(form->fee->isVisible() && form->contractType->isVisible() && form->startDate->isVisible());
    form->fee->setText(QStringLiteral("300"));
    form->contractType->setText(QStringLiteral("Base"));
    form->startDate->setText(QStringLiteral("2024-01-02"));
    // Switching off hides the fields and also discards what was typed; the next click shows that
    // old terms do not come back.
    QTest::mouseClick(form->assistanceSwitch, Qt::LeftButton);
    QVERIFY(!form->fee->isVisible());
    QTest::mouseClick(form->assistanceSwitch, Qt::LeftButton);
    QCOMPARE(form->fee->text(), QString());
    QCOMPARE(form->contractType->text(), QString());
    QCOMPARE(form->startDate->text(), QString());

    // While the save runs, neither action nor any field can be used; then the dialog closes with
    // the customer.
    form->contractType->setText(QStringLiteral("Base"));
    form->startDate->setText(QStringLiteral("2024-01-02"));
    form->lastName->setText(QStringLiteral("Bianchi"));
    // The task is kept and not awaited yet. The call has already locked the dialog when it
    // returns, so the checks below see the state during the save, before the reply is processed.
    auto saving = dialog->saveCustomer();
    QVERIFY(dialog->isSaving());
    QVERIFY(!dialog->saveButton()->isEnabled() && !dialog->cancelButton()->isEnabled());
    QVERIFY(!form->assistanceSwitch->isEnabled() && !form->rentalSwitch->isEnabled() && !form->fee->isEnabled());
    QVERIFY(!form->lastName->isEnabled()); // what is typed now would not be saved
    // The task is handed over to awaitTask, which runs it to the end; the result and the created
    // customer can be read only after that.
    awaitTask(std::move(saving));
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    const Customer stored = customer(dialog->createdCustomer()->id());
    // The fee was left empty: no fee is allowed with a contract, and it is stored as missing, not
    // as zero.
    QVERIFY(stored.hasAssistanceContract() && !stored.assistanceContractAnnualFee()); // no fee yet
    QCOMPARE(stored.assistanceContractStartDate()->date(), QDate(2024, 1, 2));
}

void CustomerDialogsTest::newStartDateFromThePicker()
{
    NewCustomerDialog *dialog = openNew();
    CustomerForm *form = dialog->form();
    form->setAssistance(true);
    form->pickStartDate();
    DatePickerDialog *picker = nullptr;
    // The picker may appear some time after the call, so each try searches again and assigns the
    // pointer inside the condition.
    QTRY_VERIFY((picker = m_window->findChild<DatePickerDialog *>()) && picker->isVisible());
    QCOMPARE(picker->calendar()->minimumDate(), QDate(2000, 1, 1));
    QCOMPARE(picker->calendar()->maximumDate(), QDate(2100, 1, 1));
    // With an empty start date the picker opens on today.
    QCOMPARE(picker->calendar()->selectedDate(), QDate::currentDate());
    picker->calendar()->setSelectedDate(QDate(2031, 7, 9));
    picker->accept();
    // The chosen day comes back as year-month-day text, the same form in which the field is typed.
    QTRY_COMPARE(form->startDate->text(), QStringLiteral("2031-07-09"));
    // The first picker has to be gone before the second one is opened, or findChild() below could
    // return the old one.
    QTRY_VERIFY(!m_window->findChild<DatePickerDialog *>());

    // The edit dialog opens on the stored date; cancelling keeps the text.
    EditCustomerDialog *edit = openEdit(addCustomer(QStringLiteral(
        "has_assistance_contract = true, assistance_contract_type = 'Full', assistance_contract_start_date = '2022-05-06'")));
    // No wait is needed here: the date comes from the customer passed to the dialog, not from a
    // reading.
    QCOMPARE(edit->form()->startDate->text(), QStringLiteral("2022-05-06"));
    edit->form()->pickStartDate();
    QTRY_VERIFY((picker = m_window->findChild<DatePickerDialog *>()) && picker->isVisible());
    QCOMPARE(picker->calendar()->selectedDate(), QDate(2022, 5, 6));
    picker->reject();
    QTRY_VERIFY(!m_window->findChild<DatePickerDialog *>());
    QCOMPARE(edit->form()->startDate->text(), QStringLiteral("2022-05-06"));
}

void CustomerDialogsTest::newTabGoesThroughTheAddress()
{
    // The address fields move into a block built when the form shows; Tab goes from "Indirizzo"
    // through them in reading order, not past them to the end of the dialog.
    NewCustomerDialog *dialog = openNew();
    // Focus can only be tested on a window that is on screen and active; before that focusWidget()
    // may be null.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    CustomerForm *form = dialog->form();
    // The block is made when the form shows, so the tab order is not final until it exists.
    QTRY_VERIFY(form->addressBlock);
    dialog->activateWindow();
    form->address->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), form->address);
    QList<QWidget *> reached;
    // Four presses for four fields: if Tab stopped anywhere else on the way, one of the fields
    // would be missing from the list.
    for (int i = 0; i < 4; ++i) {
        // Each key goes to the widget that has the focus now, so the walk follows the real tab
        // order and not an assumed one.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.append(QApplication::focusWidget());
    }
    const QList<QWidget *> address{form->country, form->city, form->province, form->postalCode};
    // Only checks that each field was reached. The order is judged by position below, so the
    // fields can be laid out differently without changing this test.
    for (QWidget *field : address)
        QVERIFY2(reached.contains(field), qPrintable(field->objectName()));
    // Reading order: a row at a time, left to right.
    const auto at = [dialog](QWidget *w) { return w->mapTo(dialog, QPoint(0, 0)); };
    for (qsizetype i = 1; i < reached.size(); ++i) {
        const QPoint before = at(reached.at(i - 1));
        const QPoint now = at(reached.at(i));
        // Tops within 4 pixels count as one row. From (20, 300), a field at (220, 302) is in the
        // same row and further right, so it passes; one at (20, 340) is in a lower row and passes;
        // one at (10, 302) fails.
        QVERIFY2(now.y() > before.y() + 4 || (std::abs(now.y() - before.y()) <= 4 && now.x() > before.x()),
                 qPrintable(reached.at(i)->objectName()));
    }
    dialog->reject();
}

void CustomerDialogsTest::newTabFromSaveGoesToAField()
{
    // No stop the user cannot see between "Salva" and the form's first field.
    NewCustomerDialog *dialog = openNew();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    dialog->activateWindow();
    dialog->saveButton()->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), dialog->saveButton());
    QTest::keyClick(dialog->saveButton(), Qt::Key_Tab);
    QWidget *next = QApplication::focusWidget();
    // The focus widget is null when nothing has the focus, and the next check reads its class
    // name.
    QVERIFY(next);
    // The message gives the class as well as the object name, since a stop nobody expected may
    // have no object name.
    QVERIFY2(dialog->form()->isAncestorOf(next), qPrintable(QString::fromLatin1(next->metaObject()->className())
                                                             + u' ' + next->objectName()));
    QVERIFY(next->isVisible());
    dialog->reject();
}

void CustomerDialogsTest::editSaveWaitsForTheReadings()
{
    const QString id = addCustomer(QStringLiteral("has_data_sim = true, data_sim_pin = '1234'"));
    m_backend->sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id, status)"
                                  " values ($1::uuid, $2::uuid, 'active')"),
                   {m_company->id, id});
    // Set before the dialog opens, because the reading starts with it. The delay leaves time for
    // the rental reading to end while the SIM is still being read.
    m_gateway->holdSimReadingMs = 1500;
    EditCustomerDialog *dialog = openEdit(id);
    QVERIFY(dialog->isReadingDataSim());
    QVERIFY(!dialog->saveButton()->isEnabled());
    // Both switches are locked during the readings: what they show is not yet the stored state,
    // and a change made now could be overwritten by the result.
    QVERIFY(!dialog->form()->simSwitch->isEnabled() && !dialog->form()->rentalSwitch->isEnabled());
    QCOMPARE(dialog->form()->simSubtitle->text(), QStringLiteral("Verifica dati SIM in corso…"));
    // The rental reading ends first: its switch is usable, "Salva" still waits for the SIM.
    QTRY_VERIFY(!dialog->isReadingRental());
    QVERIFY(dialog->form()->rental() && dialog->form()->rentalSwitch->isEnabled());
    QVERIFY(!dialog->saveButton()->isEnabled());
    awaitTask(dialog->save()); // refused while a reading runs
    QVERIFY(m_gateway->writes.isEmpty());
    // The wait covers the delay set above and the rest of the reading, so it gets more time than
    // the default.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->saveButton()->isEnabled(), 10000);
    QVERIFY(dialog->form()->dataSim());
    QCOMPARE(dialog->form()->simPin->text(), QStringLiteral("1234"));
    // Neither the refused save nor the wait leaves a message behind.
    QCOMPARE(dialog->errorText(), QString());
}

void CustomerDialogsTest::editFailedSimReadingKeepsTheSim()
{
    const QString id = addCustomer(QStringLiteral("has_data_sim = true, data_sim_phone = '347', data_sim_pin = '1234',"
                                                  " data_sim_puk = '5678', data_sim_serial = 'S1'"));
    // Has to be set before openEdit(), which starts the reading.
    m_gateway->failSimReading = true;
    EditCustomerDialog *dialog = openEdit(id);
    // A failed reading also ends the wait: the rest of the customer can still be edited and saved.
    QTRY_VERIFY(dialog->saveButton()->isEnabled());
    // The switch is off although a SIM is stored. The save must tell "not read" from "switched
    // off", or saving the form as it stands would clear the SIM data.
    QVERIFY(!dialog->dataSimRead() && !dialog->form()->simSwitch->isEnabled() && !dialog->form()->dataSim());
    QCOMPARE(dialog->errorText(), QStringLiteral("Dati SIM non letti: non verranno modificati."));
    dialog->form()->lastName->setText(QStringLiteral("Nuovo"));
    awaitTask(dialog->save());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(dialog->updatedCustomer()->lastName(), QStringLiteral("Nuovo"));
    const QJsonObject stored = row(id);
    QCOMPARE(stored.value(QStringLiteral("last_name")).toString(), QStringLiteral("Nuovo"));
    // The flag and the codes are still as stored, while the last name from the same save has
    // changed.
    QCOMPARE(stored.value(QStringLiteral("has_data_sim")).toBool(), true);
    QCOMPARE(stored.value(QStringLiteral("data_sim_pin")).toString(), QStringLiteral("1234"));
    QCOMPARE(stored.value(QStringLiteral("data_sim_puk")).toString(), QStringLiteral("5678"));
    QCOMPARE(stored.value(QStringLiteral("data_sim_serial")).toString(), QStringLiteral("S1"));
}

void CustomerDialogsTest::editFailedRentalReadingWritesNoContract()
{
    const QString id = addCustomer(QString());
    m_backend->sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id, status)"
                                  " values ($1::uuid, $2::uuid, 'active')"),
                   {m_company->id, id});
    // Only the dialog's reading fails; rentalStatuses() asks the backend directly and still sees
    // the contract.
    m_gateway->failRentalReading = true;
    EditCustomerDialog *dialog = openEdit(id);
    QTRY_VERIFY(dialog->saveButton()->isEnabled());
    // The form shows no rental while one contract is active. Taken at face value, that would mean
    // switching it off, which makes active contracts inactive, as in the first row of
    // editRental_data().
    QVERIFY(!dialog->rentalRead() && !dialog->form()->rentalSwitch->isEnabled() && !dialog->form()->rental());
    QCOMPARE(dialog->errorText(), QStringLiteral("Stato noleggio non letto: non verrà modificato."));
    awaitTask(dialog->save());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(rentalStatuses(id), QStringList{QStringLiteral("active")}); // not switched off
}

void CustomerDialogsTest::editRental_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QStringList>("after");
    // Switching off applies to all active contracts of the customer, not just the latest. They
    // stay in the table as inactive.
    QTest::newRow("two active, switched off") << QStringList{QStringLiteral("active"), QStringLiteral("active")} << false
                                              << QStringList{QStringLiteral("inactive"), QStringLiteral("inactive")};
    // Switching on adds a new contract and does not revive the old one, so the inactive one is
    // still first in the list.
    QTest::newRow("only inactive, switched on") << QStringList{QStringLiteral("inactive")} << true
                                                << QStringList{QStringLiteral("inactive"), QStringLiteral("active")};
    // A rental that is already on gets no second contract.
    QTest::newRow("on with one active") << QStringList{QStringLiteral("active")} << true << QStringList{QStringLiteral("active")};
    QTest::newRow("off with none") << QStringList{} << false << QStringList{};
}

void CustomerDialogsTest::editRental()
{
    QFETCH(QStringList, before);
    QFETCH(bool, on);
    QFETCH(QStringList, after);
    const QString id = addCustomer(QString());
    // Ages count down so the rows keep the order of the list: with two statuses, the first is
    // created two days ago and the second one day ago. A contract made by the save is newer than
    // both and sorts last.
    int age = before.size();
    for (const QString &status : before)
        m_backend->sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id, status, contract_year, created_at)"
                                      " values ($1::uuid, $2::uuid, $3, 2020, now() - ($4 || ' days')::interval)"),
                       {m_company->id, id, status, QString::number(age--)});
    EditCustomerDialog *dialog = openEdit(id);
    QTRY_VERIFY(dialog->saveButton()->isEnabled());
    // One active contract is enough for the switch to open as on, whatever the other contracts
    // are.
    QCOMPARE(dialog->form()->rental(), before.contains(QStringLiteral("active")));
    m_gateway->writes.clear();
    // In the last two rows this matches what the dialog already shows, so the save has to leave
    // the contracts as they are.
    dialog->form()->rentalSwitch->setChecked(on);
    awaitTask(dialog->save());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(rentalStatuses(id), after);
    // One write for the whole save; the page touches no table itself.
    QCOMPARE(countOf(m_gateway->writes, kEditSave.toByteArray()), 1);
    QCOMPARE(countOf(m_gateway->writes, "PATCH") + countOf(m_gateway->writes, "POST /rest/v1/rental_contracts"), 0);
    // True only for the row that starts with an inactive contract and switches on; the other rows
    // make no new contract.
    if (on && !before.contains(QStringLiteral("active"))) {
        const QJsonObject made = m_backend->sql(QStringLiteral("select contract_year, title, created_by::text as created_by"
                                                               " from public.rental_contracts where customer_id = $1::uuid"
                                                               " and status = 'active'"),
                                                {id}).value(0);
        // The prepared contracts have the year 2020, so the current year also shows that this is a
        // new contract and not an old one set to active.
        QCOMPARE(made.value(QStringLiteral("contract_year")).toInt(), QDate::currentDate().year());
        QCOMPARE(made.value(QStringLiteral("title")).toString(), QStringLiteral("Contratto di noleggio"));
        // The creator is the signed-in member, so this check needs the owner's session.
        QCOMPARE(made.value(QStringLiteral("created_by")).toString(), m_company->owner.user.id);
    }
}

void CustomerDialogsTest::editFailedSaveWritesNothingThenRetrySavesAll()
{
    const QString id = addCustomer(QString());
    EditCustomerDialog *dialog = openEdit(id);
    QTRY_VERIFY(dialog->saveButton()->isEnabled());
    // Changes all three parts that the save covers: the customer's own data, the rental and the
    // data SIM. A part stored by itself would show up after the failure.
    dialog->form()->lastName->setText(QStringLiteral("Nuovo"));
    dialog->form()->rentalSwitch->setChecked(true);
    dialog->form()->setDataSim(true);
    dialog->form()->simPhone->setText(QStringLiteral(" 3331234 "));
    // The gateway answers this save itself, so the backend does not receive it. Anything found in
    // the database afterwards would have come from another request.
    m_gateway->failEditSaves = 1;
    awaitTask(dialog->save());
    // The dialog must stay open and unlocked, since the retry below uses the same one with the
    // input still in it.
    QVERIFY(dialog->isVisible() && !dialog->isSaving() && dialog->saveButton()->isEnabled());
    QVERIFY(!dialog->errorText().isEmpty()); // the failure is said under the form
    QCOMPARE(rentalStatuses(id), QStringList{});
    QJsonObject stored = row(id);
    QCOMPARE(stored.value(QStringLiteral("last_name")).toString(), QStringLiteral("Base"));
    QCOMPARE(stored.value(QStringLiteral("has_data_sim")).toBool(), false);

    // Nothing is typed again: the failure count is now zero, and the save has to send all the
    // earlier changes once more.
    awaitTask(dialog->save());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(dialog->updatedCustomer()->lastName(), QStringLiteral("Nuovo"));
    QCOMPARE(rentalStatuses(id), QStringList{QStringLiteral("active")});
    stored = row(id);
    QCOMPARE(stored.value(QStringLiteral("has_data_sim")).toBool(), true);
    // The blanks typed around the number are removed before it is stored.
    QCOMPARE(stored.value(QStringLiteral("data_sim_phone")).toString(), QStringLiteral("3331234"));
    QVERIFY(stored.value(QStringLiteral("data_sim_pin")).isNull());
}

void CustomerDialogsTest::editTypesAndFee()
{
    // An unknown stored type is edited, and saved, as a private person with its names.
    QString id = addCustomer(QStringLiteral("customer_type = 'condominio', first_name = 'Ugo', last_name = 'Bassi',"
                                            " company_name = 'Condominio Alfa'"));
    EditCustomerDialog *dialog = openEdit(id);
    QTRY_VERIFY(dialog->saveButton()->isEnabled());
    QCOMPARE(dialog->form()->customerType(), QStringLiteral("private"));
    QVERIFY(dialog->form()->firstName->isVisible());
    // Saved without touching a field: opening as private is enough to change the stored type and
    // drop the company name.
    awaitTask(dialog->save());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QJsonObject stored = row(id);
    QCOMPARE(stored.value(QStringLiteral("customer_type")).toString(), QStringLiteral("private"));
    QCOMPARE(stored.value(QStringLiteral("first_name")).toString(), QStringLiteral("Ugo"));
    QCOMPARE(stored.value(QStringLiteral("last_name")).toString(), QStringLiteral("Bassi"));
    QVERIFY(stored.value(QStringLiteral("company_name")).isNull());

    // A stored fee opens as "1200,50" and an untouched field saves it unchanged; switching the
    // type to "Azienda" clears the person's names.
    id = addCustomer(QStringLiteral("first_name = 'Anna', last_name = 'Riva', has_assistance_contract = true,"
                                    " assistance_contract_type = 'Full', assistance_contract_start_date = '2024-03-01',"
                                    " assistance_contract_annual_fee = 1200.50, has_data_sim = true, data_sim_pin = '99'"));
    dialog = openEdit(id);
    // The fee opens with a comma and without a thousands separator. Read back by the rules for
    // typed fees, "1200,50" is 1200.5, so opening and saving does not change the amount.
    QCOMPARE(dialog->form()->fee->text(), QStringLiteral("1200,50"));
    QTRY_VERIFY(dialog->saveButton()->isEnabled());
    QTest::mouseClick(dialog->form()->companyButton, Qt::LeftButton);
    dialog->form()->companyName->setText(QStringLiteral("Riva Srl"));
    awaitTask(dialog->save());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    stored = row(id);
    // The fee was not touched, but the save still sent it through the text in the field and back
    // to a number.
    QCOMPARE(stored.value(QStringLiteral("assistance_contract_annual_fee")).toDouble(), 1200.5);
    QCOMPARE(stored.value(QStringLiteral("customer_type")).toString(), QStringLiteral("company"));
    QCOMPARE(stored.value(QStringLiteral("company_name")).toString(), QStringLiteral("Riva Srl"));
    QVERIFY(stored.value(QStringLiteral("first_name")).isNull() && stored.value(QStringLiteral("last_name")).isNull());
    QCOMPARE(stored.value(QStringLiteral("data_sim_pin")).toString(), QStringLiteral("99")); // read, kept

    // Clearing the fee with the contract on saves no fee.
    dialog = openEdit(id);
    // Here too the save has to wait for the readings, or it would be refused and the old fee would
    // remain.
    QTRY_VERIFY(dialog->saveButton()->isEnabled());
    dialog->form()->fee->clear();
    awaitTask(dialog->save());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(row(id).value(QStringLiteral("assistance_contract_annual_fee")).isNull());
}

void CustomerDialogsTest::customersPageNewButton()
{
    const auto openPage = [this](const TestMember &member) {
        // Comes before the page is made, because the page loads its list with the current session.
        // The role passed below comes from the same member, so what the page shows and what the
        // backend allows agree.
        signIn(member);
        auto *layout = new QVBoxLayout(m_window.get());
        auto *navigator = new Navigator;
        layout->addWidget(navigator);
        auto *page = new CustomersPage(SessionContext(Company(m_company->id, m_company->name, member.role), std::nullopt));
        navigator->setFirstPage(page);
        // On a timeout the macro does a plain return, which would not compile in a lambda that
        // returns a page. The inner lambda returns nothing, so the macro can be used in it.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->gate()->isBodyShown(), 15000); }();
        return page;
    };
    // A technician may not create customers: no button.
    CustomersPage *page = openPage(m_company->technician);
    // Checked after the page has finished loading, so the button is hidden because of the role and
    // not because the page is still empty.
    QVERIFY(page->newCustomerButton() && !page->newCustomerButton()->isVisible());
    // A widget can have only one layout, so the second page needs a new window. Qt Test calls
    // these two between test functions, not within one, so they are called by hand.
    cleanup();
    init();

    // Signing in as the owner also restores the session that the other tests expect.
    page = openPage(m_company->owner);
    QTRY_VERIFY(page->newCustomerButton()->isVisible());
    // Compared as a difference, since the company already holds customers from earlier tests.
    const qsizetype before = page->customers().size();
    QTest::mouseClick(page->newCustomerButton(), Qt::LeftButton);
    NewCustomerDialog *dialog = nullptr;
    // The page makes this dialog itself, so the test finds it as the active modal window.
    QTRY_VERIFY((dialog = qobject_cast<NewCustomerDialog *>(QApplication::activeModalWidget())));
    dialog->form()->lastName->setText(QStringLiteral("Dalla pagina"));
    // A click leaves no task to await; the end of the save shows only in the page's list.
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    // The page reads its list again and shows the new customer.
    QTRY_COMPARE_WITH_TIMEOUT(page->customers().size(), before + 1, 15000);
    // The larger count alone would not show which customer was added, so the name is looked for
    // too.
    QVERIFY(std::any_of(page->customers().begin(), page->customers().end(),
                        [](const Customer &c) { return c.lastName() == QStringLiteral("Dalla pagina"); }));
}

void CustomerDialogsTest::pictures()
{
    // Added once for both themes: cleanup() clears widgets and gateway settings, not the database.
    const QString id = addCustomer(QStringLiteral("first_name = 'Anna', last_name = 'Riva', has_assistance_contract = true,"
                                                  " assistance_contract_type = 'Full', assistance_contract_start_date = '2024-03-01',"
                                                  " assistance_contract_annual_fee = 1200.50, has_data_sim = true,"
                                                  " data_sim_phone = '3470001112'"));
    for (const bool dark : {false, true}) {
        // Each theme gets a new window, so no dialog from the light pass is left in the dark one.
        // init() applies the light theme, so the chosen one is applied after it.
        cleanup();
        init();
        (dark ? MorvaneTheme::dark() : MorvaneTheme::light()).applyTo(m_window.get());
        NewCustomerDialog *created = openNew();
        // Both sections are switched on so that their fields appear in the picture.
        created->form()->setAssistance(true);
        created->form()->setDataSim(true);
        // Much taller than the test window, to leave room for the form with its sections open.
        created->resize(650, 1500);
        // Lets pending layout and paint events run before the picture is taken.
        QTest::qWait(50);
        QVERIFY(saveScreenshot(created, dark ? QStringLiteral("new_customer_dark") : QStringLiteral("new_customer_light")));
        created->reject();
        EditCustomerDialog *edited = openEdit(id);
        // Without this wait the picture could show the switches locked and the text that says the
        // SIM data is being checked.
        QTRY_VERIFY(edited->saveButton()->isEnabled());
        edited->resize(680, 1500);
        QTest::qWait(50);
        QVERIFY(saveScreenshot(edited, dark ? QStringLiteral("edit_customer_dark") : QStringLiteral("edit_customer_light")));
    }
}

MORVANE_TEST_MAIN(CustomerDialogsTest)
#include "customer_dialogs_test.moc"
