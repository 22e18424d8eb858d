/*
 * Exercises the team page in a real window against a test backend: members and invitations are put
 * into the tables, the page is opened as a chosen member, and the tests press its buttons and read
 * back cards, dialogs and messages. open() signs in the process-wide client, builds the window and
 * waits for the page to load; the lookup helpers then search that window. Cases that change data
 * create a company of their own, while the others share one filled in initTestCase(). Vault
 * revocation is scripted by a fake that logs its calls, except in one test that uses the page's
 * default vault.
 */
#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "models/company/company_member.h"
#include "models/permissions/member_permission.h"
#include "pages/notifications/notification_settings_page.h"
#include "support/placeholder_page.h"
#include "pages/team/admin_member_profile_dialog.h"
#include "pages/team/invite_company_member_dialog.h"
#include "pages/team/member_permission_dialog.h"
#include "pages/team/team_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/permissions/member_vault_devices.h"
#include "services/vault/vault_cipher.h"
#include "services/vault/vault_company_key_service.h"
#include "services/vault/vault_device_identity_service.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/fake_secure_storage.h"
#include "support/screenshots.h"
#include "support/test_backend.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/section_print_hook.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"

#include <QCoroTimer>
#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <optional>

namespace {

// Builds a member without a backend, for the checks of TeamPage::detailLine() and
// TeamPage::sorted(). An empty optional is an absent value, which is not the same as an empty
// text. Members made here share one company and one user id and differ only in what is passed.
CompanyMember memberWithRole(const QString &role, std::optional<QString> first, std::optional<QString> last,
                             std::optional<QString> email, bool active = true, bool technician = false)
{
    const QString userId = QStringLiteral("3f2a9c1e-0000-4000-8000-000000000001");
    // The same user id goes into the member and into its default permissions, so the two agree.
    return CompanyMember(QStringLiteral("c1"), userId, role, active, technician, std::move(first), std::move(last),
                         std::move(email), MemberPermission::defaultsForRole(QStringLiteral("c1"), role, userId));
}

// Keeps the order of the list, so a sort can be checked as one comparison of texts.
QStringList memberNames(const QList<CompanyMember> &members)
{
    QStringList result;
    for (const CompanyMember &m : members)
        result.append(m.displayName());
    return result;
}

// The credential vault as a test scripts it: each revocation takes a turn of the event loop,
// so a page that did not wait for one before the next would interleave them.
class FakeVault final : public MemberVaultDevices
{
public:
    // Handed out unfiltered, whatever the flags of each device; choosing the ones to revoke is
    // left to the page.
    QList<VaultDeviceRecord> devices;
    // Id of the device whose revocation throws after its pause, which leaves a "start" in the log
    // without its "end".
    QString failingDevice;
    // Asked as each revocation completes; when it is not set, the answer is recorded as false.
    std::function<bool()> memberActive;
    // The calls in order: "devices" with the user id, then "start" and "end" with each device id.
    // "start d1, end d1, start d3" shows one revocation at a time, whereas "start d1, start d3"
    // would mean that the page did not wait.
    QStringList calls;
    // One entry for each completed revocation: whether the member was still active at that moment.
    QList<bool> activeAtRevoke;
    // Pause inside each revocation. closedPage_dropsResults() raises it to 300 ms to have time to
    // close the page in the middle of one.
    std::chrono::milliseconds delay{5};

    QCoro::Task<QList<VaultDeviceRecord>> getUserDevices(QString, QString userId) override
    {
        calls.append(QStringLiteral("devices ") + userId);
        co_return devices;
    }

    QCoro::Task<> revokeAuthorizedDevice(QString, VaultDeviceRecord device) override
    {
        // Logged before the pause, so a test can wait for a revocation to be under way and act
        // while it is.
        calls.append(QStringLiteral("start ") + device.id());
        const std::chrono::milliseconds wait = delay;
        co_await QCoro::sleepFor(wait);
        // Thrown before the two entries below are made, so a failed device adds neither an
        // activity record nor an "end". The removal test expects this text inside the page's own
        // error message.
        if (device.id() == failingDevice)
            throw AppException(QStringLiteral("Impossibile revocare l’ultimo dispositivo autorizzato del Vault."));
        activeAtRevoke.append(memberActive && memberActive());
        calls.append(QStringLiteral("end ") + device.id());
    }
};

// Calls back when a child of the given name joins a parent anywhere in the application.
class ChildWatch final : public QObject
{
public:
    ChildWatch(QString name, std::function<void(QObject *)> onAdded)
        : m_name(std::move(name))
        , m_onAdded(std::move(onAdded))
    {
        // A filter on the application object sees the events of the objects in its thread, so the
        // future parent need not be known. The callback runs within the joining itself, before the
        // code that added the child goes on.
        qApp->installEventFilter(this);
    }
    ~ChildWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            // If the parent is passed to the child's constructor, the event comes before
            // setObjectName() can have been called, so the watch finds only children that were
            // named before they joined.
            QObject *child = static_cast<QChildEvent *>(event)->child();
            // Comparing with the child's own parent keeps the callback to the delivery meant for
            // that parent.
            if (child->objectName() == m_name && watched == child->parent())
                m_onAdded(child);
        }
        // The event goes on to its receiver, so watching does not change how the page behaves.
        return false;
    }

private:
    QString m_name;
    std::function<void(QObject *)> m_onAdded;
};

} // namespace

// The team page on the offscreen platform against the local backend.
class TeamPageTest : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration, so the window goes before the shared
    // company, the preferences, the clock and the backend.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<FakeClock> m_clock;
    FakePreferences m_preferences;       // the cloud backend, so a refused capability reads as denied
    std::optional<TestCompany> m_shared; // read-only cases only
    // Address of the shared member without names; the page shows it in the place of a name, so the
    // expected lists need it.
    QString m_viewerEmail;
    // Replaced by each open() and dropped in cleanup(). The navigator sits in its layout and goes
    // with it, so m_navigator is good only as long as this window.
    std::unique_ptr<QWidget> m_window;
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;

    // Writes the membership straight into the table and gives back the new user's id. The address
    // stored is the one that createUser() reports, which also covers calls that pass none.
    QString addMember(const TestCompany &company, const QString &role, const QString &first, const QString &last,
                      bool active = true, QString email = {})
    {
        const TestUser user = m_backend->createUser(email);
        // Empty names become SQL null, so the member has no name and not a blank one. The flag
        // travels as the text "true" or "false" and is cast in the statement.
        m_backend->sql(
            QStringLiteral("insert into public.company_members (company_id, user_id, role, active, first_name,"
                           " last_name, email) values ($1::uuid, $2::uuid, $3, $4::boolean, nullif($5, ''),"
                           " nullif($6, ''), $7)"),
            {company.id, user.id, role, active ? QStringLiteral("true") : QStringLiteral("false"), first, last,
             user.email});
        return user.id;
    }

    // Goes past the page, so an open page keeps the old names until it reloads;
    // dialogs_reloadOnlyOnAChange() is built on that.
    void rename(const TestCompany &company, const TestMember &who, const QString &first, const QString &last)
    {
        m_backend->sql(QStringLiteral("update public.company_members set first_name = $3, last_name = $4"
                                      " where company_id = $1::uuid and user_id = $2::uuid"),
                       {company.id, who.user.id, first, last});
    }

    // Asks the backend, not the page. A missing row also reads as false, because value(0) then
    // gives an empty object, so the caller has to know that the member exists.
    bool isActive(const TestCompany &company, const QString &userId)
    {
        return m_backend
            ->sql(QStringLiteral("select active from public.company_members where company_id = $1::uuid"
                                 " and user_id = $2::uuid"),
                  {company.id, userId})
            .value(0)
            .value(QStringLiteral("active"))
            .toBool();
    }

    // Opens the page in a new window as the member `as`. Two clients take part: the process-wide
    // one, signed in here for the gate, and the member's own, which the page is given. `companyId`
    // replaces only the id, so a test can ask for a company other than the one whose name and role
    // it passes. The page belongs to the navigator and goes when another first page takes its
    // place.
    TeamPage *open(const TestCompany &company, const TestMember &as,
                   std::shared_ptr<MemberVaultDevices> vault = nullptr, std::optional<QString> companyId = std::nullopt)
    {
        // The gate finds the current company through the process-wide client.
        m_backend->signIn(BackendClient::instance(), as.user.email, as.user.password);
        // A second open() within one test destroys the earlier window here, so pages and widgets
        // obtained from the first call must not be used afterwards.
        m_window = std::make_unique<QWidget>();
        MorvaneTheme::light().applyTo(m_window.get());
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Made without a parent; adding it to the layout hands it to the window.
        m_navigator = new Navigator;
        layout->addWidget(m_navigator);
        m_messages = new MessageHost(m_window.get(), m_clock.get());
        auto *page = new TeamPage(Company(companyId.value_or(company.id), company.name, as.role), nullptr,
                                  as.client.get(), std::move(vault));
        m_navigator->setFirstPage(page);
        m_window->resize(900, 900);
        m_window->show();
        // Loading and the gate's decision are separate, and what is on screen depends on both.
        // Running out of time only warns, so the test goes on and its own checks show what is
        // missing.
        if (!QTest::qWaitFor([page] { return !page->isLoading() && page->gate()->status().has_value(); }, 15000))
            qWarning("the page is still loading");
        // Lets events that are still queued, such as layout requests, be handled before the test
        // reads the widgets.
        QCoreApplication::processEvents();
        return page;
    }

    // Texts of the shown labels of that name, in the order findChildren() meets them. The tests
    // compare the whole list, so the order of the rows is checked along with their content.
    QStringList shown(const QString &name) const
    {
        QStringList texts;
        for (const Text *text : m_window->findChildren<Text *>(name)) {
            // A label inside a hidden parent does not count, which leaves out closed sections.
            if (text->isVisibleTo(m_window.get()))
                texts.append(text->text());
        }
        return texts;
    }

    // The shown control of that name; one being replaced may still exist, hidden.
    QPushButton *button(const QString &name) const
    {
        for (QPushButton *candidate : m_window->findChildren<QPushButton *>(name)) {
            if (candidate->isVisibleTo(m_window.get()))
                return candidate;
        }
        return nullptr;
    }

    // Searches by type alone. A dialog that was closed may linger as a hidden child, so visibility
    // decides, and null means that none is on screen.
    template <typename Dialog> Dialog *visibleDialog() const
    {
        for (Dialog *dialog : m_window->findChildren<Dialog *>()) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    // Finds a card by the name in its title; with two equal names the first match wins. The card
    // of a removed member counts only while the removed list is open, so null can also mean "not
    // shown".
    QFrame *cardOf(const QString &name) const
    {
        for (QFrame *card : m_window->findChildren<QFrame *>(QStringLiteral("teamMemberCard"))) {
            const Text *title = card->findChild<Text *>(QStringLiteral("memberName"));
            if (card->isVisibleTo(m_window.get()) && title && title->text() == name)
                return card;
        }
        return nullptr;
    }

    // The pointer is used unchecked, so the card must have been found. Tooltips come in child
    // order, and the tests compare them as whole lists.
    QStringList buttonsOf(const QFrame *card) const
    {
        QStringList tooltips;
        for (const QToolButton *button : card->findChildren<QToolButton *>())
            tooltips.append(button->toolTip());
        return tooltips;
    }

    // Gives a copy of the entry, or a default-made one for an unknown label; the sort test tells
    // the two apart by whether onSelected holds something.
    UnifiedSectionActions::Entry entry(TeamPage *page, const QString &label) const
    {
        for (const UnifiedSectionActions::Entry &e : page->toolbar()->entries()) {
            if (e.label == label)
                return e;
        }
        return {};
    }

    QStringList entryLabels(TeamPage *page) const
    {
        QStringList labels;
        for (const UnifiedSectionActions::Entry &e : page->toolbar()->entries())
            labels.append(e.label);
        return labels;
    }

    // The object name keeps confirmations apart from the page's other dialogs, such as the
    // invitation form.
    QDialog *openDialog() const
    {
        for (QDialog *dialog : m_window->findChildren<QDialog *>(QStringLiteral("teamConfirmDialog"))) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    // The open confirmation's text; answers it with `accept`.
    QString answerDialog(bool accept, const QString &png = {})
    {
        QDialog *dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = openDialog()) != nullptr; }, 5000))
            return QStringLiteral("<no dialog>");
        if (!png.isEmpty() && !saveScreenshot(dialog, png))
            return QStringLiteral("<screenshot not written>");
        // Read before the click, because the answer may take the dialog and its label away.
        const QString text = dialog->findChild<Text *>(QStringLiteral("confirmText"))->text();
        dialog->findChild<QPushButton *>(accept ? QStringLiteral("confirmButton") : QStringLiteral("cancelButton"))
            ->click();
        return text;
    }

    // Only the first visible message is returned, so a test that expects another one after it
    // clears the host with removeAll() beforehand.
    QString snack() const
    {
        const QStringList texts = m_messages->visibleTexts();
        return texts.isEmpty() ? QString() : texts.first();
    }

    // A QVERIFY in a helper returns from the helper only: the failure is recorded, but the calling
    // test runs on.
    void savePng(const QString &name) { QVERIFY(saveScreenshot(m_window.get(), name)); }

private slots:
    void initTestCase()
    {
        // QFAIL also leaves the function, so m_shared is dereferenced below only when the company
        // was created.
        try {
            m_clock = std::make_unique<FakeClock>();
            Platform::setClock(m_clock.get());
            Platform::setPreferences(&m_preferences);
            m_backend = std::make_unique<TestBackend>();
            awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
            m_shared = m_backend->createCompany();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        // The shared company ends up with five active members, counting the owner, admin and
        // technician it comes with, and two removed ones. The tests rely on these numbers, for
        // instance in "Mostra utenti rimossi (2)".
        const TestCompany &c = *m_shared;
        rename(c, c.owner, QStringLiteral("Olga"), QStringLiteral("Rossi"));
        rename(c, c.admin, QStringLiteral("Aldo"), QStringLiteral("Bianchi"));
        rename(c, c.technician, QStringLiteral("Zeno"), QStringLiteral("Verdi"));
        // The accented initial puts this member last from A to Z, behind the name that begins with
        // "Z".
        addMember(c, QStringLiteral("office"), QStringLiteral("Émile"), QStringLiteral("Conti"));
        m_viewerEmail = TestBackend::uniqueEmail(QStringLiteral("viewer"));
        // No names on purpose: the page has to fall back to the address as the display name.
        addMember(c, QStringLiteral("viewer"), {}, {}, true, m_viewerEmail);
        // The final false makes this member and the next inactive, which puts them into the
        // removed list.
        addMember(c, QStringLiteral("technician"), QStringLiteral("Bruno"), QStringLiteral("Gialli"), false);
        addMember(c, QStringLiteral("office"), QStringLiteral("marta"), QStringLiteral("Fabbri"), false);
    }

    void cleanupTestCase()
    {
        // Both objects belong to the fixture, so they are withdrawn from the platform before they
        // are destroyed.
        Platform::setClock(nullptr);
        Platform::setPreferences(nullptr);
    }

    void cleanup()
    {
        // The print test installs a lambda that refers to one of its own locals. It is dropped
        // here because cleanup() runs even when a check ended the test early.
        setSectionListPrinter({});
        m_window.reset();
    }

    void detailLine_data()
    {
        // A null text is an absent value.
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("technician");
        QTest::addColumn<QString>("line");
        // The line joins the parts that apply with " • ". With names present the title is the
        // name, so the address opens the line and the role's label follows.
        QTest::newRow("names and e-mail")
            << "office"
            << "Ada"
            << "Neri"
            << "ada@example.test" << true << false << "ada@example.test • Amministrazione";
        // A last name of one blank counts as missing. The display name is then the address, which
        // is left out of the line so that it does not appear twice.
        QTest::newRow("e-mail is the display name") << "viewer" << QString() << " "
                                                    << "ada@example.test" << true << false << "Solo lettura";
        // Two blanks are a value without content: no address and no leading separator may remain.
        QTest::newRow("blank e-mail") << "admin"
                                      << "Ada" << QString() << "  " << true << false << "Amministratore";
        QTest::newRow("no e-mail, no names")
            << "viewer" << QString() << QString() << QString() << true << false << "Solo lettura";
        QTest::newRow("field technician") << "technician"
                                          << "Ada"
                                          << "Neri"
                                          << "a@x.test" << true << true << "a@x.test • Tecnico • Tecnico operativo";
        // Shows the full order: address, role, operative technician, removed. A role without a
        // label appears as it is stored.
        QTest::newRow("removed, unknown role")
            << "installer"
            << "Ada"
            << "Neri"
            << "a@x.test" << false << true << "a@x.test • installer • Tecnico operativo • Rimosso";
    }

    void detailLine()
    {
        QFETCH(QString, role);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, email);
        QFETCH(bool, active);
        QFETCH(bool, technician);
        QFETCH(QString, line);
        // isNull() and not isEmpty(), so that a blank text still reaches the member as a value
        // that is present.
        const auto optional = [](const QString &text) { return text.isNull() ? std::nullopt : std::optional(text); };
        QCOMPARE(TeamPage::detailLine(
                     memberWithRole(role, optional(first), optional(last), optional(email), active, technician)),
                 line);
    }

    void sorted_byCharacterCodeOfLowerCase()
    {
        // The codes of the lower-case initials decide: a is 97, b 98, z 122 and é 233, which gives
        // aldo, Bruno, Zeno and then the two Émiles. Those two have the same lower-case form and
        // so compare as equal.
        const QList<CompanyMember> members = {memberWithRole("office", "Zeno", std::nullopt, std::nullopt),
                                              memberWithRole("office", "émile", std::nullopt, std::nullopt),
                                              memberWithRole("office", "Bruno", std::nullopt, std::nullopt),
                                              memberWithRole("office", "aldo", std::nullopt, std::nullopt),
                                              memberWithRole("office", "Émile", std::nullopt, std::nullopt)};
        // No collation: "é" comes after "z"; the two Émiles keep their load order.
        QCOMPARE(memberNames(TeamPage::sorted(members, true)),
                 (QStringList{"aldo", "Bruno", "Zeno", "émile", "Émile"}));
        // Not the list above read backwards, which would begin with "Émile": equal names keep
        // their load order in the descending sort as well.
        QCOMPARE(memberNames(TeamPage::sorted(members, false)),
                 (QStringList{"émile", "Émile", "Zeno", "Bruno", "aldo"}));
    }

    void owner_seesMembersInvitationsAndRemoved()
    {
        const TestCompany &c = *m_shared;
        TeamPage *page = open(c, c.owner);
        QVERIFY(page->gate()->isBodyShown());
        QVERIFY(page->error() == std::nullopt);
        // The member without names is sorted by address, which begins with "v" and so falls
        // between "Olga" and "Zeno".
        QCOMPARE(shown(QStringLiteral("memberName")),
                 (QStringList{"Aldo Bianchi", "Olga Rossi", m_viewerEmail, "Zeno Verdi", "Émile Conti"}));
        // Positions follow the list of names: 2 is the viewer, whose address is already the title
        // and is therefore missing here; 3 is the technician.
        QCOMPARE(shown(QStringLiteral("memberDetail")).at(2), QStringLiteral("Solo lettura"));
        QCOMPARE(shown(QStringLiteral("memberDetail")).at(3),
                 c.technician.user.email + QStringLiteral(" • Tecnico • Tecnico operativo"));
        QVERIFY(shown(QStringLiteral("teamHeading")).contains(QStringLiteral("Utenti attivi")));
        // The shared company has no invitations, and an empty list must not leave its heading
        // behind.
        QVERIFY(!shown(QStringLiteral("teamHeading")).contains(QStringLiteral("Inviti in attesa")));

        // The owner's own card offers no removal and opens the owner's profile.
        QCOMPARE(buttonsOf(cardOf(QStringLiteral("Olga Rossi"))),
                 (QStringList{"Invia recupero password", "Profilo del proprietario"}));
        // Compared as a whole list, so an extra button or a changed order fails too.
        QCOMPARE(buttonsOf(cardOf(QStringLiteral("Aldo Bianchi"))),
                 (QStringList{"Invia recupero password", "Modifica profilo e permessi", "Rimuovi dall’azienda"}));

        auto *toggle = button(QStringLiteral("teamRemovedToggle"));
        QVERIFY(toggle);
        QCOMPARE(toggle->text(), QStringLiteral("Mostra utenti rimossi (2)"));
        QVERIFY(!cardOf(QStringLiteral("Bruno Gialli")));
        toggle->click();
        QTRY_VERIFY(cardOf(QStringLiteral("Bruno Gialli")));
        // Looked up again, because the page may have replaced the button when it opened the
        // removed list.
        toggle = button(QStringLiteral("teamRemovedToggle"));
        QCOMPARE(toggle->text(), QStringLiteral("Nascondi utenti rimossi (2)"));
        QVERIFY(shown(QStringLiteral("teamHeading")).contains(QStringLiteral("Utenti rimossi")));
        // A removed member's card offers no actions at all.
        QVERIFY(buttonsOf(cardOf(QStringLiteral("Bruno Gialli"))).isEmpty());
        QVERIFY(buttonsOf(cardOf(QStringLiteral("marta Fabbri"))).isEmpty());
        // The address is generated, so section() cuts it off at the first separator and leaves the
        // role and the removed mark.
        QCOMPARE(cardOf(QStringLiteral("marta Fabbri"))
                     ->findChild<Text *>(QStringLiteral("memberDetail"))
                     ->text()
                     .section(QStringLiteral(" • "), 1),
                 QStringLiteral("Amministrazione • Rimosso"));
        savePng(QStringLiteral("team-page-owner"));

        // The page's own entries, in order, between the toolbar's.
        QCOMPARE(entryLabels(page), (QStringList{"Visualizzazione", "Stampa / Esporta PDF", "Ordina Z-A",
                                                 "Invita utente", "Impostazioni email", "Aggiorna", "Esci"}));
    }

    void viewRows_shapeTheSecondLine()
    {
        const TestCompany &c = *m_shared;
        TeamPage *page = open(c, c.owner);
        page->setViewRows(1);
        // Polled since the cards may be rebuilt after the change; the five names have to be back
        // before the missing second lines mean anything.
        QTRY_COMPARE(shown(QStringLiteral("memberName")).size(), 5);
        QVERIFY(shown(QStringLiteral("memberDetail")).isEmpty());
        // Three rows: the second line may wrap to two lines.
        const auto detailOf = [this](const QString &name) -> const Text * {
            // Null stands for a missing card as well as for a card without a second line, so the
            // polling below may call this while the list is being rebuilt.
            const QFrame *card = cardOf(name);
            return card ? card->findChild<Text *>(QStringLiteral("memberDetail")) : nullptr;
        };
        page->setViewRows(3);
        QTRY_VERIFY(detailOf(QStringLiteral("Zeno Verdi")));
        QCOMPARE(shown(QStringLiteral("memberDetail")).size(), 5);
        QCOMPARE(detailOf(QStringLiteral("Zeno Verdi"))->maxLines(), 2);
        QVERIFY(detailOf(QStringLiteral("Zeno Verdi"))->wordWrap());
        page->setViewRows(2);
        // The label already exists from the three-row view, so waiting for it alone would succeed
        // too early; the limit of one line shows that the change has arrived.
        QTRY_VERIFY(detailOf(QStringLiteral("Zeno Verdi")) && detailOf(QStringLiteral("Zeno Verdi"))->maxLines() == 1);
    }

    void sortZA_reversesBothListsButNotThePrint()
    {
        std::optional<SectionListPrintJob> printed;
        // Stands in for the real printer and keeps the job. It finishes without suspending, so
        // `printed` is set by the time the entry's task has ended.
        setSectionListPrinter([&printed](SectionListPrintJob job) -> QCoro::Task<> {
            printed = job;
            co_return;
        });
        const TestCompany &c = *m_shared;
        TeamPage *page = open(c, c.owner);
        // With the removed members open, one list of names shows the order of both sections.
        page->setShowRemoved(true);
        awaitTask(entry(page, QStringLiteral("Ordina Z-A")).onSelected());
        // Each section is reversed by itself: the active members still come before the removed
        // ones.
        QTRY_COMPARE(shown(QStringLiteral("memberName")),
                     (QStringList{"Émile Conti", "Zeno Verdi", m_viewerEmail, "Olga Rossi", "Aldo Bianchi",
                                  "marta Fabbri", "Bruno Gialli"}));
        // The label names what the next click does, so it has flipped once Z-A is in force.
        QVERIFY(entry(page, QStringLiteral("Ordina A-Z")).onSelected);

        awaitTask(entry(page, QStringLiteral("Stampa / Esporta PDF")).onSelected());
        QVERIFY(printed);
        QCOMPARE(printed->documentTitle, QStringLiteral("Tecnici e utenti"));
        QCOMPARE(printed->companyName, c.name);
        // The expected lines follow neither A-Z nor Z-A, and they carry the stored role, such as
        // "owner", in place of the label on the card. The removed members come last, without a
        // mark.
        QCOMPARE(printed->lines, (QStringList{"Olga Rossi • owner", "Aldo Bianchi • admin", "Zeno Verdi • technician",
                                              "Émile Conti • office", m_viewerEmail + " • viewer",
                                              "Bruno Gialli • technician", "marta Fabbri • office"}));

        awaitTask(entry(page, QStringLiteral("Ordina A-Z")).onSelected());
        QTRY_COMPARE(shown(QStringLiteral("memberName")).value(0), QStringLiteral("Aldo Bianchi"));
    }

    // A member who manages users without being owner or administrator passes the gate but
    // may not send recovery e-mails; a technician without the right does not pass at all.
    void managerWithoutAdminRole_seesNoRecoveryButtons_data()
    {
        // Both roles get the same extra right below, so the result must not depend on the role.
        QTest::addColumn<QString>("role");
        QTest::newRow("office") << "office";
        QTest::newRow("technician") << "technician";
    }

    void managerWithoutAdminRole_seesNoRecoveryButtons()
    {
        QFETCH(QString, role);
        const TestCompany c = m_backend->createCompany();
        // Put together by hand with what open() reads from a member: the role, the user's
        // credentials and a client of its own.
        TestMember manager;
        manager.role = role;
        manager.user = m_backend->createUser();
        m_backend->sql(
            QStringLiteral("insert into public.company_members (company_id, user_id, role, first_name, last_name)"
                           " values ($1::uuid, $2::uuid, $3, 'Gestore', 'Utenti')"),
            {c.id, manager.user.id, role});
        // This row is what sets the manager apart from the company's own technician, who is turned
        // away at the end of the test.
        m_backend->sql(
            QStringLiteral("insert into public.company_member_permissions (company_id, user_id, can_manage_users)"
                           " values ($1::uuid, $2::uuid, true)"),
            {c.id, manager.user.id});
        manager.client = m_backend->newClient();
        // The manager's own client is signed in here because open() does that only for the
        // process-wide one.
        m_backend->signIn(*manager.client, manager.user.email, manager.user.password);

        open(c, manager);
        QTRY_VERIFY(cardOf(QStringLiteral("Gestore Utenti")));
        for (QFrame *card : m_window->findChildren<QFrame *>(QStringLiteral("teamMemberCard")))
            QVERIFY(!buttonsOf(card).contains(QStringLiteral("Invia recupero password")));
        // The missing recovery button must not come from missing rights in general, so editing has
        // to be offered still.
        QVERIFY(
            buttonsOf(cardOf(QStringLiteral("Test admin"))).contains(QStringLiteral("Modifica profilo e permessi")));

        // Opening the page again replaces the window, so from here on the helpers search the
        // technician's view.
        TeamPage *refused = open(c, c.technician);
        QVERIFY(refused->gate()->status() == MemberAccessStatus::denied);
        QVERIFY(!refused->gate()->isBodyShown());
        // Searched without regard to visibility: the button must not exist even as a hidden one.
        QVERIFY(!m_window->findChild<QPushButton *>(QStringLiteral("teamInviteButton")));
        QVERIFY(!entryLabels(refused).contains(QStringLiteral("Invita utente")));
    }

    void invitationFailure_showsWarningAndKeepsMembers()
    {
        const TestCompany c = m_backend->createCompany();
        const QString email = TestBackend::uniqueEmail(QStringLiteral("invited"));
        // A readable invitation next to the broken one. It is missing from the page as long as the
        // list fails and appears after the retry.
        m_backend->sql(QStringLiteral("insert into public.company_invitations (company_id, email, first_name, role)"
                                      " values ($1::uuid, $2, 'Ines', 'office')"),
                       {c.id, email});
        // A row the model cannot read fails the whole list.
        const QString broken =
            m_backend
                ->sql(QStringLiteral("insert into public.company_invitations (company_id, email, role,"
                                     " created_at) values ($1::uuid, 'x@y.test', 'viewer', 'infinity')"
                                     " returning id::text as id"),
                      {c.id})
                .value(0)
                .value(QStringLiteral("id"))
                .toString();
        // PostgreSQL accepts 'infinity' as a timestamp, so the insert went through and the failure
        // comes only when the page reads the list.
        TeamPage *page = open(c, c.owner);
        QCOMPARE(shown(QStringLiteral("teamInvitationWarningText")),
                 QStringList{"Inviti non disponibili. Puoi comunque gestire i permessi degli utenti già presenti."});
        QVERIFY(!shown(QStringLiteral("teamHeading")).contains(QStringLiteral("Inviti in attesa")));
        QVERIFY(shown(QStringLiteral("invitationName")).isEmpty());
        // The three members the company was created with are still there: a failed invitation list
        // must not take the member list with it.
        QCOMPARE(shown(QStringLiteral("memberName")).size(), 3);
        savePng(QStringLiteral("team-page-invitation-warning"));

        // Removes the cause, so that the retry alone decides whether the page recovers.
        m_backend->sql(QStringLiteral("delete from public.company_invitations where id = $1::uuid"), {broken});
        button(QStringLiteral("teamInvitationRetry"))->click();
        // Only a first name was stored, so it makes up the whole title.
        QTRY_COMPARE(shown(QStringLiteral("invitationName")), QStringList{"Ines"});
        QVERIFY(page->invitationWarning() == std::nullopt);
        QVERIFY(shown(QStringLiteral("teamHeading")).contains(QStringLiteral("Inviti in attesa")));
        QCOMPARE(shown(QStringLiteral("invitationDetail")),
                 QStringList{email + QStringLiteral(" • Amministrazione • In attesa di accettazione")});
    }

    void membersFailure_showsErrorViewUntilRetry()
    {
        const TestCompany c = m_backend->createCompany();
        const TestCompany other = m_backend->createCompany();
        // The page asks for a company the owner does not belong to.
        TeamPage *page = open(c, c.owner, nullptr, other.id);
        // The gate looks at the owner's current company and lets the page through, so the refusal
        // comes from loading the members. open() has waited for that to end, which is why the
        // error can be read at once.
        QVERIFY(page->error());
        QCOMPARE(shown(QStringLiteral("teamErrorText")),
                 QStringList{QStringLiteral("Errore caricamento utenti:\n") + *page->error()});
        QVERIFY(page->error()->contains(QStringLiteral("Accesso negato.")));
        QVERIFY(shown(QStringLiteral("memberName")).isEmpty());
        savePng(QStringLiteral("team-page-error"));

        // Makes the owner a member of the other company, which removes the reason for the refusal.
        m_backend->sql(QStringLiteral("insert into public.company_members (company_id, user_id, role) values ($1::uuid,"
                                      " $2::uuid, 'admin')"),
                       {other.id, c.owner.user.id});
        // Both sessions register their device in the company just joined, as the gate would: the
        // gate's own (process-wide client) and the page's.
        m_backend->registerSessionDevices(BackendClient::instance(), c.owner.user.password);
        m_backend->registerSessionDevices(*c.owner.client, c.owner.user.password);
        button(QStringLiteral("teamErrorRetry"))->click();
        // Four are the three members the other company came with and the owner just added. The
        // page's own error is printed if the wait runs out.
        QTRY_VERIFY2(shown(QStringLiteral("memberName")).size() == 4,
                     qPrintable(page->error().value_or(QStringLiteral("no error"))));
        QVERIFY(page->error() == std::nullopt);
    }

    void passwordRecovery_sendsOnlyWhenConfirmed()
    {
        const TestCompany c = m_backend->createCompany();
        // Counts the recovery mails to an address; this shows whether something was really sent,
        // whatever the page says.
        const auto outbox = [this](const QString &email) {
            return m_backend
                ->sql(QStringLiteral("select 1 from local.outbox where to_email = $1 and kind = 'recovery'"), {email})
                .size();
        };
        TeamPage *page = open(c, c.owner);
        // Searches the card for the button by its tooltip. The card must exist; null means that
        // the card has no such button, and the cast gives both returns the same type.
        const auto recoveryButton = [this](const QString &name) {
            for (QToolButton *button : cardOf(name)->findChildren<QToolButton *>()) {
                if (button->toolTip() == QLatin1String("Invia recupero password"))
                    return button;
            }
            return static_cast<QToolButton *>(nullptr);
        };

        recoveryButton(QStringLiteral("Test admin"))->click();
        QCOMPARE(answerDialog(false), QStringLiteral("Inviare a ") + c.admin.user.email
                                          + QStringLiteral(" il link per scegliere una nuova password?"));
        // Leaves time for a request sent by mistake to arrive; a count taken right after the click
        // would prove little.
        QTest::qWait(50);
        QCOMPARE(outbox(c.admin.user.email), 0);
        QVERIFY(!page->isSending(c.admin.user.id));

        // The moment the card turns its button into a spinner, a second request for the same
        // member must be dropped without even asking.
        bool spinnerShown = false;
        bool secondAsked = false;
        // A copy, so it stays valid for the watch even if the page replaces its list meanwhile.
        // The next line makes sure that position 1 is the admin.
        const CompanyMember admin = page->members().at(1);
        QCOMPARE(admin.userId(), c.admin.user.id);
        // Runs inside the page's own update, just as the spinner joins its button. The second
        // request is made at that point, and openDialog() looks straight away for a question it
        // might have put up.
        auto watch = std::make_unique<ChildWatch>(QStringLiteral("memberRecoverySpinner"), [&](QObject *spinner) {
            auto *button = qobject_cast<QToolButton *>(spinner->parent());
            // The page has to count the member as sending, and the spinner must sit in a button
            // that is already disabled, before a second click could get through.
            spinnerShown = page->isSending(admin.userId()) && button && !button->isEnabled();
            page->sendPasswordRecovery(admin);
            secondAsked = openDialog() != nullptr;
        });
        recoveryButton(QStringLiteral("Test admin"))->click();
        answerDialog(true);
        QTRY_COMPARE(
            snack(),
            QStringLiteral("Email di recupero inviata. L’utente potrà scegliere la nuova password dal link ricevuto."));
        // Ended before the later recovery in this test, whose spinner would run the callback
        // again.
        watch.reset();
        QVERIFY(spinnerShown);
        QVERIFY(!secondAsked);
        // One mail in spite of two requests.
        QCOMPARE(outbox(c.admin.user.email), 1);
        QVERIFY(!page->isSending(c.admin.user.id));
        // Polled because the card may be rebuilt; the first half guards against a button that is
        // not there yet.
        QTRY_VERIFY(recoveryButton(QStringLiteral("Test admin"))
                    && recoveryButton(QStringLiteral("Test admin"))->isEnabled());

        // Removed meanwhile by someone else: the backend refuses and the user gets the fixed text.
        m_backend->sql(QStringLiteral("update public.company_members set active = false where company_id = $1::uuid"
                                      " and user_id = $2::uuid"),
                       {c.id, c.technician.user.id});
        // snack() gives the first visible message, which would otherwise still be the one about
        // the successful sending.
        m_messages->removeAll();
        // The page has not reloaded, so the member who is inactive by now still has a card with
        // this button.
        recoveryButton(QStringLiteral("Test technician"))->click();
        answerDialog(true);
        QTRY_COMPARE(snack(), QStringLiteral("Invio non riuscito. Verifica la connessione e riprova più tardi."));
        QCOMPARE(outbox(c.technician.user.email), 0);
    }

    void removeMember_removesOnTheBackendAndReloads()
    {
        const TestCompany c = m_backend->createCompany();
        const QString office = addMember(c, QStringLiteral("office"), QStringLiteral("Carla"), QStringLiteral("Neri"));
        // No devices are scripted, so the log can hold only the question for them.
        auto vault = std::make_shared<FakeVault>();
        TeamPage *page = open(c, c.owner, vault);
        QFrame *card = cardOf(QStringLiteral("Carla Neri"));
        QVERIFY(card);
        card->findChild<QToolButton *>(QStringLiteral("memberRemoveButton"))->click();
        // Cancelled first: the text is compared and a picture saved, and after that neither the
        // vault nor the membership may have been touched.
        QCOMPARE(answerDialog(false, QStringLiteral("team-page-remove-dialog")),
                 QStringLiteral("Vuoi rimuovere Carla Neri da ") + c.name
                     + QStringLiteral("?\n\nPerderà l’accesso all’azienda. Gli eventuali dispositivi "
                                      "Vault autorizzati verranno revocati e la Company Vault Key "
                                      "verrà ruotata."));
        // Leaves time for a removal started by mistake to show up in the log or in the table.
        QTest::qWait(50);
        QVERIFY(vault->calls.isEmpty());
        QVERIFY(isActive(c, office));

        // The card is looked up again, not taken from the pointer above, in case the page has
        // rebuilt it.
        cardOf(QStringLiteral("Carla Neri"))->findChild<QToolButton *>(QStringLiteral("memberRemoveButton"))->click();
        answerDialog(true);
        QTRY_COMPARE(snack(), QStringLiteral("Carla Neri rimosso dall’azienda."));
        QVERIFY(!isActive(c, office));
        // The vault is asked once for the member's devices even when there are none, and no
        // revocation follows.
        QCOMPARE(vault->calls, QStringList{QStringLiteral("devices ") + office});
        // Tied to the member by entity_id: the removal has to leave exactly one audit event.
        QCOMPARE(m_backend
                     ->sql(QStringLiteral("select 1 from public.audit_events where company_id = $1::uuid and"
                                          " event_type = 'user.remove' and entity_id = $2"),
                           {c.id, office})
                     .size(),
                 1);
        // Reloaded: the member has moved to the removed ones.
        QVERIFY(!cardOf(QStringLiteral("Carla Neri")));
        // The count of 1 comes from this removal, as the company was created without removed
        // members.
        QCOMPARE(button(QStringLiteral("teamRemovedToggle"))->text(), QStringLiteral("Mostra utenti rimossi (1)"));

        // The owner is refused before anything is asked.
        m_messages->removeAll();
        // The owner's card has no removal button, so the method is called directly to reach its
        // own check.
        awaitTask(page->removeMember(page->members().at(0)));
        QCOMPARE(snack(), QStringLiteral("Il proprietario non può essere rimosso."));
        QVERIFY(!openDialog());
    }

    void removeMember_revokesVaultDevicesFirst_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("removed");
        // The expected calls leave out the opening "devices" entry, which the test cuts off before
        // comparing.
        QTest::newRow("two approved devices")
            << QString() << QStringList{"start d1", "end d1", "start d3", "end d3"} << true;
        // d3 throws after its pause, so its "end" is missing and the removal is given up, although
        // d1 has been revoked by then.
        QTest::newRow("the last authorised device") << "d3" << QStringList{"start d1", "end d1", "start d3"} << false;
    }

    void removeMember_revokesVaultDevicesFirst()
    {
        QFETCH(QString, failing);
        QFETCH(QStringList, calls);
        QFETCH(bool, removed);
        const TestCompany c = m_backend->createCompany();
        const QString office = addMember(c, QStringLiteral("office"), QStringLiteral("Carla"), QStringLiteral("Neri"));
        auto vault = std::make_shared<FakeVault>();
        // d1 and d3 carry the flags true and false, and these are the two the page has to revoke.
        // d2, with both flags set, and d4, with neither, must be left alone.
        vault->devices = {VaultDeviceRecord(QStringLiteral("d1"), QStringLiteral("Portatile"), true, false),
                          VaultDeviceRecord(QStringLiteral("d2"), QStringLiteral("Vecchio"), true, true),
                          VaultDeviceRecord(QStringLiteral("d3"), QStringLiteral("Ufficio"), true, false),
                          VaultDeviceRecord(QStringLiteral("d4"), QStringLiteral("In attesa"), false, false)};
        vault->failingDevice = failing;
        // Queries the backend while the revocation runs, so the record shows the stored state and
        // not what the page believes.
        vault->memberActive = [this, &c, office] { return isActive(c, office); };
        open(c, c.owner, vault);
        cardOf(QStringLiteral("Carla Neri"))->findChild<QToolButton *>(QStringLiteral("memberRemoveButton"))->click();
        answerDialog(true);
        // Any message ends the wait, success or failure; which of them it was is checked further
        // down.
        QTRY_VERIFY(!snack().isEmpty());
        // mid(1) drops the "devices" entry with the generated user id.
        QCOMPARE(vault->calls.mid(1), calls);
        QVERIFY(!vault->activeAtRevoke.contains(false)); // the member stays until every device is revoked
        QCOMPARE(!isActive(c, office), removed);
        if (removed) {
            QCOMPARE(snack(), QStringLiteral("Carla Neri rimosso dall’azienda."));
        } else {
            // The vault's own text reaches the user behind the page's prefix, so the reason for
            // the refusal is not lost.
            QCOMPARE(snack(),
                     QStringLiteral("Errore rimozione utente: Exception: Impossibile revocare l’ultimo dispositivo "
                                    "autorizzato del Vault."));
            // A removal that was given up leaves the member in the active list.
            QVERIFY(cardOf(QStringLiteral("Carla Neri")));
        }
    }

    // With the vault as the page has it by default: the member's approved device is revoked and
    // the company key rotated before the member goes.
    void removeMember_withItsOwnVault_revokesAndRekeys()
    {
        const TestCompany c = m_backend->createCompany();
        const QString office = addMember(c, QStringLiteral("office"), QStringLiteral("Carla"), QStringLiteral("Neri"));
        FakeSecureStorage storage;
        // The same fake is handed to the key service and registered with the platform, so the
        // setup here and the page's own vault can work with the same stored secrets.
        Platform::setSecureStorage(&storage);
        // The storage is a local variable, so the guard withdraws it on every way out, including a
        // check that returns early.
        const auto restore = qScopeGuard([] { Platform::setSecureStorage(nullptr); });
        VaultCompanyKeyService keys(*c.owner.client, &storage);
        // The inner task finds the device name first; the outer one then sets up the vault with
        // the owner's device, which has to exist before another device can be approved.
        awaitTask(keys.initializeOwnerVault(c.id, awaitTask(VaultDeviceIdentityService(&storage).getDeviceName())));
        // The member's device as its registration leaves it, then approved by the owner.
        const QString publicKey = vault_cipher::keyPairFromSeed(std::vector<std::uint8_t>(32, 0x33)).publicKeyBase64();
        // The database makes the id, so it is read back through `returning`; the approval and the
        // final query both need it.
        const QString deviceId =
            m_backend
                ->sql(QStringLiteral("insert into public.vault_devices (company_id, user_id, device_name, public_key)"
                                     " values ($1::uuid, $2::uuid, 'Windows-00AA11', $3) returning id::text as id"),
                      {c.id, office, publicKey})
                .value(0)
                .value(QStringLiteral("id"))
                .toString();
        // The record repeats the inserted row by hand, with neither flag set, as the device is
        // still waiting at this point.
        awaitTask(keys.authorizeDevice(
            c.id, VaultDeviceRecord(deviceId, QStringLiteral("Windows-00AA11"), false, false, publicKey)));

        open(c, c.owner);
        cardOf(QStringLiteral("Carla Neri"))->findChild<QToolButton *>(QStringLiteral("memberRemoveButton"))->click();
        answerDialog(true);
        QTRY_VERIFY(!snack().isEmpty());
        QCOMPARE(snack(), QStringLiteral("Carla Neri rimosso dall’azienda."));
        QVERIFY(!isActive(c, office));
        // Both values are cast to text, so the checks below compare strings whatever the column
        // types are.
        const QJsonObject vault =
            m_backend
                ->sql(
                    QStringLiteral("select (select key_version from public.vault_key_state where company_id = $1::uuid)"
                                   "::text as version, (select revoked from public.vault_devices where id = $2::uuid)"
                                   "::text as revoked"),
                    {c.id, deviceId})
                .value(0);
        // The setup gives the vault its first key version and the single revocation rotates it
        // once, hence 2.
        QCOMPARE(vault.value(QStringLiteral("version")).toString(), QStringLiteral("2"));
        QCOMPARE(vault.value(QStringLiteral("revoked")).toString(), QStringLiteral("true"));
    }

    void cancelInvitation_confirmsAndReloads()
    {
        const TestCompany c = m_backend->createCompany();
        const QString first = TestBackend::uniqueEmail(QStringLiteral("first"));
        const QString second = TestBackend::uniqueEmail(QStringLiteral("second"));
        // Inserted by separate statements in this order, which makes the second invitation the
        // newer one.
        for (const QString &email : {first, second}) {
            m_backend->sql(QStringLiteral("insert into public.company_invitations (company_id, email, role) values"
                                          " ($1::uuid, $2, 'technician')"),
                           {c.id, email});
        }
        open(c, c.owner);
        QCOMPARE(shown(QStringLiteral("invitationName")), (QStringList{second, first})); // newest first
        // Takes the position in the shown list, 0 being the newest. The cards are searched anew on
        // each call, since a reload replaces them.
        const auto cancelButton = [this](int index) {
            return m_window->findChildren<QFrame *>(QStringLiteral("teamInvitationCard"))
                .at(index)
                ->findChild<QPushButton *>(QStringLiteral("invitationCancel"));
        };
        // Position 1 is the older invitation, the one sent to `first`.
        cancelButton(1)->click();
        QCOMPARE(answerDialog(false),
                 QStringLiteral("Vuoi annullare l’invito inviato a ") + first + QStringLiteral("?"));
        // Leaves time for a cancellation sent by mistake, which would take the card away.
        QTest::qWait(50);
        QCOMPARE(shown(QStringLiteral("invitationName")).size(), 2);

        cancelButton(1)->click();
        answerDialog(true);
        QTRY_COMPARE(snack(), QStringLiteral("Invito annullato."));
        QCOMPARE(shown(QStringLiteral("invitationName")), QStringList{second});
        // The row stays in the table with a new status; it is the page that no longer lists it.
        QCOMPARE(
            m_backend->sql(QStringLiteral("select status from public.company_invitations where email = $1"), {first})
                .value(0)
                .value(QStringLiteral("status"))
                .toString(),
            QStringLiteral("cancelled"));

        // Cancelled elsewhere in the meantime: the backend's refusal reaches the user.
        m_backend->sql(QStringLiteral("update public.company_invitations set status = 'cancelled' where email = $1"),
                       {second});
        // Clears "Invito annullato.", which snack() would otherwise still return.
        m_messages->removeAll();
        // Only the second invitation is left, so it is now at position 0. The page does not know
        // yet that it was cancelled.
        cancelButton(0)->click();
        answerDialog(true);
        QTRY_VERIFY(snack().startsWith(QStringLiteral("Errore annullamento invito: ")));
        // Behind the page's prefix the backend's own reason must appear, not just any failure.
        QVERIFY2(snack().contains(QStringLiteral("L’invito non è più in attesa.")), qPrintable(snack()));
    }

    // The dialogs open from the page; it reloads only when one of them reports a change, and
    // shows the invitation's own message after the reload.
    void dialogs_reloadOnlyOnAChange()
    {
        const TestCompany c = m_backend->createCompany();
        TeamPage *page = open(c, c.owner);
        // Renamed behind the page's back: a reload would show it.
        rename(c, c.technician, QStringLiteral("Renato"), QStringLiteral("Nuovo"));

        button(QStringLiteral("teamInviteButton"))->click();
        InviteCompanyMemberDialog *invite = nullptr;
        QTRY_VERIFY((invite = visibleDialog<InviteCompanyMemberDialog>()));
        // Closing without sending reports no change, so the page must not reload.
        invite->reject();
        cardOf(QStringLiteral("Test owner"))->findChild<QToolButton *>(QStringLiteral("memberEditButton"))->click();
        AdminMemberProfileDialog *profile = nullptr;
        QTRY_VERIFY((profile = visibleDialog<AdminMemberProfileDialog>()));
        // The owner's card opens the profile and not the rights dialog that the admin's card leads
        // to further down.
        QVERIFY(!visibleDialog<MemberPermissionDialog>());
        profile->reject();
        // Leaves time for a reload that should not happen; the old name still on the card then
        // shows that there was none.
        QTest::qWait(200);
        QVERIFY(cardOf(QStringLiteral("Test technician")));
        QVERIFY(snack().isEmpty());

        // An invitation sent from the menu entry: the page reloads, then says what happened.
        QCoro::Task<> inviting = entry(page, QStringLiteral("Invita utente")).onSelected();
        // The entry's task is kept in `inviting` while the dialog is open, as it cannot end before
        // the dialog does.
        QTRY_VERIFY((invite = visibleDialog<InviteCompanyMemberDialog>()));
        invite->findChild<QLineEdit *>(QStringLiteral("firstName"))->setText(QStringLiteral("Ines"));
        invite->findChild<QLineEdit *>(QStringLiteral("lastName"))->setText(QStringLiteral("Neri"));
        invite->findChild<QLineEdit *>(QStringLiteral("email"))
            ->setText(TestBackend::uniqueEmail(QStringLiteral("ines")));
        // Called directly and awaited, so the invitation has been dealt with before the entry's
        // own task is waited for.
        awaitTask(invite->sendInvite());
        // Waiting for the entry's task covers the reload and the message, so the checks below need
        // no polling.
        awaitTask(std::move(inviting));
        QCOMPARE(snack(), QStringLiteral("Invito inviato correttamente."));
        QCOMPARE(shown(QStringLiteral("invitationName")), QStringList{"Ines Neri"});
        // The name changed in the table at the start appears only now, which proves that the
        // members were loaded again.
        QVERIFY(cardOf(QStringLiteral("Renato Nuovo")));

        // A member's rights dialog that saves: reloaded with the new name.
        cardOf(QStringLiteral("Test admin"))->findChild<QToolButton *>(QStringLiteral("memberEditButton"))->click();
        MemberPermissionDialog *rights = nullptr;
        QTRY_VERIFY((rights = visibleDialog<MemberPermissionDialog>()));
        rights->findChild<QLineEdit *>(QStringLiteral("firstName"))->setText(QStringLiteral("Alda"));
        // Only the first name was changed, so the card to wait for keeps the old last name: "Alda
        // admin".
        awaitTask(rights->save());
        QTRY_VERIFY(cardOf(QStringLiteral("Alda admin")));
    }

    void emailSettings_opensTheSettingsPageWithTheCompany()
    {
        const TestCompany &c = *m_shared;
        TeamPage *page = open(c, c.owner);
        awaitTask(entry(page, QStringLiteral("Impostazioni email")).onSelected());
        // The cast gives null if some other page is on top.
        auto *settings = qobject_cast<NotificationSettingsPage *>(m_navigator->currentPage());
        QVERIFY(settings);
        // Both the id and the name are compared, so the page must hand on its whole company and
        // not only an identifier.
        QCOMPARE(settings->company().id(), c.id);
        QCOMPARE(settings->company().name(), c.name);
    }

    // A removal under way when the page closes still completes on the backend; nothing is shown.
    void closedPage_dropsResults()
    {
        const TestCompany c = m_backend->createCompany();
        const QString office = addMember(c, QStringLiteral("office"), QStringLiteral("Carla"), QStringLiteral("Neri"));
        auto vault = std::make_shared<FakeVault>();
        vault->devices = {VaultDeviceRecord(QStringLiteral("d1"), QStringLiteral("Portatile"), true, false)};
        // Long enough for the test to replace the page while this one revocation is still pausing.
        vault->delay = std::chrono::milliseconds(300);
        // A QPointer turns null when the page is destroyed, so the test can wait for that without
        // touching a dead object.
        QPointer<TeamPage> page = open(c, c.owner, vault);
        cardOf(QStringLiteral("Carla Neri"))->findChild<QToolButton *>(QStringLiteral("memberRemoveButton"))->click();
        answerDialog(true);
        // From here the revocation is under way, and the check that follows confirms that the
        // member has not been removed yet.
        QTRY_VERIFY(vault->calls.contains(QStringLiteral("start d1")));
        QVERIFY(isActive(c, office));
        m_navigator->setFirstPage(new QWidget); // the page goes while the device is being revoked
        QTRY_VERIFY(!page);
        // The rest of the removal has to run without the page, so the wait is on the backend and
        // is given up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!isActive(c, office), 10000);
        // Gives a late message the time to appear before the host is checked.
        QTest::qWait(100);
        // The message host was made for the window and not for the page, so it can still be asked
        // after the page has gone.
        QVERIFY(m_messages->visibleTexts().isEmpty());
    }
};

MORVANE_TEST_MAIN(TeamPageTest)
#include "team_page_test.moc"
