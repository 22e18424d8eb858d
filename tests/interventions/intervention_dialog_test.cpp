/*
 * Opens the intervention dialog and the target dialog as real widgets, fills them as a user would,
 * and checks what they show and what they hand on. A test on the first usually runs from a row
 * built in memory through openEdit or openDialog to an awaited save, whose draft lands in m_saved,
 * or whose refusal is read with snack. A test on the second writes customers and systems to the
 * backend by SQL, signs in, and waits until the dialog has loaded them. The backend, the gateway
 * and the clock are created once and shared by all tests, while each test gets its own window. The
 * gateway sits between the client and the backend, so an answer can be delayed without touching
 * the SQL calls, which go to the backend itself.
 */
#include "support/applied_look_kept.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/forwarding_gateway.h"
#include "support/role_permissions.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "models/company/company.h"
#include "models/company/company_member.h"
#include "models/interventions/intervention_status.h"
#include "pages/interventions/intervention_dialog.h"
#include "pages/interventions/intervention_target_dialog.h"
#include "platform/platform.h"
#include "screen/message_host.h"
#include "services/interventions/intervention_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/interventions/planned_duration_field.h"
#include "widgets/interventions/signature_pad.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "runner/test_entry.h"

#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroTimer>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace std::chrono_literals;

namespace {

// These ids exist in memory alone and are never inserted into the backend. Tests that need real
// rows use the ids returned by createCompany and addCustomer.
const QString kDialogCompanyId = QStringLiteral("00000000-0000-4000-8000-0000000000c0");
const QString kCustomer = QStringLiteral("00000000-0000-4000-8000-0000000000c1");

// A stored intervention with the given columns over a plain "in_progress" one.
Intervention storedIntervention(const QJsonObject &overrides = {})
{
    // The base row has a description and a planned date, but no start, end, work, signer or
    // signature. Saving it as "in_progress" passes; a test that saves under "awaiting_validation"
    // has to supply the rest through the overrides.
    QJsonObject row{{"id", "00000000-0000-4000-8000-0000000000a1"},
                    {"company_id", kDialogCompanyId},
                    {"customer_id", kCustomer},
                    {"status", "in_progress"},
                    {"request_received_at", "2025-03-04T08:30:00Z"},
                    {"scheduled_at", "2025-03-05T08:00:00Z"},
                    {"description", "Sirena guasta"}};
    // Inserting under an existing key replaces its value, so an override wins over the base row,
    // and a new key adds a column.
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        row.insert(it.key(), it.value());
    // Going through fromMap means that overrides use the column names of the table and that times
    // are ISO text, as in a row read from the backend.
    return Intervention::fromMap(row);
}

// Either name may be absent, which technicianChoice uses to reach the fallback names. The
// permission is built for the same company, role and user as the member.
CompanyMember technician(const QString &userId, std::optional<QString> first, std::optional<QString> last)
{
    return CompanyMember(kDialogCompanyId, userId, QStringLiteral("technician"), true, true, std::move(first),
                         std::move(last), std::nullopt,
                         rolePermission(kDialogCompanyId, QStringLiteral("technician"), userId));
}

// A small PNG, as a stored signature.
QString storedPng()
{
    // A new QImage holds undefined pixels, so the fill is needed to get the same bytes each time.
    // Being plain white, it also cannot equal a signature that holds a drawn stroke.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Base64 is pure ASCII, so the Latin-1 conversion loses nothing. This is the text form that
    // the signature_base64 column and the draft carry.
    return QString::fromLatin1(png.toBase64());
}

// Draws one line with the left button held, from (20, 40) to (120, 70). sendEvent delivers
// straight to the pad and returns once the event is handled, so the pad can be checked right after
// the call.
void drawStroke(QWidget *pad)
{
    // A move names no button as its cause but reports the left one as held, and the release
    // reports none held. Qt describes a real drag in the same way.
    const auto send = [pad](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), pad->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(pad, &event);
    };
    send(QEvent::MouseButtonPress, QPoint(20, 40), Qt::LeftButton, Qt::LeftButton);
    // Ten moves from x = 30 to x = 120. The last one has y = 40 + 120 / 4 = 70, which is the point
    // where the button is released.
    for (int x = 30; x <= 120; x += 10)
        send(QEvent::MouseMove, QPoint(x, 40 + x / 4), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(120, 70), Qt::LeftButton, Qt::NoButton);
}

// Holds the systems answer of one customer back, to let a later choice overtake it.
class TargetGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // Id of the customer whose systems request is held back. Empty means that nothing is held;
    // cleanup empties it after each test.
    QByteArray slowCustomerId;

protected:
    // Picks the delay by the request target: 2500 when it asks for systems and contains the slow
    // customer's id, 0 otherwise.
    int holdMs(const QByteArray &target) override
    {
        // The emptiness check has to come first, because a byte array contains the empty one.
        // Without it, all systems requests would be held whenever no slow customer is set.
        return !slowCustomerId.isEmpty() && target.startsWith("/rest/v1/systems") && target.contains(slowCustomerId)
                   ? 2500
                   : 0;
    }
};

} // namespace

// The intervention dialog and the dialog choosing what a new intervention is for, as widgets on
// the offscreen platform; the target dialog and the refused saves against the local backend.
class InterventionDialogTest : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the window and its widgets go before the clock
    // that the message host was given, and the gateway goes before the backend it was built on.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<TargetGateway> m_gateway;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<QWidget> m_window;
    // Owned by the window through its root widget, so it is valid only while m_window holds that
    // window. openWindow sets it anew.
    MessageHost *m_messages = nullptr;
    // Drafts received by the default save handler, in order. An empty list shows that a save was
    // stopped before the handler; a test that supplies its own onSave gets nothing here.
    QList<InterventionDraft> m_saved;

    // Replaces any earlier window, which deletes the dialogs parented to it, so dialog pointers
    // from before the call must not be used afterwards. m_saved is left as it is, and a test may
    // therefore count drafts over two windows.
    void openWindow(int width = 1100)
    {
        m_window = std::make_unique<QWidget>();
        // Puts the light theme back each time, so a row that went dark does not colour the next
        // one. A test that wants the dark theme has to apply it after this call.
        MorvaneTheme::light().applyToApplication();
        // As in the application: the window holds the root view, which holds the host, and
        // dialogs open over the window itself.
        auto *root = new QWidget(m_window.get());
        (new QVBoxLayout(m_window.get()))->addWidget(root);
        m_messages = new MessageHost(root, m_clock.get());
        m_window->resize(width, 900);
        m_window->show();
    }

    // A dialog over a fresh window whose saves land in m_saved.
    InterventionDialog *openDialog(InterventionDialog::Inputs inputs, int width = 1100)
    {
        openWindow(width);
        // The default handler applies only when the caller gave none. It never suspends, so the
        // draft is already in m_saved when the call to it returns.
        if (!inputs.onSave)
            inputs.onSave = [this](InterventionDraft draft) -> QCoro::Task<> {
                m_saved.append(std::move(draft));
                co_return;
            };
        // The window owns the dialog, and resetting m_window deletes it; tests hold a plain
        // pointer and never delete it themselves.
        auto *dialog = new InterventionDialog(std::move(inputs), m_window.get());
        // show returns at once, where exec would block, so the test can go on to drive the dialog.
        dialog->show();
        return dialog;
    }

    // Opens a stored intervention with the default save handler and no technician list. It
    // defaults to an administrator because the cost fields belong to a section that other members
    // do not see.
    InterventionDialog *openEdit(const Intervention &intervention, bool administrator = true, bool validator = false)
    {
        InterventionDialog::Inputs inputs;
        inputs.intervention = intervention;
        inputs.isAdministrator = administrator;
        inputs.canValidateInterventions = validator;
        return openDialog(std::move(inputs));
    }

    // What the user sees: the window's snack bar, else one on the open dialog.
    QString snack() const
    {
        // Returns the first message only, or an empty string when none is shown. The dialogs are
        // looked at only if the window's own host is silent, and there only hosts that are direct
        // children of a dialog count.
        QStringList texts = m_messages->visibleTexts();
        if (texts.isEmpty())
            for (const QDialog *dialog : m_window->findChildren<QDialog *>())
                for (const MessageHost *host : dialog->findChildren<MessageHost *>(QString(), Qt::FindDirectChildrenOnly))
                    texts += host->visibleTexts();
        return texts.isEmpty() ? QString() : texts.first();
    }

    QStringList itemsOf(const QComboBox *box) const
    {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items.append(box->itemText(i));
        return items;
    }

    // Inserts a company customer and returns its new id as text. One further column can be filled,
    // which lets the search test place a word somewhere other than the name.
    QString addCustomer(const QString &companyId, const QString &name, const QString &extraColumn = {},
                        const QString &extraValue = {})
    {
        // Without an extra column the statement still needs one to name, so it uses notes. The
        // empty value then becomes null through nullif, and notes stays unset.
        const QString column = extraColumn.isEmpty() ? QStringLiteral("notes") : extraColumn;
        // A column name cannot be a bound parameter, so it is put into the text with arg and must
        // be a fixed name written in the test. The values themselves are bound.
        return m_backend
            ->sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name, %1)"
                                 " values ($1::uuid, 'company', $2, nullif($3, '')) returning id::text as id")
                      .arg(column),
                  {companyId, name, extraValue})
            .first()
            .value("id")
            .toString();
    }

    // The city is the same for all systems because the dialog shows it after the name, as in
    // "Video • Torino"; targetSystems compares that whole text.
    void addSystem(const QString &companyId, const QString &customerId, const QString &name)
    {
        m_backend->sql(QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name, city)"
                                      " values ($1::uuid, $2::uuid, 'intrusion', $3, 'Torino')"),
                       {companyId, customerId, name});
    }

    // Signs in as the company's owner before the dialog exists, since the dialog starts loading
    // customers by itself. It returns once that load has ended, so callers can read customers() at
    // once.
    InterventionTargetDialog *openTarget(const TestCompany &company)
    {
        m_backend->signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
        openWindow();
        auto *dialog = new InterventionTargetDialog(Company(company.id, company.name, QStringLiteral("owner")),
                                                    m_window.get());
        dialog->show();
        // On failure QTRY_VERIFY_WITH_TIMEOUT executes a bare return, which a function returning a
        // pointer cannot contain. The lambda gives it a void function to leave; a timeout is
        // recorded as a failure, and the dialog is still returned.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoadingCustomers(), 15000); }();
        return dialog;
    }

    // Replaces the search text instead of adding to it. The keys arrive one at a time, so the
    // dialog sees each prefix of the text, as it does when a user types.
    void type(InterventionTargetDialog *dialog, const QString &text)
    {
        dialog->searchField()->clear();
        QTest::keyClicks(dialog->searchField(), text);
    }

private slots:
    // Runs once before all tests. If it fails, Qt Test runs none of them, so no test meets a null
    // backend, gateway or clock.
    void initTestCase()
    {
        // An exception must not leave a test slot. Catching it here turns a backend that cannot
        // start into a normal failure with its message.
        try {
            m_backend = std::make_unique<TestBackend>();
            // The client is initialised with the gateway's address, not the backend's, so its
            // requests pass holdMs on their way.
            m_gateway = std::make_unique<TargetGateway>(m_backend->url());
            // The instant carries 30 seconds, so a time stamp cut to the minute would differ from
            // now() in the tests that compare the two.
            m_clock = std::make_unique<FakeClock>(QDateTime(QDate(2026, 1, 15), QTime(9, 0, 30), Qt::UTC));
            Platform::setClock(m_clock.get());
            awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // Qt Test calls this after each test and each data row, failed ones included, so no window,
    // draft or delay reaches the next. The window goes first, and with it the dialogs whose save
    // handlers write to m_saved.
    void cleanup()
    {
        m_window.reset();
        m_saved.clear();
        m_gateway->slowCustomerId.clear();
    }

    // Rows for numberReading, which Qt Test runs once for each of them. The last two columns
    // differ in the empty row alone: blank text gives no number, yet a save accepts it.
    void numberReading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("money");      // fallback 0
        QTest::addColumn<double>("vat");        // fallback 22
        QTest::addColumn<bool>("hasNumber");    // nullableDouble gives one
        QTest::addColumn<bool>("accepted");     // a save takes it
        QTest::newRow("comma decimal") << "12,5" << 12.5 << 12.5 << true << true;
        QTest::newRow("point decimal, blanks") << " 40.25 " << 40.25 << 40.25 << true << true;
        // A text with both separators is refused as a whole. It is read neither as 1.234 nor as
        // 1234.5, so both columns show their fallback.
        QTest::newRow("thousands separator") << "1.234,50" << 0.0 << 22.0 << false << false;
        QTest::newRow("word") << "dieci" << 0.0 << 22.0 << false << false;
        // Qt's own conversion to double accepts "nan" as a valid value, so this row checks that it
        // is turned away separately.
        QTest::newRow("not a number") << "nan" << 0.0 << 22.0 << false << false;
        QTest::newRow("empty") << "  " << 0.0 << 22.0 << false << true;
        // A typed zero is a number and must not trigger the fallback: the VAT reading is 0 here,
        // not 22.
        QTest::newRow("zero") << "0" << 0.0 << 0.0 << true << true;
    }

    // Reads one text through the four ways the dialog offers, so that they cannot drift apart on
    // the same input.
    void numberReading()
    {
        QFETCH(QString, text);
        QFETCH(double, money);
        QFETCH(double, vat);
        QFETCH(bool, hasNumber);
        QFETCH(bool, accepted);
        QCOMPARE(InterventionDialog::money(text), money);
        QCOMPARE(InterventionDialog::money(text, 22), vat);
        QCOMPARE(InterventionDialog::nullableDouble(text).has_value(), hasNumber);
        // The optional is read only when the row expects a value; there it has to agree with
        // money.
        if (hasNumber)
            QCOMPARE(*InterventionDialog::nullableDouble(text), money);
        QCOMPARE(InterventionDialog::isNumberOrEmpty(text), accepted);
    }

    // In the first row the typed 2 hours win over the 90 minutes: 2 × 12.5 = 25 labour, 10 + 20 +
    // 25 = 55 taxable, and the empty VAT text counts as 22, so 55 × 1.22 = 67.1.
    void billingHoursAndPreview_data()
    {
        QTest::addColumn<QString>("workedHours");
        QTest::addColumn<int>("minutesWorked"); // from start to end; -1: no end
        QTest::addColumn<bool>("warranty");
        QTest::addColumn<QString>("vatRate");
        QTest::addColumn<double>("hours");
        QTest::addColumn<double>("labor");
        QTest::addColumn<double>("taxable");
        QTest::addColumn<double>("total");
        // Call 10, material 20, hourly rate "12,5" throughout.
        QTest::newRow("typed hours") << "2" << 90 << false << "" << 2.0 << 25.0 << 55.0 << 67.1;
        // 90 minutes are 1.5 hours: 1.5 × 12.5 = 18.75 labour, 48.75 taxable, and 48.75 × 1.22 =
        // 59.475.
        QTest::newRow("empty hours take start and end") << "" << 90 << false << "" << 1.5 << 18.75 << 48.75 << 59.475;
        // "due" is no number, so the hours come from the times, as if the field were empty. The
        // VAT is typed here: 48.75 × 1.10 = 53.625.
        QTest::newRow("hours that are no number") << "due" << 90 << false << "10" << 1.5 << 18.75 << 48.75 << 53.625;
        // Without an end there are 0 hours, and the call and the material alone make 30, or 36.6
        // with VAT.
        QTest::newRow("no end") << "" << -1 << false << "" << 0.0 << 0.0 << 30.0 << 36.6;
        // A negative span counts as 0 hours. Billed as -0.5 it would lower the taxable amount by
        // 6.25.
        QTest::newRow("end before start") << "" << -30 << false << "" << 0.0 << 0.0 << 30.0 << 36.6;
        // Under warranty the taxable amount and the total become 0, while the labour stays at
        // 18.75 and can still be shown.
        QTest::newRow("warranty keeps labor") << "" << 90 << true << "" << 1.5 << 18.75 << 0.0 << 0.0;
    }

    // Feeds the result of billingHours into costPreview, so a row covers the way from the typed
    // text and the times to the total.
    void billingHoursAndPreview()
    {
        QFETCH(QString, workedHours);
        QFETCH(int, minutesWorked);
        QFETCH(bool, warranty);
        QFETCH(QString, vatRate);
        QFETCH(double, hours);
        QFETCH(double, labor);
        QFETCH(double, taxable);
        QFETCH(double, total);
        const QDateTime start(QDate(2025, 3, 5), QTime(8, 0, 0));
        // The extra 59 seconds must not count: 08:00:00 to 09:30:59 is still 1.5 hours. In the row
        // with -30 the end falls at 07:30:59, which stays before the start. The value -1 stands
        // for no end.
        const std::optional<QDateTime> end =
            minutesWorked == -1 ? std::nullopt : std::optional(start.addSecs(minutesWorked * 60 + 59));
        const double billed = InterventionDialog::billingHours(workedHours, start, end);
        QCOMPARE(billed, hours);
        const InterventionDialog::CostPreview preview = InterventionDialog::costPreview(
            warranty, QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("12,5"), vatRate, billed);
        QCOMPARE(preview.labor, labor);
        QCOMPARE(preview.taxable, taxable);
        // Amounts such as 67.1 have no exact binary form, so the total is compared within a small
        // tolerance.
        QVERIFY(qAbs(preview.total - total) < 1e-9);
    }

    // The preview counts the minutes the form shows, as the report does: a start taken "now" carries
    // seconds, an end from the time editor none (13:41:07 to 14:41 was 0.98 hours here, 1.00 there).
    void billingHoursCountShownMinutes_data()
    {
        // Each row gives times whose elapsed span differs from the minutes on the form. In the
        // second, 06:21:59 to 08:21 lasts 1:59:01 but counts as 2 hours; in the last, 40 seconds
        // within one minute count as 0.
        QTest::addColumn<QTime>("start");
        QTest::addColumn<QTime>("end");
        QTest::newRow("start with seconds, whole end") << QTime(13, 41, 7, 690) << QTime(14, 41);
        QTest::newRow("start at a minute's last second") << QTime(6, 21, 59) << QTime(8, 21);
        QTest::newRow("end with seconds") << QTime(8, 0) << QTime(9, 30, 59);
        QTest::newRow("within one minute") << QTime(8, 0, 10) << QTime(8, 0, 50);
    }

    void billingHoursCountShownMinutes()
    {
        QFETCH(QTime, start);
        QFETCH(QTime, end);
        // Both times lie on one day in UTC, so no change of daylight saving time can alter the
        // span between them.
        const QDate day(2026, 12, 18);
        const QDateTime started(day, start, Qt::UTC);
        const QDateTime ended(day, end, Qt::UTC);
        // The format with milliseconds keeps the .690 of the first row; plain ISO text would drop
        // it before the stored intervention sees it.
        const Intervention stored = storedIntervention(
            {{"started_at", started.toString(Qt::ISODateWithMs)}, {"completed_at", ended.toString(Qt::ISODateWithMs)}});
        // The expected value cuts both times to the minute before subtracting. Subtracting first
        // and rounding afterwards would not be the same rule.
        const double shown = double(QTime(start.hour(), start.minute()).secsTo(QTime(end.hour(), end.minute()))) / 3600;
        // The dialog's figure and that of the stored intervention come from separate functions,
        // and both have to match the shown minutes.
        QCOMPARE(InterventionDialog::billingHours(QString(), started, ended), shown);
        QCOMPARE(stored.effectiveWorkedHours(), shown);
    }

    // What the preview card shows follows the fields as they are typed, in the language's number form.
    void previewCard_data()
    {
        // The amounts come from 1.5 hours at 40 plus a call cost of 10: 60 labour, 70 taxable, and
        // 70 × 1.22 = 85.40. The languages differ in the decimal separator, while the euro sign
        // stays in front.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("typed"); // hours, labour, total; then under warranty taxable, total
        QTest::newRow("italian") << "it" << QStringList{"1,50", "€ 60,00", "€ 85,40", "€ 0,00", "€ 0,00"};
        QTest::newRow("english") << "en" << QStringList{"1.50", "€ 60.00", "€ 85.40", "€ 0.00", "€ 0.00"};
        QTest::newRow("german") << "de" << QStringList{"1,50", "€ 60,00", "€ 85,40", "€ 0,00", "€ 0,00"};
    }

    void previewCard()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, typed);
        // The scope has to be in place before the dialog is built, so that its first texts are
        // already in the row's language.
        AppLocaleController locale(language);
        AppLocaleScope scope(&locale);
        // The stored times supply the 1.5 hours, as no worked hours are typed.
        InterventionDialog *dialog = openEdit(
            storedIntervention({{"started_at", "2025-03-05T08:00:00Z"}, {"completed_at", "2025-03-05T09:30:00Z"}}));
        dialog->hourlyRateField()->setText(QStringLiteral("40"));
        dialog->callCostField()->setText(QStringLiteral("10"));
        // Finds a preview text by its object name, which ties these names to the dialog: renaming
        // one there leaves a null pointer here.
        const auto shown = [dialog](const char *name) {
            return dialog->findChild<Text *>(QString::fromLatin1(name))->text();
        };
        QCOMPARE(shown("previewHours"), typed.at(0));
        QCOMPARE(shown("previewLabor"), typed.at(1));
        QCOMPARE(shown("previewTotal"), typed.at(2));
        // The warranty switch clears the taxable amount, the VAT and the total but not the labour.
        // The row keeps one text for both the taxable amount and the VAT, since both are zero.
        dialog->warrantySwitch()->click();
        QCOMPARE(shown("previewLabor"), typed.at(1));
        QCOMPARE(shown("previewTaxable"), typed.at(3));
        QCOMPARE(shown("previewVat"), typed.at(3));
        QCOMPARE(shown("previewTotal"), typed.at(4));
        // Warranty also switches off the showing of costs and locks that switch and the hourly
        // rate.
        QVERIFY(!dialog->showCostsSwitch()->isChecked());
        QVERIFY(!dialog->showCostsSwitch()->isEnabled());
        QVERIFY(!dialog->hourlyRateField()->isEnabled());
    }

    // The technician's text fields have room for the lines they are made for, in both themes, and
    // show no scroll bar while empty or holding one line ("Esito" showed one on an empty field).
    void textFieldsShowTheirLines_data()
    {
        // "field" is the widget's object name and "column" the stored column that fills it; the
        // two differ for some fields. "lines" is the least number of lines that must fit.
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("lines");
        // Two themes times four fields give eight rows, as the look of a theme may change the
        // inner height of a field.
        for (const bool dark : {false, true}) {
            const char *theme = dark ? "dark" : "light";
            QTest::addRow("%s, Esito", theme) << dark << "outcome" << "outcome" << 2;
            QTest::addRow("%s, Lavoro svolto", theme) << dark << "workPerformed" << "work_performed" << 4;
            QTest::addRow("%s, Materiali utilizzati", theme) << dark << "materialsUsed" << "materials_used" << 3;
            QTest::addRow("%s, Note", theme) << dark << "notes" << "notes" << 3;
        }
    }

    void textFieldsShowTheirLines()
    {
        QFETCH(bool, dark);
        QFETCH(QString, field);
        QFETCH(QString, column);
        QFETCH(int, lines);
        const AppliedLookKept kept;
        // Each row is run twice, with an empty field and with one line of text, because a scroll
        // bar could appear in either case.
        for (const int written : {0, 1}) {
            QStringList text;
            for (int line = 1; line <= written; ++line)
                text.append(QStringLiteral("Riga %1").arg(line));
            InterventionDialog *dialog = openEdit(storedIntervention({{column, text.join(u'\n')}}));
            // Applied after openEdit, since opening the window puts the light theme back.
            MorvaneTheme::forMode(dark ? ThemeMode::Dark : ThemeMode::Light).applyToApplication();
            auto *edit = dialog->findChild<QPlainTextEdit *>(field);
            QVERIFY(edit);
            // The sizes are read only after the dialog is exposed and pending events are handled;
            // before that, the layout and the theme change may not have reached the field.
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QApplication::processEvents();
            QVERIFY2(!edit->verticalScrollBar()->isVisible(),
                     qPrintable(QStringLiteral("%1 lines written: a scroll bar over %2 px").arg(written).arg(edit->height())));
            // Room for the lines plus the document's margin above and below. With a line spacing
            // of 16, a margin of 4 and 4 lines, that is 4 × 16 + 2 × 4 = 72 pixels.
            const int needed = lines * edit->fontMetrics().lineSpacing() + 2 * int(edit->document()->documentMargin());
            // The viewport is measured and not the whole field, whose height also includes the
            // frame and padding.
            QVERIFY2(edit->viewport()->height() >= needed,
                     qPrintable(QStringLiteral("%1 px for %2").arg(edit->viewport()->height()).arg(needed)));
            // Removes the first window before the second pass opens another, so the two are never
            // on screen together.
            m_window.reset();
        }
    }

    // The rows follow the order in which the dialog makes its checks. A new check needs a row here
    // and a place in the order list of saveChecks.
    void saveChecks_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("message");
        QTest::newRow("description") << "description" << "Inserisci la richiesta / descrizione.";
        QTest::newRow("work performed") << "work" << "Inserisci il lavoro svolto.";
        QTest::newRow("start or end") << "end" << "Inserisci data e ora di inizio e fine intervento.";
        QTest::newRow("end after start") << "order" << "L’ora di fine deve essere successiva all’ora di inizio.";
        QTest::newRow("signer") << "signer" << "Inserisci nome e cognome del firmatario.";
        QTest::newRow("signature") << "signature" << "Acquisisci la firma del cliente.";
        QTest::newRow("hourly rate") << "rate" << "Valore non valido in \"Costo orario\".";
        QTest::newRow("vat") << "vat" << "Valore non valido in \"IVA %\".";
    }

    // Each row breaks one check and leaves the later ones broken too, so the first in order is
    // the one that answers; nothing reaches the save handler.
    void saveChecks()
    {
        QFETCH(QString, failing);
        QFETCH(QString, message);
        // This order must match the dialog's own, because the test expects the first broken check
        // to answer.
        const QStringList order{QStringLiteral("description"), QStringLiteral("work"),  QStringLiteral("end"),
                                QStringLiteral("order"),       QStringLiteral("signer"), QStringLiteral("signature"),
                                QStringLiteral("rate"),        QStringLiteral("vat")};
        // True for the failing check and those after it. With "signer" failing, the description,
        // the work and both times are good, while the signer, the signature, the rate and the VAT
        // are broken.
        const auto broken = [&](const QString &check) { return order.indexOf(check) >= order.indexOf(failing); };
        // This status makes the dialog ask for the work, the times and the signature; an
        // intervention in progress is saved without them.
        QJsonObject row{{"status", "awaiting_validation"},
                        {"started_at", "2025-03-05T08:00:00Z"},
                        // Blank as the application reads it: spaces, format and control characters.
                        {"description", broken("description") ? " \u200b" : "Sirena guasta"},
                        {"work_performed", broken("work") ? "\u200b\u0007" : "Sostituita la batteria"},
                        {"signed_by_name", broken("signer") ? "\u00a0\ufeff" : "Anna Rossi"}};
        // With "end" broken the column is left out. With only "order" broken the end is there but
        // lies at 07:00, an hour before the start.
        if (!broken("end"))
            row.insert("completed_at", broken("order") ? "2025-03-05T07:00:00Z" : "2025-03-05T09:00:00Z");
        if (!broken("signature"))
            row.insert("signature_base64", storedPng());
        InterventionDialog *dialog = openEdit(storedIntervention(row));
        // Set through the field, because a stored rate is a number and could not hold such text.
        if (broken("rate"))
            dialog->hourlyRateField()->setText(QStringLiteral("1.234,50"));
        if (broken("vat"))
            dialog->vatField()->setText(QStringLiteral("ventidue"));
        // A refused save ends normally and leaves a message; it does not throw, so awaiting it is
        // enough.
        awaitTask(dialog->save());
        QCOMPARE(snack(), message);
        QVERIFY(m_saved.isEmpty());
        // After a refusal the user can correct the form: the dialog is still open and the save
        // button works again.
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->saveButton()->isEnabled());
    }

    // "Chiuso"/"Da validare" without times stamps both with one instant, which the order check refuses.
    void completingWithoutTimes()
    {
        // The row has work, signer and signature but no start or end, so the times are the one
        // thing left to stop the save.
        InterventionDialog *dialog = openEdit(storedIntervention(
            {{"work_performed", "Fatto"}, {"signed_by_name", "Anna Rossi"}, {"signature_base64", storedPng()}}));
        dialog->statusBox()->setCurrentIndex(dialog->statusBox()->findData(InterventionStatus::kAwaitingValidation));
        // setCurrentIndex does not emit activated, which Qt sends when a user picks an entry. The
        // test emits it to reach the code that reacts to a choice.
        emit dialog->statusBox()->activated(dialog->statusBox()->currentIndex());
        QCOMPARE(dialog->status(), InterventionStatus::kAwaitingValidation);
        // The clock is the fake one, so the stamp can be compared exactly instead of within a
        // range.
        QCOMPARE(dialog->startedAt(), std::optional(m_clock->now().toLocalTime()));
        QCOMPARE(dialog->completedAt(), dialog->startedAt());
        // Equal times are refused, so the end has to be strictly later than the start.
        awaitTask(dialog->save());
        QCOMPARE(snack(), QStringLiteral("L’ora di fine deve essere successiva all’ora di inizio."));
        QVERIFY(m_saved.isEmpty());
    }

    // "expected" holds one status for each step. "open" does nothing and checks the status right
    // after opening, "plan" picks a date, "plan-cancelled" closes the picker without one, and
    // "card" clicks the planning card.
    void statusEffects_data()
    {
        QTest::addColumn<bool>("creating");
        QTest::addColumn<QString>("status"); // of the stored intervention
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected"); // the status after each step
        QTest::newRow("new with a planned date")
            << true << "" << QStringList{"open", "remove", "plan"} << QStringList{"scheduled", "awaiting_schedule", "scheduled"};
        // Removing the date takes the intervention out of "in_progress", and planning it again
        // leads to "scheduled", not back to where it began.
        QTest::newRow("in progress unplanned") << false << "in_progress" << QStringList{"remove", "plan"}
                                               << QStringList{"awaiting_schedule", "scheduled"};
        // Here the date is replaced without being removed first, so the work already begun keeps
        // its status.
        QTest::newRow("planning keeps in progress")
            << false << "in_progress" << QStringList{"plan"} << QStringList{"in_progress"};
        QTest::newRow("awaiting schedule planned")
            << false << "awaiting_schedule" << QStringList{"plan"} << QStringList{"scheduled"};
        QTest::newRow("planned from the card") << false << "awaiting_schedule" << QStringList{"card"}
                                               << QStringList{"scheduled"};
        QTest::newRow("cancelled planning picker")
            << false << "awaiting_schedule" << QStringList{"plan-cancelled"} << QStringList{"awaiting_schedule"};
    }

    // Plays the steps on one dialog, compares the status after each, then saves once to check that
    // the draft carries the last one.
    void statusEffects()
    {
        QFETCH(bool, creating);
        QFETCH(QString, status);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        InterventionDialog::Inputs inputs;
        // A dialog without an intervention creates one. The date given here makes it start as
        // "scheduled"; without it, as in creation, it starts as "awaiting_schedule".
        if (creating)
            inputs.initialScheduledAt = QDateTime(QDate(2026, 2, 1), QTime(10, 0));
        else
            inputs.intervention = storedIntervention({{"status", status}});
        InterventionDialog *dialog = openDialog(std::move(inputs));
        // A new intervention has no description, and without one the final save would be refused.
        dialog->descriptionField()->setPlainText(QStringLiteral("Sirena guasta"));
        const QDateTime picked(QDate(2026, 2, 3), QTime(14, 30));
        bool pick = true;
        // Replaces the picker by one that answers at once, without a window. It holds pick by
        // reference, so each step can decide whether the next answer is a date or a cancellation.
        dialog->setDateTimeChooser([&pick, picked](QDateTime, QWidget *) -> QCoro::Task<std::optional<QDateTime>> {
            co_return pick ? std::optional(picked) : std::nullopt;
        });
        for (int i = 0; i < steps.size(); ++i) {
            if (steps[i] == QLatin1String("remove")) {
                // isVisibleTo asks whether the button would show within the dialog, so the answer
                // does not depend on whether the dialog itself is visible.
                QVERIFY(dialog->removeScheduleButton()->isVisibleTo(dialog));
                dialog->removeScheduleButton()->click();
                QVERIFY(!dialog->scheduledAt());
                QVERIFY(!dialog->removeScheduleButton()->isVisibleTo(dialog));
                QCOMPARE(dialog->planButton()->toolTip(), QStringLiteral("Programma"));
            } else if (steps[i].startsWith(QLatin1String("plan"))) {
                // The branch takes both "plan" and "plan-cancelled"; only the exact word makes the
                // picker return a date.
                pick = steps[i] == QLatin1String("plan");
                awaitTask(dialog->chooseScheduledAt());
            } else if (steps[i] == QLatin1String("card")) {
                // A click anywhere on the planning card, away from its buttons, opens the choice.
                auto *card = dialog->findChild<QWidget *>(QStringLiteral("planningCard"));
                // The point lies 8 pixels from the left edge at half height. The click starts the
                // choice without handing back a task to await, hence the retrying check that
                // follows.
                QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(8, card->height() / 2));
                QTRY_VERIFY(dialog->scheduledAt() == std::optional(picked));
            }
            QCOMPARE(dialog->status(), expected[i]);
        }
        awaitTask(dialog->save());
        QCOMPARE(m_saved.size(), 1);
        QCOMPARE(m_saved[0].status, expected.last());
        // The saved date is known only if the last step planned one. After a cancelled picker the
        // stored date stays, and the card row has already compared its date above.
        if (pick && steps.last().startsWith(QLatin1String("plan")))
            QCOMPARE(m_saved[0].scheduledAt, std::optional(picked));
    }

    // Who may close: the entry is offered to validators and administrators only; a member who may
    // not choose it sees no selection and saves "closed" unchanged.
    void closedEntry_data()
    {
        QTest::addColumn<bool>("administrator");
        QTest::addColumn<bool>("validator");
        QTest::addColumn<bool>("offered");
        QTest::newRow("technician") << false << false << false;
        QTest::newRow("validator") << false << true << true;
        QTest::newRow("administrator") << true << false << true;
    }

    void closedEntry()
    {
        QFETCH(bool, administrator);
        QFETCH(bool, validator);
        QFETCH(bool, offered);
        // The row carries times, work, signer and signature, so the final save is not stopped for
        // lack of one of them.
        InterventionDialog *dialog = openEdit(storedIntervention({{"status", "closed"},
                                                                  {"started_at", "2025-03-05T08:00:00Z"},
                                                                  {"completed_at", "2025-03-05T09:00:00Z"},
                                                                  {"work_performed", "Fatto"},
                                                                  {"signed_by_name", "Anna Rossi"},
                                                                  {"signature_base64", storedPng()}}),
                                              administrator, validator);
        QComboBox *box = dialog->statusBox();
        QCOMPARE(box->findData(InterventionStatus::kClosed) >= 0, offered);
        // The box has five entries for everybody and "closed" as the sixth for those who may
        // choose it.
        QCOMPARE(box->count(), offered ? 6 : 5);
        // Index -1 is Qt's "no selection". Falling back to the first entry instead would let a
        // plain save change the status.
        QCOMPARE(box->currentIndex(), offered ? box->findData(InterventionStatus::kClosed) : -1);
        // The cost section depends on the administrator right alone: a validator may close but
        // does not see it.
        QCOMPARE(dialog->economicSection()->isVisibleTo(dialog), administrator);
        awaitTask(dialog->save());
        QCOMPARE(m_saved.size(), 1);
        QCOMPARE(m_saved[0].status, InterventionStatus::kClosed);
    }

    // A new intervention shows no status box and no technical or cost section, even to an
    // administrator, and its draft gets default values for what the form leaves out.
    void creation()
    {
        InterventionDialog::Inputs inputs;
        inputs.isAdministrator = true;
        inputs.technicians = {technician(QStringLiteral("11111111-0000-4000-8000-000000000001"), QStringLiteral("Luca"),
                                         QStringLiteral("Bianchi"))};
        InterventionDialog *dialog = openDialog(std::move(inputs));
        QVERIFY(!dialog->statusBox());
        QVERIFY(!dialog->technicalSection());
        QVERIFY(!dialog->economicSection());
        QCOMPARE(dialog->status(), InterventionStatus::kAwaitingSchedule);
        dialog->descriptionField()->setPlainText(QStringLiteral("  Nuova sirena "));
        // The entry is looked up by its minutes, so the test does not depend on its position. As
        // with the status box, activated has to be emitted by hand.
        dialog->durationField()->comboBox()->setCurrentIndex(dialog->durationField()->comboBox()->findData(90));
        emit dialog->durationField()->comboBox()->activated(dialog->durationField()->comboBox()->currentIndex());
        // Entry 0 is "Non assegnato", so entry 1 is the one technician given above.
        dialog->technicianBox()->setCurrentIndex(1);
        emit dialog->technicianBox()->activated(1);
        awaitTask(dialog->save());
        QCOMPARE(m_saved.size(), 1);
        // Only the fields that should differ from a default draft are set. Comparing whole drafts
        // also catches a value that the dialog fills in unasked.
        InterventionDraft expected;
        expected.requestReceivedAt = m_clock->now().toLocalTime();
        expected.scheduledDurationMinutes = 90;
        expected.technicianUserId = QStringLiteral("11111111-0000-4000-8000-000000000001");
        expected.status = InterventionStatus::kAwaitingSchedule;
        // The blanks around the text are kept: the dialog passes on what was typed and trims
        // nothing.
        expected.description = QStringLiteral("  Nuova sirena ");
        QCOMPARE(m_saved[0], expected); // costs 0, VAT 22, no texts, show costs on
        QVERIFY(dialog->result() == QDialog::Accepted);
    }

    // A stored rate with decimals is shown and written back as it is.
    void vatDecimalsKept()
    {
        // Whole numbers appear without decimals, and the decimal sign is a point whatever the
        // language; the number reading accepts a point as well as a comma.
        QCOMPARE(InterventionDialog::decimalText(10.5), QStringLiteral("10.5"));
        QCOMPARE(InterventionDialog::decimalText(22), QStringLiteral("22"));
        InterventionDialog *dialog = openEdit(storedIntervention({{"vat_rate", 10.5}, {"hourly_rate", 12.5}}), false);
        QCOMPARE(dialog->vatField()->text(), QStringLiteral("10.5"));
        awaitTask(dialog->save());
        QCOMPARE(m_saved.size(), 1);
        QCOMPARE(m_saved[0].vatRate, 10.5);
        QCOMPARE(m_saved[0].hourlyRate, 12.5); // a member without the costs section keeps them
    }

    void signature()
    {
        // Kept to tell the two outcomes apart: the first save must return exactly this text, the
        // second something else.
        const QString old = storedPng();
        InterventionDialog *dialog = openEdit(storedIntervention({{"status", "awaiting_validation"},
                                                                  {"started_at", "2025-03-05T08:00:00Z"},
                                                                  {"completed_at", "2025-03-05T09:00:00Z"},
                                                                  {"work_performed", "Fatto"},
                                                                  {"signed_by_name", "Anna Rossi"},
                                                                  {"signature_base64", old}}));
        // An empty pad keeps the stored signature; emptying the pad never drops it.
        dialog->clearSignatureButton()->click();
        QCOMPARE(dialog->storedSignature(), std::optional(old));
        awaitTask(dialog->save());
        QCOMPARE(m_saved.size(), 1);
        QCOMPARE(m_saved[0].signatureBase64, std::optional(old));

        // Opening again deletes the first dialog with its window, so the pointer is replaced.
        // m_saved keeps the first draft, and the next save is therefore the second entry.
        dialog = openEdit(storedIntervention({{"status", "awaiting_validation"},
                                              {"started_at", "2025-03-05T08:00:00Z"},
                                              {"completed_at", "2025-03-05T09:00:00Z"},
                                              {"work_performed", "Fatto"},
                                              {"signed_by_name", "Anna Rossi"},
                                              {"signature_base64", old}}));
        QCOMPARE(dialog->clearSignatureButton()->text(), QStringLiteral("Cancella nuova firma"));
        drawStroke(dialog->signaturePad());
        QVERIFY(!dialog->signaturePad()->isEmpty());
        awaitTask(dialog->save());
        QCOMPARE(m_saved.size(), 2);
        // The check for a value comes first because the comparison reads the optional.
        QVERIFY(m_saved[1].signatureBase64 && *m_saved[1].signatureBase64 != old);
        const QImage image = QImage::fromData(QByteArray::fromBase64(m_saved[1].signatureBase64->toLatin1()), "PNG");
        QVERIFY(!image.isNull());
        QCOMPARE(image.height(), SignaturePad::kHeight);
        // White corners show that the image has an opaque background; transparent pixels would not
        // compare equal to white.
        for (const QPoint corner : {QPoint(0, 0), QPoint(image.width() - 1, image.height() - 1)})
            QCOMPARE(image.pixelColor(corner), QColor(Qt::white));
        int dark = 0;
        // Adds 1 for each dark pixel. The stroke is about 104 pixels long, so asking for more than
        // 50 leaves room for paler pixels along its edges.
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                dark += image.pixelColor(x, y).lightness() < 100;
        QVERIFY(dark > 50);
    }

    void technicianChoice()
    {
        // A blank first name counts as missing. With no name left, the text is built from the
        // first eight characters of the id: "abcdef0123" gives "abcdef01".
        QCOMPARE(InterventionDialog::technicianDisplayName(
                     technician(QStringLiteral("abcdef0123"), QStringLiteral(" "), std::nullopt)),
                 QStringLiteral("Tecnico abcdef01"));
        // An id shorter than eight characters is used whole.
        QCOMPARE(
            InterventionDialog::technicianDisplayName(technician(QStringLiteral("abc"), std::nullopt, std::nullopt)),
            QStringLiteral("Tecnico abc"));
        // One name alone is enough, and it appears without a stray blank in front.
        QCOMPARE(InterventionDialog::technicianDisplayName(
                     technician(QStringLiteral("abc"), std::nullopt, QStringLiteral("Verdi"))),
                 QStringLiteral("Verdi"));

        // This id belongs to none of the technicians listed below, as when a member has left but
        // is still assigned.
        const QString departed = QStringLiteral("22222222-0000-4000-8000-000000000002");
        InterventionDialog::Inputs inputs;
        inputs.intervention = storedIntervention({{"technician_user_id", departed}});
        inputs.technicians = {technician(QStringLiteral("abcdef0123"), std::nullopt, std::nullopt),
                              technician(QStringLiteral("33333333-0000-4000-8000-000000000003"), QStringLiteral("Luca"),
                                         QStringLiteral("Bianchi"))};
        InterventionDialog *dialog = openDialog(std::move(inputs));
        QComboBox *box = dialog->technicianBox();
        // "Non assegnato" comes first, then the technicians in the order given, then an extra
        // entry for the assigned one who is not in the list.
        QCOMPARE(itemsOf(box), (QStringList{"Non assegnato", "Tecnico abcdef01", "Luca Bianchi",
                                            "Tecnico non più attivo"}));
        QCOMPARE(box->currentIndex(), 3);
        // Choosing the first entry clears the id, and going back to entry 3 must restore the
        // departed one. The extra entry therefore has to stay in the box, with its id, after
        // another was chosen.
        box->setCurrentIndex(0);
        emit box->activated(0);
        QVERIFY(!dialog->technicianUserId());
        box->setCurrentIndex(3);
        emit box->activated(3);
        awaitTask(dialog->save());
        QCOMPARE(m_saved.size(), 1);
        QCOMPARE(m_saved[0].technicianUserId, std::optional(departed));
    }

    // While the handler works both buttons wait; its failure shows in the dialog, which stays open.
    void savingAndFailure()
    {
        InterventionDialog::Inputs inputs;
        inputs.intervention = storedIntervention();
        // The pause keeps the save under way long enough to look at the dialog in that state; the
        // exception then stands for a refusal by the service.
        inputs.onSave = [](InterventionDraft) -> QCoro::Task<> {
            co_await QCoro::sleepFor(200ms);
            throw AppException(QStringLiteral("Salvataggio rifiutato"));
        };
        InterventionDialog *dialog = openDialog(std::move(inputs));
        // The click returns as soon as the handler first waits, so the saving state can be read on
        // the next line without running the event loop.
        dialog->saveButton()->click();
        QVERIFY(dialog->isSaving());
        QVERIFY(!dialog->saveButton()->isEnabled());
        QVERIFY(!dialog->cancelButton()->isEnabled());
        QCOMPARE(dialog->saveButton()->text(), QStringLiteral("Salvataggio..."));
        // Runs the event loop until the handler has thrown and the dialog has dealt with it.
        QTRY_VERIFY(!dialog->isSaving());
        QVERIFY(snack().startsWith(QStringLiteral("Errore: ")));
        QVERIFY(snack().contains(QStringLiteral("Salvataggio rifiutato")));
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->saveButton()->isEnabled());
        // The failure leaves the entered text in place, so the user can try again without typing
        // it anew.
        QCOMPARE(dialog->descriptionField()->toPlainText(), QStringLiteral("Sirena guasta"));
    }

    // The service's refusal of a row changed since it was read reaches the user through the dialog.
    void staleRowRefusedByService()
    {
        const TestCompany company = m_backend->createCompany();
        m_backend->signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
        const QString customerId = addCustomer(company.id, QStringLiteral("Rossi Srl"));
        const QString id = m_backend
                               ->sql(QStringLiteral("insert into public.interventions (company_id, customer_id, status,"
                                                    " request_received_at, description) values ($1::uuid, $2::uuid,"
                                                    " 'awaiting_schedule', now(), 'Sirena') returning id::text as id"),
                                     {company.id, customerId})
                               .first()
                               .value("id")
                               .toString();
        InterventionService service;
        std::optional<Intervention> found;
        // The row is read back through the service and not built in memory, so it carries the
        // version that the stored row had at this moment.
        for (const Intervention &each : awaitTask(service.getInterventions(company.id)))
            if (each.id() == id)
                found = each;
        QVERIFY(found);
        // A copy taken before the other save. It fills the dialog and later goes to the service as
        // the row being changed.
        const Intervention read = *found;
        // Another member's save since the read: a newer version.
        m_backend->sql(QStringLiteral("update public.interventions set notes = 'altro',"
                                      " updated_at = updated_at + interval '1 second' where id = $1::uuid"),
                       {id});

        InterventionDialog::Inputs inputs;
        inputs.intervention = read;
        inputs.isAdministrator = true;
        // Hands the draft to the real service together with the earlier copy of the row. That copy
        // still has the old version, and this is what makes the service refuse the update.
        inputs.onSave = [&service, read](InterventionDraft draft) -> QCoro::Task<> {
            InterventionService::UpdateValues values;
            values.status = draft.status;
            values.requestReceivedAt = draft.requestReceivedAt;
            values.scheduledAt = draft.scheduledAt;
            values.scheduledDurationMinutes = draft.scheduledDurationMinutes;
            values.technicianUserId = draft.technicianUserId;
            values.description = draft.description;
            values.notes = draft.notes;
            values.vatRate = draft.vatRate;
            values.showCosts = draft.showCosts;
            auto updating = service.updateIntervention(read, values);
            co_await std::move(updating);
        };
        InterventionDialog *dialog = openDialog(std::move(inputs));
        awaitTask(dialog->save());
        // The expected text is built with errorText from the same message, so the test holds
        // whatever that function adds. The next check makes sure that the message itself closes
        // the text.
        QCOMPARE(snack(), QStringLiteral("Errore: ") + errorText(AppException(InterventionService::kStaleMessage)));
        QVERIFY(snack().endsWith(InterventionService::kStaleMessage));
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isSaving());
    }

    // The field offers nine fixed durations. A value outside them gets its own entry in numeric
    // order: 75 goes between 60 and 90, and 0 to the front.
    void plannedDuration_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QList<int>>("choices");
        QTest::newRow("fixed value") << 60 << QList<int>{15, 30, 45, 60, 90, 120, 180, 240, 480};
        QTest::newRow("between two") << 75 << QList<int>{15, 30, 45, 60, 75, 90, 120, 180, 240, 480};
        QTest::newRow("zero first") << 0 << QList<int>{0, 15, 30, 45, 60, 90, 120, 180, 240, 480};
    }

    void plannedDuration()
    {
        QFETCH(int, minutes);
        QFETCH(QList<int>, choices);
        // Declared before the field, whose callback writes to it, so it is still there when the
        // field is destroyed.
        QList<int> heard;
        PlannedDurationField field(minutes, [&heard](int value) { heard.append(value); });
        QComboBox *box = field.comboBox();
        QList<int> shown;
        for (int i = 0; i < box->count(); ++i) {
            // The minutes are kept as item data, and the text is derived from them. Code that
            // looks for a duration should search the data, as creation does.
            shown.append(box->itemData(i).toInt());
            QCOMPARE(box->itemText(i), QString::number(shown.last()) + QStringLiteral(" minuti"));
        }
        QCOMPARE(shown, choices);
        QCOMPARE(box->currentData().toInt(), minutes);
        QVERIFY(box->isEnabled());
        // Setting the index in code must not call the callback; the emitted signal must. If both
        // did, 480 would be heard twice and the comparison would fail.
        box->setCurrentIndex(box->count() - 1);
        emit box->activated(box->count() - 1);
        QCOMPARE(heard, QList<int>{480});

        // An empty callback makes the field read-only. It still shows its value.
        PlannedDurationField readOnly(minutes, {});
        QVERIFY(!readOnly.comboBox()->isEnabled());
        QCOMPARE(readOnly.comboBox()->currentData().toInt(), minutes);
    }

    // Search starts at two characters, ignores case, looks at name, mobile and email but not at
    // the address, and offers 30 customers at most.
    void targetSearch()
    {
        const TestCompany company = m_backend->createCompany();
        // Creates 31 customers, numbered 30 down to 00. The leading zero makes the order of the
        // names the same as that of the numbers.
        for (int i = 30; i >= 0; --i) // stored out of order; offered by name
            addCustomer(company.id, QStringLiteral("Zeta Impianti %1").arg(i, 2, 10, QLatin1Char('0')));
        // Each of these three has its search word in a different column and not in the name, so a
        // match shows that the column is searched.
        addCustomer(company.id, QStringLiteral("Bianchi Snc"), QStringLiteral("mobile"), QStringLiteral("347 5550199"));
        addCustomer(company.id, QStringLiteral("Neri Srl"), QStringLiteral("address"), QStringLiteral("Via Quaglia 7"));
        addCustomer(company.id, QStringLiteral("Verdi Spa"), QStringLiteral("email"), QStringLiteral("ufficio@quokka.it"));
        InterventionTargetDialog *dialog = openTarget(company);
        // 31 numbered customers and the three above.
        QCOMPARE(dialog->customers().size(), 34);

        const auto offered = [dialog] {
            QStringList names;
            for (const Customer &customer : dialog->options())
                names.append(customer.displayName());
            return names;
        };
        // One character matches plenty of names here, yet nothing is offered and the list stays
        // hidden.
        type(dialog, QStringLiteral("z"));
        QVERIFY(offered().isEmpty());
        QVERIFY(!dialog->optionList()->isVisible());
        type(dialog, QStringLiteral("ZE"));
        // 31 customers match, so number 30 is the one cut off, and the last one offered is 29.
        QCOMPARE(offered().size(), 30);
        QCOMPARE(offered().first(), QStringLiteral("Zeta Impianti 00"));
        QCOMPARE(offered().last(), QStringLiteral("Zeta Impianti 29"));
        QVERIFY(dialog->optionList()->isVisible());
        QCOMPARE(dialog->optionList()->count(), 30);
        type(dialog, QStringLiteral("5550199"));
        QCOMPARE(offered(), QStringList{"Bianchi Snc"});
        type(dialog, QStringLiteral("quokka"));
        QCOMPARE(offered(), QStringList{"Verdi Spa"});
        // The word stands only in the address of "Neri Srl", which the search leaves out.
        type(dialog, QStringLiteral("quaglia"));
        QVERIFY(offered().isEmpty());

        // Continuing needs a customer.
        QVERIFY(!dialog->continueButton()->isEnabled());
        // Called directly, since the button is disabled and a click would do nothing. The dialog
        // makes its own check and does not rely on the button's state.
        dialog->confirm();
        QCOMPARE(snack(), QStringLiteral("Seleziona un cliente."));
        QVERIFY(dialog->isVisible());
    }

    // The disabled "Continua" says what it would do in both themes: its label, not only the arrow
    // after it, stands out from the button (the dark divider lost its transparency and took the
    // label's own colour).
    void disabledContinueIsReadable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // Takes a picture of the dialog and measures the contrast between the button's background and
    // the strongest colour within its label.
    void disabledContinueIsReadable()
    {
        QFETCH(bool, dark);
        const AppliedLookKept kept;
        const TestCompany company = m_backend->createCompany();
        m_backend->signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
        openWindow();
        // Has to come after openWindow, which applies the light theme, and before the dialog is
        // built. That is why openTarget, which does both in one go, is not used here.
        MorvaneTheme::forMode(dark ? ThemeMode::Dark : ThemeMode::Light).applyToApplication();
        auto *dialog = new InterventionTargetDialog(Company(company.id, company.name, QStringLiteral("owner")),
                                                    m_window.get());
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The picture is taken only after loading has ended, so a loading state cannot get into
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoadingCustomers(), 15000);
        const QPushButton *button = dialog->continueButton();
        QVERIFY(!button->isEnabled());
        const QImage picture = dialog->grab().toImage();
        // The label's band: clear of the rounded ends (the dialog shows there) and of the arrow at
        // the right end.
        const QPoint origin = button->mapTo(dialog, QPoint(0, 0));
        const int textHeight = button->fontMetrics().height();
        // Leaves out 20 pixels on the left, and the icon plus 28 on the right. A button 200 wide
        // with a 16 pixel icon gives 200 - 20 - 16 - 28 = 136. Widget coordinates serve as image
        // pixels, which holds at a device pixel ratio of 1.
        QRect label(origin.x() + 20, origin.y() + (button->height() - textHeight) / 2,
                    button->width() - 20 - button->iconSize().width() - 28, textHeight);
        // Keeps the loops below within the picture, as pixel() needs valid coordinates.
        label = label.intersected(picture.rect());
        // A strip that is empty or very narrow would say nothing about the label, so the test
        // stops here.
        QVERIFY(label.width() > 20);
        // Relative luminance of an sRGB colour, from 0 for black to 1 for white. The channels are
        // made linear first, because the stored values do not grow in step with light.
        const auto luminance = [](QRgb rgb) {
            const auto channel = [](int value) {
                const double c = value / 255.0;
                return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
        };
        QHash<QRgb, int> counts;
        for (int y = label.top(); y <= label.bottom(); ++y)
            for (int x = label.left(); x <= label.right(); ++x)
                ++counts[picture.pixel(x, y)];
        // The most frequent colour in the strip is taken as the background, since letters cover
        // less of it than the space around them. A colour not counted reads as 0, so the starting
        // value gives way to the first entry.
        QRgb background = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(background))
                background = it.key();
        // 1 is the contrast of a colour with itself, so a strip of one single colour stays at 1
        // and fails.
        double best = 1.0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            const double a = luminance(background);
            const double b = luminance(it.key());
            // Lighter over darker, each raised by 0.05; black on white gives 1.05 / 0.05 = 21. The
            // best pixel counts because the smoothed edges of letters are blends with the
            // background and would pull an average down.
            best = std::max(best, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
        }
        QVERIFY2(best >= 3.0, qPrintable(QStringLiteral("label at %1:1 on %2").arg(best, 0, 'f', 2)
                                             .arg(QColor(background).name())));
    }

    // Covers the three cases of a customer's systems: a single one is chosen automatically,
    // several are left to the user, and none brings up a hint.
    void targetSystems()
    {
        const TestCompany company = m_backend->createCompany();
        const QString single = addCustomer(company.id, QStringLiteral("Alfa Srl"));
        addSystem(company.id, single, QStringLiteral("Allarme"));
        const QString several = addCustomer(company.id, QStringLiteral("Beta Srl"));
        addSystem(company.id, several, QStringLiteral("Video"));
        // The lower-case name tests the order. By character code "Video" would come first, but the
        // dialog is expected to ignore case.
        addSystem(company.id, several, QStringLiteral("antincendio"));
        addCustomer(company.id, QStringLiteral("Gamma Srl"));
        InterventionTargetDialog *dialog = openTarget(company);

        // Types a name and takes the match with Return. The count is checked first, so that Return
        // cannot pick another customer; on failure the macro leaves only this lambda, and the test
        // goes on.
        const auto choose = [dialog](const QString &text) {
            dialog->searchField()->clear();
            QTest::keyClicks(dialog->searchField(), text);
            QCOMPARE(dialog->options().size(), 1);
            QTest::keyClick(dialog->searchField(), Qt::Key_Return);
        };
        choose(QStringLiteral("alfa"));
        QCOMPARE(dialog->searchField()->text(), QStringLiteral("Alfa Srl"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoadingSystems(), 10000);
        QVERIFY(dialog->chosenSystem());
        QCOMPARE(dialog->chosenSystem()->name(), QStringLiteral("Allarme"));
        // Entry 0 is not a system, so the first system has index 1. For the same reason the list
        // below is compared from its second entry on.
        QCOMPARE(dialog->systemBox()->currentIndex(), 1);

        choose(QStringLiteral("beta"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoadingSystems(), 10000);
        QVERIFY(!dialog->chosenSystem());
        QCOMPARE(itemsOf(dialog->systemBox()).mid(1).join('|'), QStringLiteral("antincendio • Torino|Video • Torino"));
        QVERIFY(!dialog->noSystemsHint()->isVisibleTo(dialog));

        choose(QStringLiteral("gamma"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoadingSystems(), 10000);
        QVERIFY(dialog->noSystemsHint()->isVisibleTo(dialog));

        // Editing the name drops the choice; "Cambia cliente" empties the field.
        QTest::keyClick(dialog->searchField(), Qt::Key_Backspace);
        QVERIFY(!dialog->chosenCustomer());
        QVERIFY(!dialog->continueButton()->isEnabled());
        choose(QStringLiteral("alfa"));
        // Waits for the system itself, not for the end of loading, as the answer checked below
        // needs it.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->chosenSystem().has_value(), 10000);
        dialog->continueButton()->click();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        // The answer is read after the dialog was accepted, and it must hold the customer and the
        // system together.
        QCOMPARE(dialog->answer()->customer.id(), single);
        QCOMPARE(dialog->answer()->system->name(), QStringLiteral("Allarme"));
    }

    // The first customer's systems answer late, after a second customer was chosen: only the
    // second's systems are shown.
    void lateSystemsDropped()
    {
        const TestCompany company = m_backend->createCompany();
        const QString first = addCustomer(company.id, QStringLiteral("Alfa Srl"));
        addSystem(company.id, first, QStringLiteral("Allarme Alfa"));
        const QString second = addCustomer(company.id, QStringLiteral("Beta Srl"));
        addSystem(company.id, second, QStringLiteral("Allarme Beta"));
        InterventionTargetDialog *dialog = openTarget(company);
        // Set after the customers are loaded and just before the choice, so of the requests made
        // here only the systems of the first customer wait.
        m_gateway->slowCustomerId = first.toLatin1();

        // The customers come sorted by name, so "Alfa Srl" is at 0. The comparison below makes
        // sure that the customer about to be chosen is the delayed one.
        const Customer alfa = dialog->customers().at(0);
        const Customer beta = dialog->customers().at(1);
        QCOMPARE(alfa.id(), first);
        // The task is deliberately not awaited. It has already started and goes on by itself,
        // which leaves its request open while the next customer is chosen.
        dialog->selectCustomer(alfa);
        QVERIFY(dialog->isLoadingSystems());
        awaitTask(dialog->selectCustomer(beta));
        QCOMPARE(dialog->chosenSystem()->name(), QStringLiteral("Allarme Beta"));
        // The wait of 3000 ms is longer than the 2500 ms hold, so the late answer has come in
        // before the checks. They repeat what was true before it and would fail if it had replaced
        // the list or the choice.
        QTest::qWait(3000); // the first answer arrives meanwhile
        QCOMPARE(dialog->chosenCustomer()->id(), second);
        QCOMPARE(dialog->systems().size(), 1);
        QCOMPARE(dialog->systems().first().name(), QStringLiteral("Allarme Beta"));
        QCOMPARE(dialog->chosenSystem()->name(), QStringLiteral("Allarme Beta"));
        QVERIFY(!dialog->isLoadingSystems());
    }

    // A clear button drops the chosen customer and its systems.
    void changeCustomer()
    {
        const TestCompany company = m_backend->createCompany();
        const QString id = addCustomer(company.id, QStringLiteral("Alfa Srl"));
        addSystem(company.id, id, QStringLiteral("Allarme"));
        InterventionTargetDialog *dialog = openTarget(company);
        // The button appears only once a customer is chosen.
        QVERIFY(!dialog->clearButton()->isVisibleTo(dialog));
        // Awaiting the choice also waits for the systems, so the click below has a customer, a
        // system and a list to clear.
        awaitTask(dialog->selectCustomer(dialog->customers().first()));
        QVERIFY(dialog->clearButton()->isVisibleTo(dialog));
        QCOMPARE(dialog->clearButton()->toolTip(), QStringLiteral("Cambia cliente"));
        dialog->clearButton()->click();
        QVERIFY(!dialog->chosenCustomer());
        QVERIFY(!dialog->chosenSystem());
        QVERIFY(dialog->systems().isEmpty());
        QVERIFY(dialog->searchField()->text().isEmpty());
        // Without a customer there is nothing to choose from, so the system box is disabled as
        // well.
        QVERIFY(!dialog->systemBox()->isEnabled());
    }
};

// The test class has Q_OBJECT and is defined in a .cpp file, so the moc output has to be included
// after it. Without that include its meta-object, through which Qt Test finds the private slots,
// would be missing at link time.
MORVANE_TEST_MAIN(InterventionDialogTest)
#include "intervention_dialog_test.moc"
