/*
 * These tests drive the alarm panel page, its area and zone dialogs and the import page as a user
 * would, with real widgets against a test backend. The app's client talks to the backend through a
 * gateway that can fail or hold requests, file dialogs are answered from a queue, and messages get
 * a fake clock. A typical test inserts a fixture, opens a window with a signed-in member, works
 * the page and waits until it has settled. It then reads the stored rows again with the owner's
 * separate client, so what the page shows and what was saved are checked apart. The helpers keep
 * the current window, navigator and result in members, so only one window exists for a test at a
 * time.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_file_selector.h"
#include "support/forwarding_gateway.h"
#include "support/test_backend.h"
#include "support/watch_push.h"

#include "backend_client/backend_client.h"
#include "pages/systems/alarm_area_dialog.h"
#include "pages/systems/alarm_control_panel_page.h"
#include "pages/systems/alarm_zone_dialog.h"
#include "pages/systems/alarm_zone_import_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/systems/alarm_configuration_service.h"
#include "services/systems/alarm_zone_import_service.h"
#include "theme/morvane_theme.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

using Target = AlarmZoneImportPage::Target;

// Passes everything on; can fail the zone reads.
class AlarmGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;
    // Must be put back to false after use; cleanup does it too, so that a test that stops early
    // does not break the reads of the next one.
    bool failZones = false;

protected:
    // A returned answer takes the place of the backend's; std::nullopt lets the request go on.
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        // Matches on the start of the target, because a query string may follow the table name.
        // Only GET is caught, so zones can still be written while their reads fail, and area reads
        // are untouched.
        if (failZones && method == "GET" && target.startsWith("/rest/v1/alarm_zones")) {
            Answer answer;
            answer.status = 500;
            answer.contentType = "application/json";
            answer.body = "{\"code\":\"XX000\",\"message\":\"guasto\",\"details\":null,\"hint\":null}";
            return answer;
        }
        return std::nullopt;
    }
};

// Area cards and zone cards use the same object names, and the visibility check tells them apart:
// cards on the tab that is not showing are skipped. The window must therefore be shown and the
// right tab be current before the texts are compared.
QStringList texts(const QWidget *root, const QString &objectName)
{
    QStringList found;
    for (const Text *text : root->findChildren<Text *>(objectName))
        if (text->isVisible())
            found.append(text->text());
    return found;
}

} // namespace

// Qt runs the private slots in the order they are declared, with initTestCase once before them and
// cleanup after every test function and every data row. Nothing but the backend, the gateway, the
// clock and the file helpers lives on between tests.
class AlarmPagesTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void panelPage();
    // Qt pairs a slot with the function of the same name ending in _data and runs it once for each
    // row that function adds.
    void zoneSubtitle_data();
    void zoneSubtitle();
    void areaDialog();
    void zoneDialog();
    void deleteAndRetry();
    void importChecksBeforeWriting_data();
    void importChecksBeforeWriting();
    void updateKeepsWhatTheFileDoesNotMap();
    void updateExistingOff();
    void missingAreas();
    void mappingChangeDiscardsEdits();
    void exportAndImportBack();

private:
    // One company with one panel. The device is a local object built to match the inserted row, as
    // the pages take a Device and not an id.
    struct Fixture
    {
        TestCompany company;
        Device device;
        QHash<int, QString> areas; // id by number
    };

    Fixture makeFixture(const QList<std::pair<int, QString>> &areas = {});
    void setCanEdit(const Fixture &fixture, bool canEdit);
    void showWindow(const TestMember &member);
    AlarmControlPanelPage *openPanel(const Fixture &fixture, const TestMember &member, bool canEdit);
    AlarmZoneImportPage *openImport(const Fixture &fixture);
    QString fileWith(const QByteArray &bytes);
    void pickFile(AlarmZoneImportPage *page, const QByteArray &bytes);
    void addZone(const Fixture &fixture, int number, const QString &name, const QString &type, const QString &notes,
                 QStringList areaIds);
    QList<AlarmZone> zones(const Fixture &fixture);
    QList<AlarmArea> areas(const Fixture &fixture);
    QString snack() const;
    template <typename T> T *waitForDialog();

    // Members are destroyed in reverse order of declaration, so the window goes first and the
    // objects its widgets use, the clock and the file selector among them, go after it. Keep the
    // window below them.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<AlarmGateway> m_gateway;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<FakeFileSelector> m_files;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QWidget> m_window;
    // Owned by the window once it is in its layout. The pointer is stale after m_window is reset
    // and valid again after the next showWindow.
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;
    // Empty until the pushed page has handed back a result, so tests wait for has_value() to know
    // that an import is finished. Each opening makes a new one, so a result of an earlier page
    // cannot be taken for the present one.
    std::shared_ptr<std::optional<QVariant>> m_result;
    // Goes on counting over all tests, which keeps file names in the shared directory apart.
    int m_fileCount = 0;
};

// The order matters: the gateway needs the backend's address, and the app's client is then given
// the gateway's address, not the backend's, so that its requests can be failed or held.
void AlarmPagesTest::initTestCase()
{
    m_backend = std::make_unique<TestBackend>();
    m_gateway = std::make_unique<AlarmGateway>(m_backend->url());
    m_clock = std::make_unique<FakeClock>();
    m_files = std::make_unique<FakeFileSelector>();
    m_dir = std::make_unique<QTemporaryDir>();
    // Only a plain pointer is handed over; the test keeps the selector alive for as long as pages
    // may ask for files.
    Platform::setFileSelector(m_files.get());
    awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
}

// Also runs after a failed test, when a dialog may still be open. That dialog is closed before the
// window below it is destroyed.
void AlarmPagesTest::cleanup()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
    m_window.reset();
    m_gateway->failZones = false;
    m_files->calls.clear();
    m_files->saved.clear();
    // An answer left in a queue would be given to the next test's file dialog in place of its own.
    m_files->openAnswers.clear();
    m_files->saveAnswers.clear();
}

// Inserts the rows by SQL and not through the pages, so a fault in a dialog cannot spoil the setup
// of other tests. The map is filled for the given numbers only; asking it with [] for another
// number yields an empty id without complaint.
AlarmPagesTest::Fixture AlarmPagesTest::makeFixture(const QList<std::pair<int, QString>> &areaList)
{
    // The device is only a placeholder until its row exists and has an id; it is replaced below.
    Fixture fixture{m_backend->createCompany(), Device(Device::Fields{}), {}};
    const auto one = [this](const QString &query, const QStringList &params) {
        return m_backend->sql(query, params).first().value(QStringLiteral("id")).toString();
    };
    const QString customer = one(QStringLiteral("insert into public.customers (company_id, customer_type, last_name)"
                                                " values ($1::uuid, 'private', 'Rossi') returning id::text as id"),
                                 {fixture.company.id});
    const QString system = one(QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name)"
                                              " values ($1::uuid, $2::uuid, 'alarm', 'Casa') returning id::text as id"),
                               {fixture.company.id, customer});
    Device::Fields fields;
    fields.id = one(QStringLiteral("insert into public.devices (company_id, customer_id, system_id, name, device_role)"
                                   " values ($1::uuid, $2::uuid, $3::uuid, 'Centrale', 'alarm_control_panel')"
                                   " returning id::text as id"),
                    {fixture.company.id, customer, system});
    fields.companyId = fixture.company.id;
    fields.name = QStringLiteral("Centrale");
    fixture.device = Device(fields);
    // All parameters travel as text and are cast in the statement, hence the number turned into a
    // string and the $3::int.
    for (const auto &[number, name] : areaList)
        fixture.areas.insert(number, one(QStringLiteral("insert into public.alarm_areas (company_id, device_id,"
                                                        " area_number, name) values ($1::uuid, $2::uuid, $3::int, $4)"
                                                        " returning id::text as id"),
                                         {fixture.company.id, fields.id, QString::number(number), name}));
    return fixture;
}

// Applies to the technician alone. The statement updates an existing row, so a test can grant the
// right and withdraw it again, as deleteAndRetry does. It changes what the backend allows, not
// what an open page offers; that is the canEdit flag given to openPanel.
void AlarmPagesTest::setCanEdit(const Fixture &fixture, bool canEdit)
{
    m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id,"
                                  " can_edit_systems) values ($1::uuid, $2::uuid, $3::boolean)"
                                  " on conflict (company_id, user_id) do update set can_edit_systems = $3::boolean"),
                   {fixture.company.id, fixture.company.technician.user.id,
                    canEdit ? QStringLiteral("true") : QStringLiteral("false")});
}

// Goes through the service as the owner, so the links are stored in the order given, which the
// subtitle test relies on. It does not touch an open page; that page sees the zone only after
// loading again.
void AlarmPagesTest::addZone(const Fixture &fixture, int number, const QString &name, const QString &type,
                             const QString &notes, QStringList areaIds)
{
    AlarmConfigurationService service(*fixture.company.owner.client);
    AlarmConfigurationService::CreateZoneArgs args;
    args.companyId = fixture.company.id;
    args.deviceId = fixture.device.id();
    args.zoneNumber = number;
    args.name = name;
    args.zoneType = type;
    args.notes = notes;
    args.areaIds = std::move(areaIds);
    awaitTask(service.createZone(args));
}

// Reads the stored rows anew at each call, highest number first. Compare with page->zones(), which
// is only what the page last loaded.
QList<AlarmZone> AlarmPagesTest::zones(const Fixture &fixture)
{
    AlarmConfigurationService service(*fixture.company.owner.client);
    return awaitTask(service.getZones(fixture.device.id()));
}

QList<AlarmArea> AlarmPagesTest::areas(const Fixture &fixture)
{
    AlarmConfigurationService service(*fixture.company.owner.client);
    return awaitTask(service.getAreas(fixture.device.id()));
}

// Sign-in comes first because the pages use the shared client from the moment they load.
void AlarmPagesTest::showWindow(const TestMember &member)
{
    m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
    // Assigning a new window destroys the one before it together with its navigator, so pointers
    // to earlier pages are no longer valid.
    m_window = std::make_unique<QWidget>();
    MorvaneTheme::light().applyTo(m_window.get());
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator;
    layout->addWidget(m_navigator);
    // An empty page at the bottom, so the page under test is pushed on top of something and can be
    // left again with a result.
    m_navigator->setFirstPage(new QWidget);
    m_messages = new MessageHost(m_window.get(), m_clock.get());
    m_window->resize(1100, 800);
    m_window->show();
}

// The canEdit flag is passed as it stands and is not checked against the member's real rights.
// Tests use the gap to show buttons for a write that the backend then refuses.
AlarmControlPanelPage *AlarmPagesTest::openPanel(const Fixture &fixture, const TestMember &member, bool canEdit)
{
    showWindow(member);
    auto *page = new AlarmControlPanelPage(fixture.device, canEdit);
    m_result = std::make_shared<std::optional<QVariant>>();
    watchPush(m_navigator, page, m_result);
    // The QTRY macros contain a plain "return;", which does not compile in a function that returns
    // a value, so the wait sits in a lambda without one. On a timeout the failure is recorded, but
    // the function still goes on and returns the page.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 15000); }();
    return page;
}

// The page is given the areas and zones as stored at this moment, so a test must add its zones
// before calling this.
AlarmZoneImportPage *AlarmPagesTest::openImport(const Fixture &fixture)
{
    showWindow(fixture.company.owner);
    auto *page = new AlarmZoneImportPage(fixture.device, areas(fixture), zones(fixture));
    m_result = std::make_shared<std::optional<QVariant>>();
    watchPush(m_navigator, page, m_result);
    return page;
}

// Stops the whole run if the file cannot be written in full, as a cut file would only produce
// misleading failures later on.
QString AlarmPagesTest::fileWith(const QByteArray &bytes)
{
    const QString path = m_dir->filePath(QStringLiteral("zone%1.csv").arg(++m_fileCount));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The answer has to be queued before pick() is called, since pick() asks for the file. When this
// returns, the file has been dealt with and headers and rows can be checked.
void AlarmPagesTest::pickFile(AlarmZoneImportPage *page, const QByteArray &bytes)
{
    m_files->openAnswers.append(QStringList{fileWith(bytes)});
    awaitTask(page->pick());
}

// Gives only the first visible message. A test that expects a second one must clear the first with
// removeAll(), or it would compare the old text.
QString AlarmPagesTest::snack() const
{
    const QStringList visible = m_messages->visibleTexts();
    return visible.isEmpty() ? QString() : visible.first();
}

// Waits for a modal dialog of the wanted type and gives null after ten seconds, with the failure
// recorded. With QDialog as the type any dialog fits, so callers check the object name where it
// matters which one opened.
template <typename T> T *AlarmPagesTest::waitForDialog()
{
    T *dialog = nullptr;
    [&] { QTRY_VERIFY_WITH_TIMEOUT((dialog = qobject_cast<T *>(QApplication::activeModalWidget())), 10000); }();
    return dialog;
}

// Opens the same panel twice, first as a technician without the edit right and then as the owner,
// and compares texts, tabs and controls. The second round goes on through an import and back.
void AlarmPagesTest::panelPage()
{
    Fixture fixture = makeFixture({{1, QStringLiteral("Casa")}, {3, QStringLiteral("Garage")}});
    // Area 3 is linked before area 1, so the subtitle has to read "Garage, Casa", following the
    // zone's own order.
    addZone(fixture, 2, QStringLiteral("Porta"), QStringLiteral("Contatto"), QString(),
            {fixture.areas[3], fixture.areas[1]});
    // Has neither type nor areas and so must show no subtitle at all; that is why only one
    // subtitle is expected for two zones.
    addZone(fixture, 7, QStringLiteral("PIR sala"), QString(), QString(), {});
    setCanEdit(fixture, false);
    for (const bool canEdit : {false, true}) {
        const TestMember &member = canEdit ? fixture.company.owner : fixture.company.technician;
        AlarmControlPanelPage *page = openPanel(fixture, member, canEdit);
        // Puts the page's own error text into the test report when loading failed.
        QVERIFY2(!page->error(), qPrintable(page->error().value_or(QString())));
        QCOMPARE(page->findChild<Text *>(QStringLiteral("alarmPanelTitle"))->text(),
                 QStringLiteral("Centrale \u00B7 Alarm"));
        QTabWidget *tabs = page->tabs();
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Aree"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Zone"));
        QCOMPARE(tabs->currentIndex(), 0);
        QTRY_COMPARE(texts(page, QStringLiteral("alarmCardTitle")), (QStringList{"Garage", "Casa"}));
        tabs->setCurrentIndex(1);
        QTRY_COMPARE(texts(page, QStringLiteral("alarmCardTitle")), (QStringList{"PIR sala", "Porta"}));
        QCOMPARE(texts(page, QStringLiteral("alarmCardSubtitle")),
                 QStringList{QStringLiteral("Contatto \u00B7 Aree: Garage, Casa")});
        // Every control that writes is there only with the edit right.
        QCOMPARE(page->findChildren<QToolButton *>(QStringLiteral("alarmCardDelete")).size(), canEdit ? 4 : 0);
        // The delete buttons above are counted over both tabs, hidden or not: two areas and two
        // zones make 4. The buttons here must not even exist without the right; being hidden would
        // not pass.
        for (const char *name : {"addArea", "addZone", "importZones"})
            QCOMPARE(bool(page->findChild<QPushButton *>(QString::fromLatin1(name))), canEdit);
        if (!canEdit)
            continue;
        // The import page opens from the zones tab with the lists, and an import reloads them.
        page->findChild<QPushButton *>(QStringLiteral("importZones"))->click();
        AlarmZoneImportPage *import = nullptr;
        QTRY_VERIFY((import = qobject_cast<AlarmZoneImportPage *>(m_navigator->currentPage())));
        // Number 9 is above 7 and 2, so the imported zone must be first in the list after the
        // reload.
        pickFile(import, "Zona;Descrizione\n9;Sirena\n");
        QTest::mouseClick(import->saveButton(), Qt::LeftButton);
        // The import page closes itself after saving; only then does the reload raise the zones
        // from 2 to 3. The zones tab must stay selected through it.
        QTRY_COMPARE_WITH_TIMEOUT(m_navigator->currentPage(), page, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(page->zones().size(), 3, 10000);
        QCOMPARE(page->zones().first().name(), QStringLiteral("Sirena"));
        QCOMPARE(page->tabs()->currentIndex(), 1);
        m_window.reset();
    }
}

// The ids "a" and "b" stand for areas that exist, "gone" for one that does not. When no area is
// left to name, the "Aree:" label has to go as well, not only the names.
void AlarmPagesTest::zoneSubtitle_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("areaIds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("type and areas") << "PIR" << QStringList{"b", "a"} << "PIR \u00B7 Aree: Box, Atrio";
    QTest::newRow("gone area skipped") << "" << QStringList{"gone", "a"} << "Aree: Atrio";
    QTest::newRow("only gone areas") << "PIR" << QStringList{"gone"} << "PIR";
    QTest::newRow("nothing") << "" << QStringList{} << "";
}

// Calls the static function directly, so no window, sign-in or backend is involved.
void AlarmPagesTest::zoneSubtitle()
{
    QFETCH(QString, type);
    QFETCH(QStringList, areaIds);
    QFETCH(QString, expected);
    const AlarmZone zone(AlarmZone::Fields{"z", "Zona", 1,
                                           type.isEmpty() ? std::nullopt : std::optional<QString>(type),
                                           std::nullopt, areaIds});
    // Atrio is first in this list while the first data row expects Box first: names follow the
    // zone's ids, not the list of areas.
    const QList<AlarmArea> areas{AlarmArea("a", "Atrio", 1), AlarmArea("b", "Box", 2)};
    QCOMPARE(AlarmControlPanelPage::zoneSubtitle(zone, areas), expected);
}

// Checks the input rules, the guard against double presses and the recovery from a refused write,
// in that order, on one page.
void AlarmPagesTest::areaDialog()
{
    Fixture fixture = makeFixture();
    AlarmControlPanelPage *page = openPanel(fixture, fixture.company.owner, true);
    page->findChild<QPushButton *>(QStringLiteral("addArea"))->click();
    auto *dialog = waitForDialog<AlarmAreaDialog>();
    QVERIFY(dialog);
    // The name is valid here, so in the loop below only the number can be what holds the dialog
    // back.
    dialog->nameField()->setText(QStringLiteral("Abitazione"));
    // Bad numbers, or a blank name, are refused without a word and without a write.
    for (const QString &bad : {QStringLiteral("0"), QStringLiteral("-2"), QStringLiteral("sette"), QString()}) {
        dialog->numberField()->setText(bad);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QCOMPARE(QApplication::activeModalWidget(), dialog);
    }
    // Now it is the other way round: blanks around a number are allowed, so only the blank name
    // can stop the save.
    dialog->numberField()->setText(QStringLiteral(" 7 "));
    dialog->nameField()->setText(QStringLiteral("   "));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QCOMPARE(QApplication::activeModalWidget(), dialog);
    QVERIFY(snack().isEmpty());
    // Looks at the stored areas as well, since a dialog that stays open does not prove that
    // nothing was written.
    QVERIFY(areas(fixture).isEmpty());
    // Two quick presses make one area.
    dialog->nameField()->setText(QStringLiteral(" Abitazione "));
    dialog->notesField()->setText(QStringLiteral("  "));
    // Called directly, one right after the other, with no event handling in between by the test,
    // so the second call comes while the first save is still under way.
    dialog->save();
    dialog->save();
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(page->areas().size(), 1, 10000);
    // The expected area has no notes and a name without blanks, although both fields were filled
    // with extra ones. The id is taken from the page because the backend chose it.
    QCOMPARE(areas(fixture), (QList<AlarmArea>{AlarmArea(page->areas().first().id(), "Abitazione", 7)}));
    // Hex is a number too; a refused write is said and the dialog keeps its input.
    page->findChild<QPushButton *>(QStringLiteral("addArea"))->click();
    dialog = waitForDialog<AlarmAreaDialog>();
    dialog->numberField()->setText(QStringLiteral("0x1F"));
    dialog->nameField()->setText(QStringLiteral("Garage"));
    // The dialog was opened as the owner and stays open while the app's client is signed in as a
    // technician without the right. The write is thus refused by the backend and not by the page.
    setCanEdit(fixture, false);
    m_backend->signIn(BackendClient::instance(), fixture.company.technician.user.email,
                      fixture.company.technician.user.password);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(snack().startsWith(QStringLiteral("Errore: ")), 10000);
    QCOMPARE(QApplication::activeModalWidget(), dialog);
    QCOMPARE(dialog->nameField()->text(), QStringLiteral("Garage"));
    // Signed in as the owner again, the same dialog saves what was typed before, so a failed try
    // must leave its button usable.
    m_backend->signIn(BackendClient::instance(), fixture.company.owner.user.email,
                      fixture.company.owner.user.password);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(page->areas().size(), 2, 10000);
    // 0x1F is 31, which also puts the area ahead of number 7.
    QCOMPARE(page->areas().first().areaNumber(), 31);
}

// Two fixtures in turn: a panel without areas, then one with two. The window is dropped between
// them so the second starts with a page of its own.
void AlarmPagesTest::zoneDialog()
{
    // Without areas: the hint, and a zone without links.
    Fixture bare = makeFixture();
    AlarmControlPanelPage *page = openPanel(bare, bare.company.owner, true);
    page->tabs()->setCurrentIndex(1);
    page->findChild<QPushButton *>(QStringLiteral("addZone"))->click();
    auto *dialog = waitForDialog<AlarmZoneDialog>();
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<Text *>(QStringLiteral("zoneNoAreas"))->text(),
             QStringLiteral("Crea prima almeno un’area."));
    QVERIFY(dialog->areaBoxes().isEmpty());
    dialog->numberField()->setText(QStringLiteral("4"));
    dialog->nameField()->setText(QStringLiteral("Porta"));
    dialog->typeField()->setText(QStringLiteral("Tapparella"));
    // Two saves in a row must leave one zone, as with areas; the count is taken from the stored
    // rows too.
    dialog->save();
    dialog->save();
    QTRY_COMPARE_WITH_TIMEOUT(page->zones().size(), 1, 10000);
    QCOMPARE(zones(bare).size(), 1);
    QCOMPARE(page->zones().first().zoneType(), std::optional<QString>(QStringLiteral("Tapparella")));
    QVERIFY(page->zones().first().areaIds().isEmpty());
    m_window.reset();

    // With areas: one box per area in list order; the ticked ones are linked.
    Fixture fixture = makeFixture({{1, QStringLiteral("Casa")}, {2, QStringLiteral("Box")}});
    page = openPanel(fixture, fixture.company.owner, true);
    page->addZone();
    dialog = waitForDialog<AlarmZoneDialog>();
    QCOMPARE(dialog->areaBoxes().size(), 2);
    QCOMPARE(dialog->areaBoxes().at(0)->text(), QStringLiteral("2 \u00B7 Box"));
    // Box 0 is area 2 and box 1 is area 1. The ticks run 1, 2, then 1 off and on again, and the
    // expected links are 2, 1. Keeping area 1 at the place of its first tick would give 1, 2.
    dialog->areaBoxes().at(1)->setChecked(true);
    dialog->areaBoxes().at(0)->setChecked(true);
    dialog->areaBoxes().at(1)->setChecked(false);
    dialog->areaBoxes().at(1)->setChecked(true);
    dialog->numberField()->setText(QStringLiteral("8"));
    dialog->nameField()->setText(QStringLiteral("Finestra"));
    dialog->notesField()->setPlainText(QStringLiteral("  "));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(page->zones().size(), 1, 10000);
    QCOMPARE(page->zones().first().areaIds(), (QStringList{fixture.areas[2], fixture.areas[1]}));
    // The notes were blanks only and must come back as none.
    QVERIFY(!page->zones().first().notes());
}

// Works as a technician whose right is granted for the first part and withdrawn later, so that one
// open page meets both an accepted and a refused delete.
void AlarmPagesTest::deleteAndRetry()
{
    Fixture fixture = makeFixture({{1, QStringLiteral("Casa")}, {2, QStringLiteral("Box")}});
    addZone(fixture, 5, QStringLiteral("Porta"), QString(), QString(), {fixture.areas[1], fixture.areas[2]});
    setCanEdit(fixture, true);
    AlarmControlPanelPage *page = openPanel(fixture, fixture.company.technician, true);
    // Deleting an area asks, keeps the zone and reloads.
    page->deleteArea(page->areas().last());
    // The list runs from the highest number down, so the last area is number 1, Casa, and area 2
    // is the link that must remain on the zone.
    auto *question = waitForDialog<QDialog>();
    QVERIFY(question);
    QCOMPARE(question->objectName(), QStringLiteral("deleteAreaDialog"));
    question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(page->areas().size(), 1, 10000);
    QCOMPARE(page->zones().size(), 1);
    QCOMPARE(page->zones().first().areaIds(), QStringList{fixture.areas[2]});
    // While a delete runs, a second press asks nothing and deletes nothing.
    m_gateway->holdUntilReleased("DELETE", "/rest/v1/alarm_zones");
    page->deleteZone(page->zones().first());
    question = waitForDialog<QDialog>();
    question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    // Waiting for the held request proves that the first delete has been sent and is still open
    // when the second press comes. The question must be gone too, or the check after that press
    // would find the old dialog.
    QTRY_COMPARE_WITH_TIMEOUT(m_gateway->heldCount(), 1, 10000);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    page->deleteZone(page->zones().first());
    QVERIFY(!QApplication::activeModalWidget());
    // Lets the held delete through; the page drops the zone only once it has gone through.
    m_gateway->release();
    QTRY_COMPARE_WITH_TIMEOUT(page->zones().size(), 0, 10000);
    addZone(fixture, 5, QStringLiteral("Porta"), QString(), QString(), {fixture.areas[2]});
    // The zone was added behind the page's back, so the page has to load again before it can offer
    // it for deletion.
    awaitTask(page->load());
    QCOMPARE(page->zones().size(), 1);
    // A refused delete is said, and the lists stay.
    setCanEdit(fixture, false);
    page->deleteZone(page->zones().first());
    // The page was opened with the edit flag and still asks its question; the refusal arrives only
    // from the backend after confirming.
    question = waitForDialog<QDialog>();
    question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(snack().startsWith(QStringLiteral("Errore: ")), 10000);
    QCOMPARE(zones(fixture).size(), 1);
    QCOMPARE(page->zones().size(), 1);
    // A failed read shows only the retry button; pressing it reads again.
    m_gateway->failZones = true;
    page->load();
    // load() was started without waiting for it, so the test polls until the error is set.
    QTRY_VERIFY_WITH_TIMEOUT(page->error().has_value(), 10000);
    auto *retry = page->findChild<QPushButton *>(QStringLiteral("alarmRetry"));
    QVERIFY(retry);
    QVERIFY(retry->text().startsWith(QStringLiteral("Errore: ")));
    QVERIFY(retry->text().endsWith(QStringLiteral(" \u00B7 Riprova")));
    QVERIFY(retry->isVisible());
    // The tabs with the old lists must not be left showing beside the error.
    QVERIFY(!page->tabs()->isVisible());
    m_gateway->failZones = false;
    retry->click();
    // Both conditions are needed: the error may be cleared as soon as the new read starts, before
    // the zones are there.
    QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && !page->error(), 10000);
    QCOMPARE(page->zones().size(), 1);
}

// The rows before the bad one are valid in each file, so a page that wrote while checking would
// leave zones behind. "Riga 3" counts data rows without the header. "+4" reads as 4 and therefore
// repeats the number of the row above it.
void AlarmPagesTest::importChecksBeforeWriting_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    QTest::newRow("third row bad") << QByteArray("Zona;Descrizione\n1;Porta\n2;Finestra\n0;Retro\n")
                                   << "Errore importazione: Riga 3: numero o descrizione non validi";
    QTest::newRow("third row without description")
        << QByteArray("Zona;Descrizione\n1;Porta\n2;Finestra\n3;\n")
        << "Errore importazione: Riga 3: numero o descrizione non validi";
    QTest::newRow("repeated new number") << QByteArray("Zona;Descrizione\n4;Porta\n+4;Finestra\n")
                                         << "Errore importazione: Riga 2: numero zona ripetuto";
}

// First the file as it stands must be refused as a whole, then the same page must accept it with
// the bad row unticked.
void AlarmPagesTest::importChecksBeforeWriting()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    Fixture fixture = makeFixture();
    AlarmZoneImportPage *page = openImport(fixture);
    pickFile(page, file);
    // Only the file types offered are checked here; the choice itself comes from the queued
    // answer.
    QCOMPARE(m_files->calls.first().extensions, (QStringList{"csv", "txt"}));
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    // After the refusal the page has to stay open with its button enabled, as the second half of
    // the test saves from it again.
    QTRY_COMPARE_WITH_TIMEOUT(snack(), message, 10000);
    QVERIFY(zones(fixture).isEmpty());
    QCOMPARE(m_navigator->currentPage(), page);
    QVERIFY(page->saveButton()->isEnabled());
    // With the bad row left out, the others are written.
    const int last = page->rows().size() - 1;
    // The bad row is the last in each file, so "last" is both its index and the number of rows
    // that remain: 3 rows give index 2 and 2 zones, 2 rows give index 1 and 1 zone.
    page->findChildren<QCheckBox *>(QStringLiteral("rowInclude")).at(last)->setChecked(false);
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_result->has_value(), 10000);
    QCOMPARE(m_result->value(), QVariant(true));
    QCOMPARE(zones(fixture).size(), last);
}

// Updates two existing zones from a file that gives them new names, with type and notes taken out
// of the mapping and no column for areas. Stored values must survive wherever neither the file nor
// the user supplies one.
void AlarmPagesTest::updateKeepsWhatTheFileDoesNotMap()
{
    Fixture fixture = makeFixture({{1, QStringLiteral("Casa")}, {2, QStringLiteral("Box")}});
    addZone(fixture, 5, QStringLiteral("Porta"), QStringLiteral("PIR"), QStringLiteral("vecchia"), {fixture.areas[1]});
    addZone(fixture, 6, QStringLiteral("Retro"), QStringLiteral("PIR"), QStringLiteral("nota"), {fixture.areas[1]});
    AlarmZoneImportPage *page = openImport(fixture);
    pickFile(page, "Zona;Descrizione;Tipo;Note\n5;Porta nuova;;\n6;Retro nuovo;;\n");
    // The headers are matched on their own when the file is picked, so type starts out mapped and
    // has to be unmapped by hand.
    QCOMPARE(page->column(Target::Type), std::optional<QString>(QStringLiteral("Tipo")));
    QVERIFY(!page->column(Target::Areas));
    // Type and notes left unmapped; zone 6's chips are changed by hand.
    QComboBox *type = page->chooser(Target::Type);
    // Entry 0 means no column. Setting the index from code does not emit activated(), which Qt
    // sends only for a user's choice, so the test emits it itself.
    type->setCurrentIndex(0);
    emit type->activated(0);
    QComboBox *notes = page->chooser(Target::Notes);
    notes->setCurrentIndex(0);
    emit notes->activated(0);
    const QList<QPushButton *> chips = page->findChildren<QPushButton *>(QStringLiteral("areaChip"));
    QCOMPARE(chips.size(), 4); // two areas on each of two rows, in the list's order
    QCOMPARE(chips.at(0)->text(), QStringLiteral("2 \u00B7 Box"));
    // Chips 0 and 1 belong to zone 5, chips 2 and 3 to zone 6, so this ticks Box for zone 6.
    chips.at(2)->click();
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_result->has_value(), 10000);
    const QList<AlarmZone> saved = zones(fixture);
    QCOMPARE(saved.size(), 2);
    QCOMPARE(saved.at(0).name(), QStringLiteral("Retro nuovo"));
    // Zone 6 was linked to area 1. The chip set by hand replaces that link instead of adding to
    // it, while zone 5, whose chips were not touched, keeps area 1 as checked at the end.
    QCOMPARE(saved.at(0).areaIds(), QStringList{fixture.areas[2]});
    QCOMPARE(saved.at(1).name(), QStringLiteral("Porta nuova"));
    QCOMPARE(saved.at(1).zoneType(), std::optional<QString>(QStringLiteral("PIR")));
    QCOMPARE(saved.at(1).notes(), std::optional<QString>(QStringLiteral("vecchia")));
    QCOMPARE(saved.at(1).areaIds(), QStringList{fixture.areas[1]});
}

// With the switch off, a row whose number already exists is passed over without an error, and the
// new row is still written.
void AlarmPagesTest::updateExistingOff()
{
    Fixture fixture = makeFixture();
    addZone(fixture, 5, QStringLiteral("Porta"), QString(), QString(), {});
    AlarmZoneImportPage *page = openImport(fixture);
    pickFile(page, "Zona;Descrizione\n5;Porta nuova\n6;Finestra\n");
    page->updateSwitch()->setChecked(false);
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_result->has_value(), 10000);
    QCOMPARE(m_result->value(), QVariant(true));
    const QList<AlarmZone> saved = zones(fixture);
    QCOMPARE(saved.size(), 2);
    // Zone 5 is second because 6 sorts first; it must keep its old name.
    QCOMPARE(saved.at(1).name(), QStringLiteral("Porta"));
    QCOMPARE(saved.at(0).name(), QStringLiteral("Finestra"));
}

// Reads area names from a file, creates the unknown ones and checks that doing it twice makes
// nothing twice.
void AlarmPagesTest::missingAreas()
{
    Fixture fixture = makeFixture({{1, QStringLiteral("Casa")}, {3, QStringLiteral("Piano 1")}});
    AlarmZoneImportPage *page = openImport(fixture);
    // An empty file changes nothing.
    pickFile(page, " \n\n");
    QCOMPARE(snack(), QStringLiteral("File vuoto o non riconosciuto."));
    QVERIFY(page->headers().isEmpty());
    // Takes away the message about the empty file, as snack() would go on returning it.
    m_messages->removeAll();
    // One cell can name several areas, here parted by a slash, a plus, an ampersand or a comma.
    pickFile(page, "Zona;Descrizione;Partizione\n1;Porta;Box / garage\n2;Retro;Cantina + Garage & 01\n"
                   "3;Sala;piano 1, 1a2\n");
    QCOMPARE(page->column(Target::Areas), std::optional<QString>(QStringLiteral("Partizione")));
    // "01" is read as number 1 and finds Casa; Cantina and Garage in the same cell find nothing
    // yet.
    QCOMPARE(page->rows().at(1).areaIds, QStringList{fixture.areas[1]});
    // "piano 1" spells area 1 before any name; "1a2" spells 12, which does not exist.
    QCOMPARE(page->rows().at(2).areaIds, QStringList{fixture.areas[1]});
    // Garage occurs in two spellings and is listed once, in the spelling met first. The tokens are
    // sorted and not in file order, which decides the numbers they get below.
    QCOMPARE(page->unresolvedAreaTokens(), (QStringList{"1a2", "Box", "Cantina", "garage"}));
    QCOMPARE(page->findChild<Text *>(QStringLiteral("missingAreasTitle"))->text(),
             QStringLiteral("4 area/e del file non esistono ancora"));
    page->findChild<QPushButton *>(QStringLiteral("createAreas"))->click();
    auto *question = waitForDialog<QDialog>();
    QVERIFY(question);
    QCOMPARE(question->objectName(), QStringLiteral("createAreasDialog"));
    question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    // The message asks for the import to be opened again, as that is how the new areas get linked
    // to rows.
    QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Aree create. Riapri l’importazione per associare le nuove aree."),
                              10000);
    QStringList made;
    for (const AlarmArea &area : areas(fixture))
        made.append(QString::number(area.areaNumber()) + u' ' + area.name());
    // New numbers go on from the highest in use, 3, so the sorted tokens get 4, 5, 6 and 7; the
    // free number 2 is not filled. The list reads from 7 down because areas come highest first.
    QCOMPARE(made, (QStringList{"7 garage", "6 Cantina", "5 Box", "4 1a2", "3 Piano 1", "1 Casa"}));
    // Done once: the card is gone and a second creation finds nothing to make.
    QTRY_VERIFY(!page->findChild<QPushButton *>(QStringLiteral("createAreas")));
    m_messages->removeAll();
    // Called directly because the button that would start it has been removed.
    awaitTask(page->createMissingAreas());
    QCOMPARE(snack(), QStringLiteral("Non ci sono aree mancanti."));
    QCOMPARE(areas(fixture).size(), 6);
}

// Edits a row in all three ways, text, chip and tick, and then maps another column, after which
// the row must read as if freshly taken from the file.
void AlarmPagesTest::mappingChangeDiscardsEdits()
{
    Fixture fixture = makeFixture({{1, QStringLiteral("Casa")}});
    AlarmZoneImportPage *page = openImport(fixture);
    pickFile(page, "Nr;Nome;Area\n1;Porta;Casa\n");
    page->findChild<QLineEdit *>(QStringLiteral("rowDescription"))->setText(QStringLiteral("Cambiata"));
    // Casa was ticked from the file, so this click takes it off; the area must be back after the
    // mapping change.
    page->findChild<QPushButton *>(QStringLiteral("areaChip"))->click();
    page->findChild<QCheckBox *>(QStringLiteral("rowInclude"))->setChecked(false);
    QCOMPARE(page->rows().first().description, QStringLiteral("Cambiata"));
    QComboBox *notes = page->chooser(Target::Notes);
    // Entry 0 is no column and the headers follow, so 2 is "Nome". That column already feeds the
    // description, and it may serve both targets at once.
    notes->setCurrentIndex(2);
    emit notes->activated(2);
    QCOMPARE(page->column(Target::Notes), std::optional<QString>(QStringLiteral("Nome")));
    // A copy, so the checks below do not depend on the page keeping its rows in place.
    const AlarmZoneImportPage::Row row = page->rows().first();
    QCOMPARE(row.description, QStringLiteral("Porta"));
    QCOMPARE(row.notes, QStringLiteral("Porta"));
    QCOMPARE(row.areaIds, QStringList{fixture.areas[1]});
    QVERIFY(row.include);
    // The visible field has to be reset too, not only the row behind it.
    QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("rowDescription"))->text(), QStringLiteral("Porta"));
    // Without the number column nothing is written.
    QComboBox *number = page->chooser(Target::Number);
    number->setCurrentIndex(0);
    emit number->activated(0);
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    QCOMPARE(snack(), QStringLiteral("Associa Numero zona e Descrizione."));
    QVERIFY(zones(fixture).isEmpty());
}

// Exports zones with awkward texts and imports the bytes into another company's panel, so writer
// and reader are tested against each other.
void AlarmPagesTest::exportAndImportBack()
{
    Fixture source = makeFixture({{1, QStringLiteral("Piano 1")}, {2, QStringLiteral("Garage")}});
    // Quotes and a line break in this zone, and the semicolon in the next, are characters that
    // would break the file if they were not escaped.
    addZone(source, 12, QStringLiteral("Finestra \"bagno\""), QString(), QStringLiteral("riga uno\nriga due"),
            {source.areas[1], source.areas[2]});
    addZone(source, 3, QStringLiteral("Porta; retro"), QStringLiteral("PIR"), QString(), {source.areas[2]});
    AlarmZoneImportPage *page = openImport(source);
    // The save path is queued first, because exportCsv() asks for it while it runs.
    m_files->saveAnswers.append(m_dir->filePath(QStringLiteral("out.csv")));
    awaitTask(page->exportCsv());
    QCOMPARE(snack(), QStringLiteral("Esportazione CSV completata."));
    QCOMPARE(m_files->calls.last().title, QStringLiteral("Esporta zone"));
    QCOMPARE(m_files->calls.last().suggestedName, QStringLiteral("Centrale_zone.csv"));
    const QByteArray bytes = m_files->saved.first().bytes;
    // The page must save exactly what the service builds from the stored data, with nothing added
    // or changed on the way.
    QCOMPARE(bytes, AlarmZoneImportService::exportCsv(zones(source), areas(source)));
    m_window.reset();

    // Into a panel with the same area names under other numbers: zones and links come back.
    Fixture target = makeFixture({{7, QStringLiteral("Garage")}, {12, QStringLiteral("Piano 1")}});
    page = openImport(target);
    pickFile(page, bytes);
    QCOMPARE(page->column(Target::Areas), std::optional<QString>(QStringLiteral("Aree")));
    // The target has areas 7 and 12 where the source has 1 and 2, so none of the source's numbers
    // exists here and the links can only be found by name.
    QVERIFY(page->unresolvedAreaTokens().isEmpty());
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_result->has_value(), 10000);
    const QList<AlarmZone> restored = zones(target);
    QCOMPARE(restored.size(), 2);
    QCOMPARE(restored.at(0).zoneNumber(), 12);
    QCOMPARE(restored.at(0).name(), QStringLiteral("Finestra \"bagno\""));
    // The line break inside the notes comes back as a space, so this one field is not restored
    // exactly.
    QCOMPARE(restored.at(0).notes(), std::optional<QString>(QStringLiteral("riga uno riga due")));
    // The source linked Piano 1 before Garage; the same order under the target's numbers is 12, 7.
    QCOMPARE(restored.at(0).areaIds(), (QStringList{target.areas[12], target.areas[7]}));
    QCOMPARE(restored.at(1).name(), QStringLiteral("Porta; retro"));
    QCOMPARE(restored.at(1).zoneType(), std::optional<QString>(QStringLiteral("PIR")));
    QCOMPARE(restored.at(1).areaIds(), QStringList{target.areas[7]});
}

MORVANE_TEST_MAIN(AlarmPagesTest)
#include "alarm_pages_test.moc"
