/*
 * Runs Qt tests against a TestBackend to check when a company member carries the technician flag
 * and is offered for an intervention. One backend serves the whole run, while each test or data
 * row creates its own company, so rows don't disturb one another. The first test goes through the
 * client services and ends in the dialog's combo box, fed from a loaded page. The second changes
 * roles by SQL, saves manual choices through the permission service and reads the flag straight
 * from the database.
 */
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/role_permissions.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "models/company/company_member.h"
#include "models/company/received_invitation.h"
#include "pages/interventions/intervention_dialog.h"
#include "pages/interventions/interventions_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/company/company_invitation_service.h"
#include "services/permissions/member_permission_service.h"
#include "theme/morvane_theme.h"
#include "widgets/section/member_feature_gate.h"

#include <QComboBox>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// The members a client reads that the interventions page offers: active and flagged.
QStringList assignableIds(BackendClient &client, const QString &companyId)
{
    // Reads with the session of the client passed in, so the same company can be checked as the
    // owner sees it and as the member sees it.
    MemberPermissionService service(client);
    QStringList ids;
    for (const CompanyMember &member : awaitTask(service.getCompanyMembers(companyId)))
        if (member.active() && member.isTechnician())
            ids.append(member.userId());
    return ids;
}

// Collects the visible labels in box order, both to check a name and to show the box's content
// when a check fails.
QStringList comboTexts(const QComboBox *box)
{
    QStringList texts;
    for (int index = 0; index < box->count(); ++index)
        texts.append(box->itemText(index));
    return texts;
}

} // namespace

// Who can be assigned to an intervention: a member invited as a technician from the moment he
// joins, through the owner's approval of his device, on the owner's interventions page; and how
// the role and an administrator's own choice decide the flag afterwards.
class TechnicianAssignableTest final : public QObject
{
    Q_OBJECT

public:
    // Qt picks its platform plugin while the application object is being constructed, so the
    // variable has to be set before that; offscreen lets the widgets run without a display.
    static void initMain() { qputenv("QT_QPA_PLATFORM", "offscreen"); }

private slots:
    void initTestCase();
    // QtTest calls this after each test function and after each data row, also when a check has
    // failed.
    void cleanup();

    void invitedTechnicianIsAssignable();
    void roleDecidesUnlessSetByHand_data();
    void roleDecidesUnlessSetByHand();

private:
    bool flagged(const TestCompany &company, const QString &userId);
    void setRole(const TestCompany &company, const QString &userId, const QString &role);

    // Created once in initTestCase and shared by the tests, which stay apart by creating their own
    // companies and users.
    std::unique_ptr<TestBackend> m_backend;
    // Platform is handed this object's address, so it is a member and lives as long as the test
    // object rather than one function.
    FakePreferences m_preferences;
    // Declared last and therefore destroyed first, before the preferences and the backend.
    std::unique_ptr<QWidget> m_window;
};

void TechnicianAssignableTest::initTestCase()
{
    m_backend = std::make_unique<TestBackend>();
    // The shared client takes its address and key from the backend, so the backend must exist
    // first; the page test later signs in through BackendClient::instance().
    awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
    Platform::setPreferences(&m_preferences);
}

void TechnicianAssignableTest::cleanup()
{
    // Deletes the window with its child widgets; for rows that never built one, resetting an empty
    // pointer does nothing.
    m_window.reset();
}

// Asks the database directly, bypassing the client services. The boolean is cast to text and
// compared with "true", so "false" gives false. The membership row must already exist, since the
// first result row is read.
bool TechnicianAssignableTest::flagged(const TestCompany &company, const QString &userId)
{
    return m_backend
        ->sql(QStringLiteral("select is_technician::text as v from public.company_members"
                             " where company_id = $1::uuid and user_id = $2::uuid"),
              {company.id, userId})
        .first()
        .value(QLatin1String("v"))
        .toString()
        == QLatin1String("true");
}

// Writes the role column alone. The statement never names is_technician, so a flag that differs
// afterwards was changed by the database itself.
void TechnicianAssignableTest::setRole(const TestCompany &company, const QString &userId, const QString &role)
{
    m_backend->sql(QStringLiteral("update public.company_members set role = $3 where company_id = $1::uuid"
                                  " and user_id = $2::uuid"),
                   {company.id, userId, role});
}

void TechnicianAssignableTest::invitedTechnicianIsAssignable()
{
    const TestCompany company = m_backend->createCompany();
    const TestUser invited = m_backend->createUser(TestBackend::uniqueEmail(QStringLiteral("tecnico")));

    // Invite → accept: the invitee's own account, signed in before his device is known.
    CompanyInvitationService owners(*company.owner.client);
    awaitTask(owners.inviteUser(company.id, invited.email, QStringLiteral("Ada"), QStringLiteral("Neri"),
                                rolePermission(company.id, QStringLiteral("technician"),
                                               QStringLiteral("pending-invitation")),
                                QStringLiteral("technician")));
    std::unique_ptr<BackendClient> client = m_backend->newClient();
    // No device is registered at sign-in, so the checks up to the approval cover a member who has
    // joined but whose device is still unknown.
    m_backend->signIn(*client, invited.email, invited.password, TestDevice::None);
    CompanyInvitationService own(*client);
    const QList<ReceivedInvitation> received = awaitTask(own.getReceivedInvitations());
    // Stops the test here if the list is empty, before first() is called on it.
    QCOMPARE(received.size(), 1);
    awaitTask(own.acceptInvitation(received.first().id()));
    // The owner must already see him flagged at this point, before a device is registered: joining
    // alone has to be enough.
    QVERIFY(assignableIds(*company.owner.client, company.id).contains(invited.id));

    // Approve: his device, approved by the owner's session; he then reads himself as assignable.
    m_backend->registerSessionDevices(*client, invited.password);
    QVERIFY(assignableIds(*client, company.id).contains(invited.id));

    // The owner's interventions page offers him in "Tecnico assegnato".
    m_backend->signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
    m_window = std::make_unique<QWidget>();
    MorvaneTheme::light().applyToApplication();
    auto *layout = new QVBoxLayout(m_window.get());
    // Created without a parent; adding it to the window's layout makes the window its owner.
    auto *navigator = new Navigator;
    layout->addWidget(navigator);
    new MessageHost(m_window.get());
    m_window->resize(1100, 800);
    m_window->show();
    // The cast gives null if the registry returns nothing or another type of page, which the next
    // check catches.
    auto *page = qobject_cast<InterventionsPage *>(SectionRegistry::instance().create(
        QStringLiteral("interventions"), Company(company.id, company.name, QStringLiteral("owner")), {}));
    QVERIFY(page);
    navigator->setFirstPage(page);
    // Loading runs through the event loop, so this polls for up to 15 seconds. The technicians are
    // read from the page only once loading has ended and the gate shows the body; read earlier,
    // the list could still be incomplete.
    QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->gate()->isBodyShown(), 15000);
    InterventionDialog::Inputs inputs;
    inputs.technicians = page->technicians();
    inputs.isAdministrator = true;
    // Lives on the stack with the window as parent. It is destroyed when the function returns,
    // before cleanup deletes the window, so it is not deleted twice.
    InterventionDialog dialog(std::move(inputs), m_window.get());
    auto *technician = dialog.findChild<QComboBox *>(QStringLiteral("technician"));
    QVERIFY(technician);
    // findData returns -1 when the id is absent. Requiring more than 0 also rules out index 0, so
    // he must be listed after at least one other entry.
    QVERIFY2(technician->findData(invited.id) > 0, qPrintable(comboTexts(technician).join(QLatin1String(", "))));
    // The label joins the first and last name given in the invitation, "Ada" and "Neri".
    QVERIFY(comboTexts(technician).contains(QStringLiteral("Ada Neri")));
}

void TechnicianAssignableTest::roleDecidesUnlessSetByHand_data()
{
    // Each case starts from the company's technician (flagged by his role) and its office member
    // (not flagged); `byHand` is what an administrator saved first ("" for nothing), `roles`
    // the roles given one after the other.
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("byHand");
    QTest::addColumn<QStringList>("roles");
    QTest::addColumn<bool>("expected");
    QTest::newRow("technician as joined") << "technician" << "" << QStringList() << true;
    QTest::newRow("technician made office") << "technician" << "" << QStringList{"office"} << false;
    QTest::newRow("office made technician") << "office" << "" << QStringList{"technician"} << true;
    QTest::newRow("and back again") << "technician" << "" << QStringList{"office", "technician"} << true;
    QTest::newRow("made manager: not the technicians' role")
        << "technician" << "" << QStringList{"technical_manager"} << false;
    // The same two role changes as in "and back again" end in true there; here the saved "false"
    // must outlast them.
    QTest::newRow("unflagged by hand, role away and back")
        << "technician" << "false" << QStringList{"office", "technician"} << false;
    QTest::newRow("flagged by hand, role changes") << "office" << "true" << QStringList{"viewer"} << true;
    // A new membership starts again from its role, whatever was chosen for the old one.
    QTest::newRow("flagged by hand, removed, rejoins as office")
        << "technician" << "true" << QStringList{"rejoin:office"} << false;
}

void TechnicianAssignableTest::roleDecidesUnlessSetByHand()
{
    QFETCH(QString, who);
    QFETCH(QString, byHand);
    QFETCH(QStringList, roles);
    QFETCH(bool, expected);
    const TestCompany company = m_backend->createCompany();
    // The default subject is the technician that createCompany supplies; only "office" replaces
    // him with a new user.
    QString userId = company.technician.user.id;
    if (who == QLatin1String("office")) {
        userId = m_backend->createUser().id;
        // The insert leaves out is_technician, so the starting flag is whatever the database gives
        // an office member.
        m_backend->sql(QStringLiteral("insert into public.company_members (company_id, user_id, role)"
                                      " values ($1::uuid, $2::uuid, 'office')"),
                       {company.id, userId});
        // Confirms the starting point, so that a true result for "office made technician" can come
        // only from the later change.
        QVERIFY(!flagged(company, userId));
    }
    if (!byHand.isEmpty()) {
        MemberPermissionService service(*company.owner.client);
        // Saved through the owner's session before the role changes, because the rows test whether
        // the choice survives them.
        awaitTask(service.updateMemberTechnicianFlag(company.id, userId, byHand == QLatin1String("true")));
    }
    // Applies the roles in list order; an empty list leaves the member as he joined.
    for (const QString &role : roles) {
        if (role.startsWith(QLatin1String("rejoin:"))) {
            // What removal and an accepted invitation write.
            m_backend->sql(QStringLiteral("update public.company_members set active = false"
                                          " where company_id = $1::uuid and user_id = $2::uuid"),
                           {company.id, userId});
            // The same row is reactivated with its new role. Merging both updates would keep
            // active true throughout, and the row would never pass through the removed state. For
            // "rejoin:office", mid(7) drops the seven-character prefix and leaves "office"; the
            // flag saved earlier as true must then read false.
            m_backend->sql(QStringLiteral("update public.company_members set role = $3, active = true"
                                          " where company_id = $1::uuid and user_id = $2::uuid"),
                           {company.id, userId, role.mid(7)});
        } else {
            setRole(company, userId, role);
        }
    }
    QCOMPARE(flagged(company, userId), expected);
}

// The Q_OBJECT class is defined in a .cpp file, so the moc output has to be included after it.
MORVANE_TEST_MAIN(TechnicianAssignableTest)
#include "technician_assignable_test.moc"
