/*
 * Drives an invited technician's route against a test backend: the owner's client sends the
 * invitation, its link is read from the backend's outbox and delivered through a fake link source,
 * and the real root view answers with pages and dialogs. The backend is created once and published
 * through environment variables, while the platform fakes are registered before each test and
 * withdrawn after it. A second, data-driven test checks which URLs AuthService takes for an
 * invitation. Results are read from the visible widgets, the current session context and the
 * backend's tables.
 */
#include "support/await.h"
#include "support/fake_app_links.h"
#include "support/fake_preferences.h"
#include "support/fake_secure_storage.h"
#include "support/role_permissions.h"
#include "support/test_backend.h"
#include "support/wait_times.h"

#include "backend_client/backend_client.h"
#include "main/morvane_app.h"
#include "main/morvane_root_view.h"
#include "models/permissions/member_permission.h"
#include "pages/signin/login_page.h"
#include "pages/signin/registration_page.h"
#include "pages/team/received_invitations_dialog.h"
#include "platform/app_links.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/navigator.h"
#include "services/company/company_invitation_service.h"
#include "services/session/auth_service.h"
#include "services/session/session_context.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

namespace {} // namespace

// The invited technician's way in: the invitation's link leads to an account of its own (no
// company), the first sign-in asks about the invitation with "Accetta" as the default answer,
// and the device then waits for the owner's decision.
class InvitedMemberPathTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void invitationLinks_data();
    void invitationLinks();
    void linkSignUpAcceptWithEnter_thenALinkWhileSignedIn();

private:
    // Invites `email` into the company as a technician and gives back the link the e-mail carries.
    QUrl invite(const TestCompany &company, const QString &email);
    ReceivedInvitationsDialog *invitationsDialog() const;
    SessionContext *session() const { return SessionContext::current(); }

    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<FakePreferences> m_preferences;
    std::unique_ptr<FakeSecureStorage> m_secureStorage;
    // A plain member, so unlike the other two fakes it is not renewed between tests; cleanup()
    // only takes it out of the platform.
    FakeAppLinks m_links;
    // Empty outside the sign-up test, which is why invitationsDialog() checks it before searching.
    std::unique_ptr<MorvaneRootView> m_root;
};

void InvitedMemberPathTest::initTestCase()
{
    // The backend comes first because its URL and key fill the two variables below. They are set
    // before a root view exists, and the test hands the view no address or key itself.
    m_backend = std::make_unique<TestBackend>();
    qputenv("MORVANE_CLOUD_URL", m_backend->url().toString().toUtf8());
    qputenv("MORVANE_CLOUD_PUBLISHABLE_KEY", m_backend->anonKey().toUtf8());
}

void InvitedMemberPathTest::init()
{
    // QtTest runs this before each test function and each data row, so preferences and stored
    // secrets written by one run are gone in the next.
    m_preferences = std::make_unique<FakePreferences>();
    m_secureStorage = std::make_unique<FakeSecureStorage>();
    // Platform gets raw pointers and the fixture stays the owner, so a fake has to outlive its
    // registration.
    Platform::setPreferences(m_preferences.get());
    Platform::setSecureStorage(m_secureStorage.get());
    Platform::setAppLinks(&m_links);
}

void InvitedMemberPathTest::cleanup()
{
    // The view goes first, while the fakes it may still use during its destruction are registered;
    // the pointers are cleared after that.
    m_root.reset();
    Platform::setAppLinks(nullptr);
    Platform::setSecureStorage(nullptr);
    Platform::setPreferences(nullptr);
}

// Follows what the e-mail really carries: the link is read back from the outbox, not put together
// here.
QUrl InvitedMemberPathTest::invite(const TestCompany &company, const QString &email)
{
    CompanyInvitationService service(*company.owner.client);
    awaitTask(service.inviteUser(company.id, email, QStringLiteral("Ada"), QStringLiteral("Neri"),
                                 rolePermission(company.id, QStringLiteral("technician"),
                                                                   QStringLiteral("pending-invitation")),
                                 QStringLiteral("technician")));
    // Newest first with a limit of one, because the sign-up test invites the same address into two
    // companies and the second call must get the second link.
    const QList<QJsonObject> rows = m_backend->sql(
        QStringLiteral("select link from local.outbox where to_email = $1 and kind = 'invite' order by id desc limit 1"),
        {email});
    // With the limit the size is 0 or 1, so this catches an empty outbox. It throws because
    // QVERIFY's plain return does not fit a function with a result.
    if (rows.size() != 1)
        throw std::runtime_error("no invitation e-mail in the outbox");
    return QUrl(rows.first().value(QLatin1String("link")).toString());
}

ReceivedInvitationsDialog *InvitedMemberPathTest::invitationsDialog() const
{
    // Null covers three cases: no root view, no such dialog among its children, and a dialog that
    // exists but is hidden. The polling checks can take a non-null result as a dialog on screen.
    auto *dialog = m_root ? m_root->findChild<ReceivedInvitationsDialog *>() : nullptr;
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

void InvitedMemberPathTest::invitationLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("invitation"); // empty: not an invitation link
    const QString id = QStringLiteral("3f0c1d2e-4b5a-4c6d-8e7f-9a0b1c2d3e4f");
    QTest::newRow("invitation link") << QStringLiteral("morvane://auth/invite?invitation_id=") + id << id;
    // Scheme and host are case-insensitive in a URL; the path stays in lower case in this row.
    QTest::newRow("upper-case scheme and host") << QStringLiteral("MORVANE://AUTH/invite?invitation_id=") + id << id;
    // Decoded, the value reads "1 or 1=1": an identifier that is present but malformed counts as
    // none.
    QTest::newRow("not a UUID") << "morvane://auth/invite?invitation_id=1%20or%201=1" << "";
    QTest::newRow("no identifier") << "morvane://auth/invite" << "";
    // Same scheme and host with another path, so those two alone must not make a link an
    // invitation.
    QTest::newRow("recovery link") << "morvane://auth/recovery?token_hash=ab12&type=recovery" << "";
    // Path and identifier are good here; only the scheme and the host can make it fail.
    QTest::newRow("web address") << QStringLiteral("https://example.com/auth/invite?invitation_id=") + id << "";
}

void InvitedMemberPathTest::invitationLinks()
{
    QFETCH(QString, link);
    QFETCH(QString, invitation);
    // value_or() turns "no invitation" into the empty text that the data rows use for it.
    QCOMPARE(AuthService::invitationId(QUrl(link)).value_or(QString()), invitation);
}

void InvitedMemberPathTest::linkSignUpAcceptWithEnter_thenALinkWhileSignedIn()
{
    const TestCompany company = m_backend->createCompany();
    // A fresh address keeps the outbox query apart from mail sent to accounts of other runs.
    const QString email = TestBackend::uniqueEmail(QStringLiteral("tecnico"));
    const QUrl link = invite(company, email);

    m_root = std::make_unique<MorvaneRootView>();
    m_root->resize(1100, 760);
    m_root->show();
    awaitTask(m_root->start());
    // The app object is read only once start() has finished, and checked before the navigator is
    // taken from it.
    MorvaneApp *app = m_root->app();
    QVERIFY(app);
    Navigator *navigator = app->navigator();

    // Signed out, the link leads to an account of its own, not to "Crea account azienda".
    m_links.deliver(link);
    RegistrationPage *page = nullptr;
    // The cast gives null for another kind of page, so the wait goes on until the registration
    // page is the current one, and `page` is then already set.
    QTRY_VERIFY((page = qobject_cast<RegistrationPage *>(navigator->currentPage())));
    QCOMPARE(page->purpose(), RegistrationPage::Purpose::Invitation);
    m_links.deliver(link); // a second delivery opens no second page
    QCoreApplication::processEvents();
    // A second registration page would bring the depth to 3.
    QCOMPARE(navigator->depth(), 2);

    QTest::keyClicks(page->findChild<QLineEdit *>(QStringLiteral("registration-first-name")), QStringLiteral("Ada"));
    QTest::keyClicks(page->findChild<QLineEdit *>(QStringLiteral("registration-last-name")), QStringLiteral("Neri"));
    QTest::keyClicks(page->findChild<QLineEdit *>(QStringLiteral("registration-email")), email);
    page->findChild<QLineEdit *>(QStringLiteral("registration-password"))->setText(QStringLiteral("Password-1"));
    page->findChild<QLineEdit *>(QStringLiteral("registration-password-confirm"))->setText(QStringLiteral("Password-1"));
    page->findChild<QPushButton *>(QStringLiteral("registration-submit"))->click();

    // This backend confirms sign-ups at once: the new account is signed in and asked at once.
    QTRY_VERIFY_WITH_TIMEOUT(invitationsDialog(), kBackendWaitMs);
    ReceivedInvitationsDialog *dialog = invitationsDialog();
    auto *accept = dialog->findChild<QPushButton *>(QStringLiteral("acceptButton"));
    // Return is sent to the dialog below, and QDialog hands it to its default button, so the
    // acceptance depends on this.
    QVERIFY(accept->isDefault());
    QTest::keyClick(dialog, Qt::Key_Return);

    // The company is tested for null before its id is read, since the session may have none while
    // it changes state.
    QTRY_VERIFY_WITH_TIMEOUT(session()->state() == SessionContext::State::AwaitingDevice && session()->company()
                                 && session()->company()->id() == company.id,
                             kBackendWaitMs);
    const QString userId = *session()->userId();
    // A member of the inviting company with the invitation's role, and of no company of its own.
    const QList<QJsonObject> memberships = m_backend->sql(
        QStringLiteral("select company_id::text, role from public.company_members where user_id = $1::uuid"), {userId});
    // The query filters by user only, so a company set up for the new account itself would appear
    // as a second row.
    QCOMPARE(memberships.size(), 1);
    QCOMPARE(memberships.first().value(QLatin1String("role")).toString(), QStringLiteral("technician"));
    // The device gate asked for this device: the owner has a decision waiting.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_backend
            ->sql(QStringLiteral("select state from public.app_devices where company_id = $1::uuid"
                                 " and user_id = $2::uuid"),
                  {company.id, userId})
            .size(),
        1, kBackendWaitMs);
    // The wait above takes a row in any state; this narrows it to one still undecided, so a device
    // approved by itself would fail here.
    QCOMPARE(
        m_backend
            ->sql(QStringLiteral("select 1 from public.app_devices where company_id = $1::uuid and user_id = $2::uuid"
                                 " and state = 'pending'"),
                  {company.id, userId})
            .size(),
        1);

    // Signed in, a later invitation's link asks at once; accepting opens that company.
    const TestCompany second = m_backend->createCompany();
    // invite() runs to its end before the link is delivered, so the invitation is stored when the
    // application learns of it.
    m_links.deliver(invite(second, email));
    QTRY_VERIFY_WITH_TIMEOUT(invitationsDialog(), kBackendWaitMs);
    QTest::keyClick(invitationsDialog(), Qt::Key_Return);
    // A company is already open from the first acceptance, so the wait is for its id to change.
    QTRY_VERIFY_WITH_TIMEOUT(session()->company() && session()->company()->id() == second.id, kBackendWaitMs);
    // The state was the same before the second link, so it says something only now that the
    // company has changed.
    QCOMPARE(session()->state(), SessionContext::State::AwaitingDevice);
}

MORVANE_TEST_MAIN(InvitedMemberPathTest)
#include "invited_member_path_test.moc"
