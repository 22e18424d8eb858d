/*
 * Checks how a signed-in account answers the invitations addressed to it, with the real dialog on
 * a bare window and a test backend. Invitations go out through the inviting owner's client, while
 * the account that answers uses the process-wide client, so each test signs in there before it
 * asks. The dialog's coroutine runs alongside the test body and reports through local flags: the
 * test clicks, then waits for the flag. The outcome is read back from the tables and, after an
 * acceptance, through CompanyService.
 */
#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "pages/team/received_invitations_dialog.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "services/company/company_invitation_service.h"
#include "services/company/company_service.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/role_permissions.h"
#include "support/test_backend.h"

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <memory>

// After signing in, the account answers the invitations that wait for it; accepting makes it a
// member and the application then opens that company.
class ReceivedInvitationsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeClock> m_clock;
    FakePreferences m_preferences;
    std::unique_ptr<TestBackend> m_backend;

    // Gives back the service's text for the user, so a caller can check the message; a test that
    // needs only the stored invitation ignores it.
    QString invite(const TestCompany &company, const QString &email)
    {
        CompanyInvitationService service(*company.owner.client);
        const QString text = awaitTask(service.inviteUser(company.id, email, QStringLiteral("Ada"), QStringLiteral("Neri"),
                                                          rolePermission(company.id, QStringLiteral("office"),
                                                                                            QStringLiteral("pending-invitation")),
                                                          QStringLiteral("office")));
        // A registered address is invited like any other: nobody is added before it answers.
        return text;
    }

    // Only pending rows count, so the result is empty both when there was no invitation and when
    // it has been answered. The second test relies on this to show that nothing was answered.
    QString rowOf(const QString &companyId, const QString &email) const
    {
        const QList<QJsonObject> rows = m_backend->sql(
            QStringLiteral("select id::text from public.company_invitations where company_id = $1::uuid and email = $2 and status = 'pending'"),
            {companyId, email});
        return rows.isEmpty() ? QString() : rows.first().value(QLatin1String("id")).toString();
    }

private slots:
    void initTestCase()
    {
        // An exception from the setup becomes a QFAIL with its text. QtTest then skips the test
        // functions, which could not work without the backend.
        try {
            m_clock = std::make_unique<FakeClock>();
            // Clock and preferences are registered before the client is initialised, so the client
            // starts with the fakes in place.
            Platform::setClock(m_clock.get());
            Platform::setPreferences(&m_preferences);
            m_backend = std::make_unique<TestBackend>();
            awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    void acceptOneRefuseOther_joinsOnlyTheAccepted()
    {
        // Three companies with separate parts: one the account already belongs to, one it will
        // accept and one it will refuse.
        const TestCompany earlier = m_backend->createCompany();
        const TestCompany accepted = m_backend->createCompany();
        const TestCompany refused = m_backend->createCompany();
        const TestUser invitee = m_backend->createUser(TestBackend::uniqueEmail(QStringLiteral("invitee")));
        // Already a member elsewhere: the company joined last is the one that opens.
        m_backend->sql(QStringLiteral("insert into public.company_members (company_id, user_id, role, active, joined_at)"
                                      " values ($1::uuid, $2::uuid, 'technician', true, now() - interval '1 day')"),
                       {earlier.id, invitee.id});
        QCOMPARE(invite(accepted, invitee.email), QStringLiteral("Invito inviato correttamente."));
        QCOMPARE(invite(refused, invitee.email), QStringLiteral("Invito inviato correttamente."));
        // The ids are taken while both invitations are pending, since rowOf() no longer finds them
        // once they are answered. They also name the dialog's lines.
        const QString acceptedRow = rowOf(accepted.id, invitee.email);
        const QString refusedRow = rowOf(refused.id, invitee.email);
        QVERIFY(!acceptedRow.isEmpty() && !refusedRow.isEmpty());
        // Checked before the dialog opens, so a membership found later can only come from the
        // answer.
        QVERIFY(m_backend->sql(QStringLiteral("select 1 from public.company_members where user_id = $1::uuid and company_id = $2::uuid"),
                               {invitee.id, accepted.id}).isEmpty());

        m_backend->signIn(BackendClient::instance(), invitee.email, invitee.password);
        QWidget window;
        window.resize(800, 600);
        window.show();
        bool done = false;
        bool acceptedAny = false;
        // The coroutine reaches the window and the flags through the lambda's captures each time
        // it resumes, so the lambda and these locals must live until `done` is true.
        auto asking = [&]() -> QCoro::Task<> {
            acceptedAny = co_await ReceivedInvitationsDialog::askAfterSignIn(&window);
            done = true;
        };
        // Started but not awaited: it runs to its first suspension and the test goes on. Awaiting
        // it here would wait for answers that only the code below gives.
        asking();
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window.findChild<QDialog *>(QStringLiteral("ReceivedInvitationsDialog"))));
        // Each line is named after its invitation's id, so the test picks it by row and not by
        // position.
        QWidget *acceptedLine = dialog->findChild<QWidget *>(QStringLiteral("invitation-") + acceptedRow);
        QWidget *refusedLine = dialog->findChild<QWidget *>(QStringLiteral("invitation-") + refusedRow);
        QVERIFY(acceptedLine && refusedLine);
        // Enter accepts, never refuses: the first invitation's "Accetta" is the default button.
        const auto isDefault = [](QWidget *line, const char *name) {
            return line->findChild<QPushButton *>(QLatin1String(name))->isDefault();
        };
        // Listed oldest first: the invitation to accept was sent first.
        QVERIFY(isDefault(acceptedLine, "acceptButton"));
        QVERIFY(!isDefault(acceptedLine, "refuseButton") && !isDefault(refusedLine, "refuseButton"));
        refusedLine->findChild<QPushButton *>(QStringLiteral("refuseButton"))->click();
        // Polled because the refusal need not be finished when click() returns. Visibility is
        // asked relative to the dialog, so a button hidden together with its surroundings counts
        // as hidden too.
        QTRY_VERIFY(!refusedLine->findChild<QPushButton *>(QStringLiteral("refuseButton"))->isVisibleTo(dialog));
        QVERIFY(!done); // one left to answer
        // Answering the other line must not move the default, as the Return below has to reach
        // this one.
        QVERIFY(isDefault(acceptedLine, "acceptButton"));
        QTest::keyClick(dialog, Qt::Key_Return);
        QTRY_VERIFY(done);
        // One acceptance is enough for true, even though the other invitation was refused.
        QVERIFY(acceptedAny);

        // Reads a row in whatever state it is, unlike rowOf(). first() needs the row to exist, so
        // an answered invitation has to be kept and not deleted.
        const auto status = [this](const QString &id) {
            return m_backend->sql(QStringLiteral("select status from public.company_invitations where id = $1::uuid"), {id})
                .first().value(QLatin1String("status")).toString();
        };
        QCOMPARE(status(acceptedRow), QStringLiteral("accepted"));
        QCOMPARE(status(refusedRow), QStringLiteral("refused"));
        QVERIFY(m_backend->sql(QStringLiteral("select 1 from public.company_members where user_id = $1::uuid and company_id = $2::uuid"),
                               {invitee.id, refused.id}).isEmpty());
        CompanyService companies(BackendClient::instance());
        // The account now belongs to two companies, and the one joined by accepting has to win
        // over the earlier one.
        const std::optional<Company> current = awaitTask(companies.getCurrentCompany());
        QVERIFY(current);
        QCOMPARE(current->id(), accepted.id);
        // The earlier membership has the role "technician", so "office" shows that the role comes
        // from the accepted invitation.
        QCOMPARE(current->role(), QStringLiteral("office"));
    }

    void laterOrNothingPending_asksAgainOrNothing()
    {
        const TestCompany company = m_backend->createCompany();
        const TestUser invitee = m_backend->createUser(TestBackend::uniqueEmail(QStringLiteral("later")));
        m_backend->signIn(BackendClient::instance(), invitee.email, invitee.password);
        QWidget window;
        window.show();
        // Nothing waiting: no dialog at all.
        QVERIFY(!awaitTask(ReceivedInvitationsDialog::askAfterSignIn(&window)));
        // Searched without a name, so a dialog of another kind would fail the check as well.
        QVERIFY(!window.findChild<QDialog *>());

        invite(company, invitee.email);
        bool done = false;
        auto asking = [&]() -> QCoro::Task<> {
            co_await ReceivedInvitationsDialog::askAfterSignIn(&window);
            done = true;
        };
        asking();
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window.findChild<QDialog *>(QStringLiteral("ReceivedInvitationsDialog"))));
        dialog->findChild<QPushButton *>(QStringLiteral("laterButton"))->click();
        // Putting the answer off has to end the task too; otherwise whoever awaits it after
        // sign-in would hang.
        QTRY_VERIFY(done);
        QVERIFY(!rowOf(company.id, invitee.email).isEmpty()); // still waiting for the next sign-in
    }
};

MORVANE_TEST_MAIN(ReceivedInvitationsTest)
#include "received_invitations_test.moc"
