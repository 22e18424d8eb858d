/*
 * Drives the vault setup page and the code import page in a real window, then reads back what they
 * show by object name. Some tests hand a page a ready-made state with a signed-out client; others
 * create a company on the TestBackend, prepare keys and devices through the vault services and
 * open pages on them. A FakeSecureStorage stands for one computer. Backend, locale and platform
 * fakes last for the whole run, while openWindow() rebuilds the window and cleanup() drops it.
 * Expected texts are Italian except in the French preview test, so each test must start in that
 * language.
 */
#include "backend_client/backend_client.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "models/company/company.h"
#include "models/permissions/member_permission.h"
#include "pages/vault/vault_approve_device_dialog.h"
#include "pages/vault/vault_import_page.h"
#include "pages/vault/vault_setup_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/vault/vault_company_key_service.h"
#include "services/vault/vault_device_identity_service.h"
#include "services/vault/vault_device_key_service.h"
#include "services/vault/vault_device_registry_service.h"
#include "services/vault/vault_import_service.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_file_selector.h"
#include "support/fake_preferences.h"
#include "support/fake_secure_storage.h"
#include "support/role_permissions.h"
#include "support/test_backend.h"
#include "support/texts_named.h"
#include "theme/morvane_theme.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFrame>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// Takes a technician's permission and replaces only the vault access, so test rows differ in
// nothing else. offlinePage() leaves the company role at owner, so a "view" row without buttons
// shows that the page goes by this permission and not by the role.
MemberPermission permissionWith(const QString &vaultAccess)
{
    MemberPermission::Fields fields =
        rolePermission(QStringLiteral("c1"), QStringLiteral("technician"), QStringLiteral("u1"))
            .fields();
    fields.vaultAccess = vaultAccess;
    return MemberPermission(fields);
}

// Leaving revokedAt out of a revoked record describes a revocation whose time is unknown, a case
// the page has its own text for.
VaultDeviceRecord vaultDevice(const QString &id, const QString &name, bool approved, bool revoked,
                              std::optional<QDateTime> revokedAt = std::nullopt)
{
    return VaultDeviceRecord(id, name, approved, revoked, QString(), std::move(revokedAt));
}

// Lists the cards named name from top to bottom. isHidden() tells only a widget's own state and
// not that of its ancestors, so the row around the card is checked as well; otherwise a card in a
// hidden row would still count.
QList<QFrame *> cards(const QWidget *root, const QString &name)
{
    QList<QFrame *> out;
    for (QFrame *card : root->findChildren<QFrame *>(name))
        if (!card->isHidden() && card->parentWidget() && !card->parentWidget()->isHidden())
            out.append(card);
    // Each card sits in its own row of the list: their order is their place in the page.
    std::sort(out.begin(), out.end(), [root](QFrame *a, QFrame *b) {
        // mapTo() needs root to be an ancestor of both cards, which holds because findChildren()
        // found them under it. The cards have different parents, so their own y() values could not
        // be compared.
        return a->mapTo(root, QPoint()).y() < b->mapTo(root, QPoint()).y();
    });
    return out;
}

// Expects a device card: there must be a vaultDeviceName text inside, as the result of findChild()
// is used without a check.
QString cardName(QFrame *card)
{
    return card->findChild<Text *>(QStringLiteral("vaultDeviceName"))->text();
}

} // namespace

// The vault's device page and the technical code import as widgets on the offscreen platform:
// the states a page can show from a given load, and the real flows against the local backend.
class VaultPagesTest : public QObject
{
    Q_OBJECT

private:
    // Declared in order of need: the scope takes the locale controller by pointer and comes after
    // it, so it is destroyed first.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<AppLocaleController> m_locale;
    std::unique_ptr<AppLocaleScope> m_localeScope;
    std::unique_ptr<QWidget> m_window;
    // Platform is given the address of these two fakes in initTestCase(), so they are members that
    // last for the whole run and are unregistered in cleanupTestCase().
    FakePreferences m_preferences;
    FakeFileSelector m_files;
    QTemporaryDir m_dir;
    // Both pointers belong to the current window. They change with each openWindow() and must not
    // be used after cleanup() has dropped that window.
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;

    // Builds a fresh window with a navigator and a message host. Assigning m_window destroys the
    // previous window and the widgets in it, so a test that opens a second window must first copy
    // what it still needs from the first.
    void openWindow()
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_navigator = new Navigator;
        layout->addWidget(m_navigator);
        // The host gets the fake clock, which no test here advances.
        m_messages = new MessageHost(m_window.get(), m_clock.get());
        m_window->resize(1100, 800);
        m_window->show();
        // An empty page lies at the bottom of the stack, so the page under test is pushed over
        // something and can close itself, as the import page does after a finished import.
        m_navigator->setFirstPage(new QWidget);
    }

    // Returns the first visible message, or an empty string when there is none, so a test can poll
    // it with QTRY_COMPARE while a task is still running.
    QString snack() const
    {
        const QStringList texts = m_messages->visibleTexts();
        return texts.isEmpty() ? QString() : texts.first();
    }

    // A page showing a load of our own, offline: the client is signed out, so its own load fails
    // and is dropped once apply() ran.
    VaultSetupPage *offlinePage(VaultSetupPage::Snapshot snapshot, const QString &role = QStringLiteral("owner"))
    {
        // The old window goes before m_offlineClient is replaced on the next line, so a page left
        // in it is not kept with a client that is already gone.
        openWindow();
        m_offlineClient = m_backend->newClient();
        auto *page = new VaultSetupPage(Company(QStringLiteral("c1"), QStringLiteral("Sicurezza Srl"), role), QStringLiteral("u1"), nullptr,
                                        m_offlineClient.get(), &m_offlineStorage);
        m_navigator->push(page);
        page->apply(std::move(snapshot));
        return page;
    }
    // Members and not locals of offlinePage(), because the page keeps working with the client and
    // the storage after that function has returned.
    std::unique_ptr<BackendClient> m_offlineClient;
    FakeSecureStorage m_offlineStorage;

    // Writes into the temporary directory, which is removed with the test object. The file is
    // closed when out goes out of scope, so its content is complete once the caller has the path.
    // A second call with the same name replaces the file.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.path() + u'/' + name;
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
        return path;
    }

    // Runs SQL directly on the backend and returns column "v" of the first row, or an empty string
    // without rows. The query must name its column v and cast it to text, because toString() gives
    // an empty string for a JSON boolean or number.
    QString scalar(const QString &query, const QStringList &params = {})
    {
        const QList<QJsonObject> rows = m_backend->sql(query, params);
        return rows.isEmpty() ? QString() : rows.first().value(QLatin1String("v")).toString();
    }

    // Runs the toolbar entry with this label and waits for its task. An unknown label records a
    // failure, but QFAIL only leaves this helper, so the calling test goes on with its next
    // statement.
    static void chooseEntry(VaultSetupPage *page, const QString &label)
    {
        for (const UnifiedSectionActions::Entry &entry : page->toolbar()->entries())
            if (entry.label == label) {
                awaitTask(entry.onSelected());
                return;
            }
        QFAIL(qPrintable(QStringLiteral("no entry ") + label));
    }

private slots:
    // Runs once before the other tests. The backend has to exist before
    // BackendClient::initialize() can take its address and key, and the locale, theme and platform
    // fakes are in place before a page is built.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_backend = std::make_unique<TestBackend>();
        m_clock = std::make_unique<FakeClock>();
        m_locale = std::make_unique<AppLocaleController>(QStringLiteral("it"));
        m_localeScope = std::make_unique<AppLocaleScope>(m_locale.get());
        MorvaneTheme::light().applyToApplication();
        Platform::setPreferences(&m_preferences);
        Platform::setFileSelector(&m_files);
        awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
    }

    // The window goes first, while the locale scope and the fakes are still there. The Platform
    // pointers are then cleared because m_files and m_preferences end with this object.
    void cleanupTestCase()
    {
        m_window.reset();
        m_localeScope.reset();
        Platform::setFileSelector(nullptr);
        Platform::setPreferences(nullptr);
    }

    // Qt Test calls this after each test function and each data row, also when one has failed, so
    // no test has to restore the language itself. The window is dropped before the switch, so no
    // page of the finished test is there to be retranslated.
    void cleanup()
    {
        m_window.reset();
        if (m_locale->languageCode() != u"it")
            awaitTask(m_locale->setLocale(QStringLiteral("it")));
    }

    // Which buttons one device card offers, by the member's vault access, the device's state,
    // whether it is this device and whether this device could open the company key.
    void deviceButtons_data()
    {
        QTest::addColumn<QString>("access");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("thisDevice");
        QTest::addColumn<bool>("keyAvailable");
        QTest::addColumn<QString>("buttons");
        QTest::newRow("admin, pending, key") << "admin"
                                             << "pending" << false << true << "approve";
        // The same card as in the row above but without the company key. Approving needs the key,
        // while revoking does not: "admin, approved, no key" still expects the revoke button.
        QTest::newRow("admin, pending, no key") << "admin"
                                                << "pending" << false << false << "";
        // A device offers neither button on its own card, even to an administrator holding the
        // key; "admin, own approved card" checks the same for revoking.
        QTest::newRow("admin, own pending card") << "admin"
                                                 << "pending" << true << true << "";
        QTest::newRow("edit, pending, key") << "edit"
                                            << "pending" << false << true << "";
        QTest::newRow("view, pending, key") << "view"
                                            << "pending" << false << true << "";
        QTest::newRow("admin, approved") << "admin"
                                         << "approved" << false << true << "revoke";
        QTest::newRow("admin, approved, no key") << "admin"
                                                 << "approved" << false << false << "revoke";
        QTest::newRow("admin, own approved card") << "admin"
                                                  << "approved" << true << true << "";
        QTest::newRow("edit, approved") << "edit"
                                        << "approved" << false << true << "";
        QTest::newRow("none, approved") << "none"
                                        << "approved" << false << true << "";
        // Revocation is final on this page: a revoked card offers neither a second revoke nor a
        // new approval.
        QTest::newRow("admin, revoked") << "admin"
                                        << "revoked" << false << true << "";
    }
    void deviceButtons()
    {
        QFETCH(QString, access);
        QFETCH(QString, state);
        QFETCH(bool, thisDevice);
        QFETCH(bool, keyAvailable);
        QFETCH(QString, buttons);
        VaultSetupPage::Snapshot snapshot;
        snapshot.permission = permissionWith(access);
        snapshot.keyAvailable = keyAvailable;
        snapshot.localKeyPair = true;
        // A revoked record stays approved, so both flags are set for "revoked". Only "pending"
        // gives approved = false.
        const bool approved = state == QLatin1String("approved") || state == QLatin1String("revoked");
        const VaultDeviceRecord target =
            vaultDevice(QStringLiteral("t"), QStringLiteral("Target"), approved, state == QLatin1String("revoked"),
                        QDateTime::currentDateTimeUtc());
        snapshot.devices = {target};
        // With thisDevice the target is the only device and both the name and the id point to it.
        // Otherwise a second record plays this computer, and the target belongs to somebody else.
        if (thisDevice) {
            snapshot.deviceName = target.deviceName();
            snapshot.currentDeviceId = target.id();
        } else {
            // This device is approved, so only the key and the access decide.
            snapshot.devices.append(vaultDevice(QStringLiteral("me"), QStringLiteral("Mio PC"), true, false));
            snapshot.deviceName = QStringLiteral("Mio PC");
            snapshot.currentDeviceId = QStringLiteral("me");
        }
        VaultSetupPage *page = offlinePage(snapshot);
        // Revoked cards are folded away at first, so the section is opened before the card is
        // looked for.
        if (state == QLatin1String("revoked"))
            page->findChild<QPushButton *>(QStringLiteral("vaultRevokedToggle"))->click();
        QFrame *card = nullptr;
        // A revoked card has another object name, so both names are searched. The deviceId
        // property picks out the target, because the card of "me" can be in the same list.
        for (const QString &name : {QStringLiteral("vaultDeviceCard"), QStringLiteral("vaultRevokedDeviceCard")})
            for (QFrame *candidate : page->findChildren<QFrame *>(name))
                if (candidate->property("deviceId") == QStringLiteral("t"))
                    card = candidate;
        QVERIFY(card);
        QStringList shown;
        if (card->findChild<QPushButton *>(QStringLiteral("vaultApproveButton")))
            shown.append(QStringLiteral("approve"));
        if (card->findChild<QPushButton *>(QStringLiteral("vaultRevokeButton")))
            shown.append(QStringLiteral("revoke"));
        // The buttons are compared as one string. A card without buttons gives "", and one with
        // both would give "approve,revoke", which fits no row and so fails.
        QCOMPARE(shown.join(QLatin1Char(',')), buttons);
    }

    // This device's card: the one action it offers or what it says, and the notices under the
    // heading.
    void currentDeviceCard_data()
    {
        QTest::addColumn<QString>("access");
        QTest::addColumn<QString>("row"); // "", "pending", "approved"
        QTest::addColumn<bool>("otherApproved");
        QTest::addColumn<bool>("localKeyPair");
        QTest::addColumn<bool>("keyAvailable");
        QTest::addColumn<QString>("expected"); // the button's name or the card's messages
        QTest::addColumn<QString>("notice");
        // No device is approved yet and the member is a vault administrator, so this computer may
        // create the vault instead of asking to join it.
        QTest::newRow("first administrator device") << "admin"
                                                    << "" << false << false << false << "vaultInitializeButton"
                                                    << "";
        // One approved device elsewhere is enough to turn the offer from initializing into
        // registering. The key notice appears as well, since this computer has no key yet.
        QTest::newRow("administrator, vault running elsewhere") << "admin"
                                                                << "" << true << false << false << "vaultRegisterButton"
                                                                << "vaultKeyMissingNotice";
        // There is no approved device here either, as in the first row, but an "edit" member may
        // only register and sees the administrator notice.
        QTest::newRow("edit member") << "edit"
                                     << "" << false << false << false << "vaultRegisterButton"
                                     << "vaultAdminNotice";
        QTest::newRow("pending") << "admin"
                                 << "pending" << true << true << false
                                 << "Questo dispositivo è registrato ma deve essere autorizzato da un dispositivo già "
                                    "autorizzato."
                                 << "vaultKeyMissingNotice";
        QTest::newRow("approved with key") << "admin"
                                           << "approved" << false << true << true
                                           << "Questo dispositivo è autorizzato e possiede la Company Vault Key."
                                           << "";
        // The key pair is there but the company key could not be opened. The expected text holds
        // two messages, separated by "|" in the order in which they are read below.
        QTest::newRow("approved, envelope not opened")
            << "admin"
            << "approved" << false << true << false
            << "Il database indica questo dispositivo come autorizzato, ma non è stato possibile aprire il suo "
               "envelope della Company Vault Key.|Non approvare altri dispositivi finché questo stato non viene "
               "risolto."
            << "";
        // The row is approved in the database while the private key is absent from this machine.
        // The text therefore names the missing key and not the envelope, and "view" access adds
        // the administrator notice.
        QTest::newRow("approved, no local key")
            << "view"
            << "approved" << false << false << false
            << "Il database indica questo dispositivo come autorizzato, ma la chiave privata X25519 locale non è "
               "presente su questa macchina.|Non approvare altri dispositivi finché questo stato non viene risolto."
            << "vaultAdminNotice";
    }
    void currentDeviceCard()
    {
        QFETCH(QString, access);
        QFETCH(QString, row);
        QFETCH(bool, otherApproved);
        QFETCH(bool, localKeyPair);
        QFETCH(bool, keyAvailable);
        QFETCH(QString, expected);
        QFETCH(QString, notice);
        VaultSetupPage::Snapshot snapshot;
        snapshot.permission = permissionWith(access);
        snapshot.localKeyPair = localKeyPair;
        snapshot.keyAvailable = keyAvailable;
        snapshot.deviceName = QStringLiteral("Windows-ABC123");
        if (otherApproved)
            snapshot.devices.append(vaultDevice(QStringLiteral("o"), QStringLiteral("Ufficio"), true, false));
        // An empty row leaves currentDeviceId unset, which is how the page learns that this
        // computer is not registered.
        if (!row.isEmpty()) {
            snapshot.devices.append(vaultDevice(QStringLiteral("me"), QStringLiteral("Windows-ABC123"),
                                                row == QLatin1String("approved"), false));
            snapshot.currentDeviceId = QStringLiteral("me");
        }
        VaultSetupPage *page = offlinePage(snapshot);
        QWidget *card = page->findChild<QFrame *>(QStringLiteral("vaultCurrentDeviceCard"));
        QVERIFY(card);
        // The expected column has two meanings. Object names start with "vault", while the Italian
        // messages start with "Questo" or "Il", so the prefix tells a button from a text.
        if (expected.startsWith(QLatin1String("vault"))) {
            auto *button = card->findChild<QPushButton *>(expected);
            QVERIFY(button);
            // Exactly one button, so initializing and registering can never be offered together.
            QCOMPARE(card->findChildren<QPushButton *>().size(), 1);
        } else {
            QVERIFY(card->findChildren<QPushButton *>().isEmpty());
            // Messages come before warnings here whatever their place in the card, so the expected
            // strings must be written in that order.
            QStringList messages = textsNamed(card, QStringLiteral("vaultCurrentDeviceMessage"))
                                   + textsNamed(card, QStringLiteral("vaultCurrentDeviceWarning"));
            QCOMPARE(messages.join(QLatin1Char('|')), expected);
        }
        // Checks presence and absence at once. For "edit member" the first notice must exist and
        // the second must not; an empty notice column means that neither may exist.
        for (const QString &name : {QStringLiteral("vaultAdminNotice"), QStringLiteral("vaultKeyMissingNotice")})
            QCOMPARE(page->findChild<QFrame *>(name) != nullptr, name == notice);
    }

    // A failed registration replaces the content with the error view.
    void registrationFailureShowsTheErrorView()
    {
        VaultSetupPage::Snapshot snapshot;
        snapshot.permission = permissionWith(QStringLiteral("edit"));
        snapshot.deviceName = QStringLiteral("Windows-ABC123");
        VaultSetupPage *page = offlinePage(snapshot);
        auto *button = page->findChild<QPushButton *>(QStringLiteral("vaultRegisterButton"));
        QCOMPARE(button->text(), QStringLiteral("Registra questo dispositivo"));
        // The client is signed out, so the registration cannot succeed. The task still ends
        // normally: the failure is kept in errorMessage() and is not thrown to the caller.
        awaitTask(page->registerCurrentDevice());
        QVERIFY(!page->isBusy());
        QVERIFY(page->errorMessage().has_value());
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("vaultSetupError"))->isVisible());
    }

    // Density and order: one row shows no status line; Z-A reorders both lists but not the print;
    // a revocation without its time says so.
    void densitySortAndRevokedCards()
    {
        VaultSetupPage::Snapshot snapshot;
        snapshot.permission = permissionWith(QStringLiteral("admin"));
        snapshot.deviceName = QStringLiteral("beta");
        snapshot.currentDeviceId = QStringLiteral("2");
        // Built in local time and stored as UTC. The page is expected to show 07:05 again, so it
        // must convert back, and the test passes in whatever time zone the machine has.
        const QDateTime revokedAt = QDateTime(QDate(2026, 3, 4), QTime(7, 5));
        // The names mix upper and lower case, and the list is in neither sorted order. "Zeta" is
        // revoked without a time and "delta" with one, for the two revocation texts checked below.
        snapshot.devices = {vaultDevice(QStringLiteral("1"), QStringLiteral("gamma"), false, false),
                            vaultDevice(QStringLiteral("2"), QStringLiteral("beta"), true, false),
                            vaultDevice(QStringLiteral("3"), QStringLiteral("Alfa"), true, false),
                            vaultDevice(QStringLiteral("4"), QStringLiteral("Zeta"), true, true),
                            vaultDevice(QStringLiteral("5"), QStringLiteral("delta"), true, true, revokedAt.toUTC())};
        VaultSetupPage *page = offlinePage(snapshot);
        // The print follows the order of the snapshot, not the order on screen, and includes
        // revoked devices even while their section is folded.
        const QStringList printed{QStringLiteral("gamma • In attesa"), QStringLiteral("beta • Approvato"),
                                  QStringLiteral("Alfa • Approvato"), QStringLiteral("Zeta • Approvato • Revocato"),
                                  QStringLiteral("delta • Approvato • Revocato")};
        QCOMPARE(page->printLines(), printed);
        // Reads the cards anew at each call, so it can be polled while the page is still
        // redrawing.
        const auto names = [page](const QString &kind) {
            QStringList out;
            for (QFrame *card : cards(page, kind))
                out.append(cardName(card));
            return out;
        };
        QCOMPARE(names(QStringLiteral("vaultDeviceCard")),
                 (QStringList{QStringLiteral("Alfa"), QStringLiteral("beta"), QStringLiteral("gamma")}));
        // Three statuses for five devices, as the revoked ones are not shown yet. The order is
        // Alfa, beta, gamma, and beta carries the extra words because its id is the current device
        // id.
        QCOMPARE(textsNamed(page, QStringLiteral("vaultDeviceStatus")),
                 (QStringList{QStringLiteral("Autorizzato"), QStringLiteral("Autorizzato • Questo dispositivo"),
                              QStringLiteral("In attesa")}));
        auto *toggle = page->findChild<QPushButton *>(QStringLiteral("vaultRevokedToggle"));
        QCOMPARE(toggle->text(), QStringLiteral("Mostra revocati (2)"));
        toggle->click();
        // This pair shows that sorting ignores case: by character codes "Zeta" would come before
        // "delta", since capitals come first.
        QTRY_COMPARE(names(QStringLiteral("vaultRevokedDeviceCard")),
                     (QStringList{QStringLiteral("delta"), QStringLiteral("Zeta")}));
        // Looked up again instead of read through toggle, so the check does not depend on the old
        // button outliving the click.
        QCOMPARE(page->findChild<QPushButton *>(QStringLiteral("vaultRevokedToggle"))->text(),
                 QStringLiteral("Nascondi revocati (2)"));
        QStringList revokedLines;
        for (QFrame *card : cards(page, QStringLiteral("vaultRevokedDeviceCard")))
            revokedLines.append(textsNamed(card, QStringLiteral("vaultDeviceStatus")));
        QCOMPARE(revokedLines, (QStringList{QStringLiteral("Revocato il 04/03/2026 alle 07:05 • Accesso revocato"),
                                            QStringLiteral("Data revoca non disponibile • Accesso revocato")}));

        // The section of revoked cards stays open through the change, so both lists can be checked
        // for the reversed order.
        chooseEntry(page, QStringLiteral("Ordina Z-A"));
        QTRY_COMPARE(names(QStringLiteral("vaultDeviceCard")),
                     (QStringList{QStringLiteral("gamma"), QStringLiteral("beta"), QStringLiteral("Alfa")}));
        QCOMPARE(names(QStringLiteral("vaultRevokedDeviceCard")),
                 (QStringList{QStringLiteral("Zeta"), QStringLiteral("delta")}));
        QCOMPARE(page->printLines(), printed);
        chooseEntry(page, QStringLiteral("Ordina A-Z"));
        QTRY_COMPARE(names(QStringLiteral("vaultDeviceCard")),
                     (QStringList{QStringLiteral("Alfa"), QStringLiteral("beta"), QStringLiteral("gamma")}));

        // The three cards remain at the lowest density and only their status lines disappear,
        // which keeps more devices in view without dropping one.
        page->setViewRows(1);
        QTRY_COMPARE(names(QStringLiteral("vaultDeviceCard")).size(), 3);
        QVERIFY(textsNamed(page, QStringLiteral("vaultDeviceStatus")).isEmpty());
    }

    // Two computers: B registers, A approves. The fingerprint A is asked to compare is the one
    // B shows for itself, and nothing is approved until the comparison is ticked.
    void approvalComparesFingerprints()
    {
        const TestCompany company = m_backend->createCompany();
        // Two storages stand for two computers, so each gets its own device name and its own keys.
        FakeSecureStorage storageA;
        FakeSecureStorage storageB;
        const QString nameA = awaitTask(VaultDeviceIdentityService(&storageA).getDeviceName());
        const QString nameB = awaitTask(VaultDeviceIdentityService(&storageB).getDeviceName());
        // The owner creates the vault from A, which makes A an approved device holding the company
        // key. B is only registered on the next line and so starts as pending.
        awaitTask(VaultCompanyKeyService(*company.owner.client, &storageA).initializeOwnerVault(company.id, nameA));
        const VaultDeviceRecord b = awaitTask(
            VaultDeviceRegistryService(*company.admin.client, &storageB).registerCurrentDevice(company.id, nameB));

        openWindow();
        auto *pageB = new VaultSetupPage(Company(company.id, company.name, company.admin.role), company.admin.user.id, nullptr,
                                         company.admin.client.get(), &storageB);
        m_navigator->push(pageB);
        // No snapshot is applied in this test: the page loads from the backend, and its load has
        // to finish before the widgets are read.
        QTRY_VERIFY_WITH_TIMEOUT(!pageB->isLoading(), 15000);
        QVERIFY2(!pageB->errorMessage(), qPrintable(pageB->errorMessage().value_or(QString())));
        const QStringList ownB = textsNamed(pageB->findChild<QFrame *>(QStringLiteral("vaultCurrentDeviceCard")),
                                            QStringLiteral("vaultDeviceFingerprint"));
        QCOMPARE(ownB.size(), 1);
        // 31 colons separate 32 groups, so the whole fingerprint is shown and not a shortened one.
        QCOMPARE(ownB.first().count(QLatin1Char(':')), 31);
        QCOMPARE(textsNamed(pageB, QStringLiteral("vaultCurrentDeviceStatus")),
                 QStringList{QStringLiteral("In attesa di approvazione")});

        // Replaces the window and pageB with it. The fingerprint was already copied to ownB, the
        // only thing needed from B's page.
        openWindow();
        auto *pageA = new VaultSetupPage(Company(company.id, company.name, company.owner.role), company.owner.user.id, nullptr,
                                         company.owner.client.get(), &storageA);
        m_navigator->push(pageA);
        QTRY_VERIFY_WITH_TIMEOUT(!pageA->isLoading(), 15000);
        QVERIFY(pageA->canApproveFromCurrentDevice());
        QPushButton *approve = nullptr;
        // The card is found by the id that the registration returned. If B's card is missing or
        // offers no approval, approve stays null and the check below fails.
        for (QFrame *card : pageA->findChildren<QFrame *>(QStringLiteral("vaultDeviceCard")))
            if (card->property("deviceId") == b.id())
                approve = card->findChild<QPushButton *>(QStringLiteral("vaultApproveButton"));
        QVERIFY(approve);
        approve->click();
        VaultApproveDeviceDialog *dialog = nullptr;
        // The dialog opens asynchronously, so the search is repeated. The assignment happens
        // inside the macro, and the extra parentheses keep it a single tested expression.
        QTRY_VERIFY((dialog = m_window->findChild<VaultApproveDeviceDialog *>()));
        QCOMPARE(dialog->findChild<Text *>(QStringLiteral("vaultApproveDeviceName"))->text(), nameB);
        QCOMPARE(dialog->findChild<Text *>(QStringLiteral("vaultApproveFingerprint"))->text(), ownB.first());
        QVERIFY(!dialog->approveButton()->isEnabled());
        // Clicking the disabled button must change nothing: the dialog stays open and the row read
        // below is still "false".
        QTest::mouseClick(dialog->approveButton(), Qt::LeftButton);
        QVERIFY(dialog->isVisible());
        // Reads the row from the database and not from a page, so it shows what was stored
        // whatever the window displays.
        const auto approvedB = [&] {
            return scalar(QStringLiteral("select approved::text as v from public.vault_devices where id = $1::uuid"),
                          {b.id()});
        };
        QCOMPARE(approvedB(), QStringLiteral("false"));
        dialog->compared()->setChecked(true);
        QVERIFY(dialog->approveButton()->isEnabled());
        dialog->approveButton()->click();
        // The approval runs in the background after the click. Waiting for its message first means
        // that the row is read only after the approval has finished.
        QTRY_COMPARE_WITH_TIMEOUT(snack(), nameB + QStringLiteral(" autorizzato."), 15000);
        QCOMPARE(approvedB(), QStringLiteral("true"));
    }

    // Two members of one company on one computer (one secure storage, so one device name): the
    // second is offered his own registration instead of the first one's row, and once approved
    // both open the vault here, each with his own key.
    void twoMembersOnOneComputer()
    {
        const TestCompany company = m_backend->createCompany();
        FakeSecureStorage computer;
        const QString name = awaitTask(VaultDeviceIdentityService(&computer).getDeviceName());
        awaitTask(VaultCompanyKeyService(*company.owner.client, &computer).initializeOwnerVault(company.id, name));
        const auto openPage = [&](const TestMember &member) {
            openWindow();
            auto *page = new VaultSetupPage(Company(company.id, company.name, member.role), member.user.id, nullptr,
                                            member.client.get(), &computer);
            m_navigator->push(page);
            // On failure the QTRY macros use a plain return, which does not compile in a lambda
            // that returns a page. The inner lambda returns nothing and is called at once; after a
            // timeout the outer one still returns the page.
            [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 15000); }();
            return page;
        };
        const auto currentCard = [](VaultSetupPage *page) {
            return page->findChild<QFrame *>(QStringLiteral("vaultCurrentDeviceCard"));
        };
        const auto statuses = [](VaultSetupPage *page) {
            return textsNamed(page, QStringLiteral("vaultDeviceStatus"));
        };

        // The computer already has an approved row, but it belongs to the owner. The admin must
        // see "not registered" without a warning about a missing key.
        VaultSetupPage *second = openPage(company.admin);
        QVERIFY2(!second->errorMessage(), qPrintable(second->errorMessage().value_or(QString())));
        QCOMPARE(textsNamed(second, QStringLiteral("vaultCurrentDeviceStatus")),
                 QStringList{QStringLiteral("Non registrato")});
        QVERIFY(currentCard(second)->findChild<QPushButton *>(QStringLiteral("vaultRegisterButton")));
        QVERIFY(textsNamed(second, QStringLiteral("vaultCurrentDeviceWarning")).isEmpty());
        // The first member's row, of the same name, is not this member's device.
        QCOMPARE(statuses(second), QStringList{QStringLiteral("Autorizzato")});
        QCOMPARE(textsNamed(second, QStringLiteral("vaultDeviceName")), QStringList{name});

        currentCard(second)->findChild<QPushButton *>(QStringLiteral("vaultRegisterButton"))->click();
        // Registering and reloading go on after the click, so the status is polled until the new
        // row is shown as pending.
        QTRY_COMPARE_WITH_TIMEOUT(textsNamed(second, QStringLiteral("vaultCurrentDeviceStatus")),
                                  QStringList{QStringLiteral("In attesa di approvazione")}, 15000);
        QVERIFY(!second->errorMessage());
        // Copied out as a value, because opening the owner's page below destroys this page with
        // its window.
        const std::optional<VaultDeviceRecord> pending = second->currentDevice();
        QVERIFY(pending);

        // The first member on the same computer still finds his own row, and approves the other.
        VaultSetupPage *first = openPage(company.owner);
        QCOMPARE(textsNamed(first, QStringLiteral("vaultCurrentDeviceStatus")),
                 QStringList{QStringLiteral("Autorizzato")});
        QCOMPARE(textsNamed(first, QStringLiteral("vaultCurrentDeviceMessage")),
                 QStringList{QStringLiteral("Questo dispositivo è autorizzato e possiede la Company Vault Key.")});
        // Both rows carry the same device name, so sorting by name does not settle which comes
        // first. The statuses are sorted here to make the comparison independent of that.
        QStringList firstStatuses = statuses(first);
        firstStatuses.sort();
        QCOMPARE(firstStatuses, (QStringList{QStringLiteral("Autorizzato • Questo dispositivo"),
                                             QStringLiteral("In attesa")}));
        QCOMPARE(first->findChildren<QPushButton *>(QStringLiteral("vaultApproveButton")).size(), 1);
        // Approves through the service, as the dialog has its own test above. What matters here is
        // what the second member finds afterwards.
        awaitTask(VaultCompanyKeyService(*company.owner.client, &computer).authorizeDevice(company.id, *pending));

        second = openPage(company.admin);
        QCOMPARE(textsNamed(second, QStringLiteral("vaultCurrentDeviceMessage")),
                 QStringList{QStringLiteral("Questo dispositivo è autorizzato e possiede la Company Vault Key.")});
        // The page must settle on the row that was registered before, not on the owner's row of
        // the same name and not on a new one.
        QCOMPARE(second->currentDevice()->id(), pending->id());
        const morvane::safe::SecureBuffer ownerKey =
            awaitTask(VaultCompanyKeyService(*company.owner.client, &computer).requireCompanyKey(company.id, name));
        const morvane::safe::SecureBuffer adminKey =
            awaitTask(VaultCompanyKeyService(*company.admin.client, &computer).requireCompanyKey(company.id, name));
        // The sizes must be compared first: std::equal is given only the start of the second
        // buffer and would read past its end if the admin's key were shorter.
        QCOMPARE(adminKey.size(), ownerKey.size());
        QVERIFY(std::equal(ownerKey.data(), ownerKey.data() + ownerKey.size(), adminKey.data()));
    }

    // The backend, not only the page, keeps approval to vault administrators: an "edit" member
    // holding the company key is refused.
    void editMemberCannotApprove()
    {
        const TestCompany company = m_backend->createCompany();
        // Sets the vault level directly in the database. The conflict clause covers a member who
        // already has a permission row, which is then updated instead of rejected as a duplicate.
        const auto setVault = [&](const QString &userId, const QString &level) {
            m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id,"
                                          " vault_access) values ($1::uuid, $2::uuid, $3) on conflict (company_id,"
                                          " user_id) do update set vault_access = excluded.vault_access"),
                           {company.id, userId, level});
        };
        FakeSecureStorage owner, admin, technician;
        const auto nameOf = [](FakeSecureStorage &s) {
            return awaitTask(VaultDeviceIdentityService(&s).getDeviceName());
        };
        awaitTask(
            VaultCompanyKeyService(*company.owner.client, &owner).initializeOwnerVault(company.id, nameOf(owner)));
        // The admin's device is registered and authorized while the member still has his original
        // access; his level is lowered only afterwards.
        const VaultDeviceRecord adminDevice = awaitTask(
            VaultDeviceRegistryService(*company.admin.client, &admin).registerCurrentDevice(company.id, nameOf(admin)));
        awaitTask(VaultCompanyKeyService(*company.owner.client, &owner).authorizeDevice(company.id, adminDevice));
        setVault(company.admin.user.id, QStringLiteral("edit"));
        // Shows that the member can still open the company key after the change to "edit". Without
        // this step the refusal below could just as well come from a missing key.
        awaitTask(VaultCompanyKeyService(*company.admin.client, &admin).requireCompanyKey(company.id, nameOf(admin)));
        setVault(company.technician.user.id, QStringLiteral("view"));
        const VaultDeviceRecord techDevice =
            awaitTask(VaultDeviceRegistryService(*company.technician.client, &technician)
                          .registerCurrentDevice(company.id, nameOf(technician)));
        bool refused = false;
        // awaitTask() throws the task's failure here. As a caught std::exception does not tell why
        // it was thrown, the row is also read to confirm that the device stayed unapproved.
        try {
            awaitTask(VaultCompanyKeyService(*company.admin.client, &admin).authorizeDevice(company.id, techDevice));
        } catch (const std::exception &) {
            refused = true;
        }
        QVERIFY(refused);
        QCOMPARE(scalar(QStringLiteral("select approved::text as v from public.vault_devices where id = $1::uuid"),
                        {techDevice.id()}),
                 QStringLiteral("false"));
    }

    // Every text of the import page's table exists in the three other languages.
    void importTextsInFourLanguages()
    {
        // Label::count marks the end of the enum, so a label added before it is checked without
        // touching this test. The values must stay consecutive from zero for the casts to be
        // valid.
        for (int i = 0; i < static_cast<int>(VaultImportPage::Label::count); ++i) {
            const auto label = static_cast<VaultImportPage::Label>(i);
            const QString italian = VaultImportPage::text(label, QStringLiteral("it"));
            QVERIFY(!italian.isEmpty());
            for (const QString &code : {QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de")}) {
                const QString translated = VaultImportPage::text(label, code);
                // A translation equal to the Italian text counts as missing, so a word spelled
                // alike in two languages would fail here too.
                QVERIFY2(!translated.isEmpty() && translated != italian, qPrintable(code + u' ' + italian));
            }
            // Spanish stands for a language without texts of its own: such a code falls back to
            // English and not to Italian.
            QCOMPARE(VaultImportPage::text(label, QStringLiteral("es")),
                     VaultImportPage::text(label, QStringLiteral("en")));
        }
    }

    // A prepared file shown in French: summary, row card with the masked code, and the empty
    // import that only says so.
    void importPreviewInFrench()
    {
        // Switched before the page is built, so the page is French from the start. cleanup() sets
        // the language back to Italian.
        awaitTask(m_locale->setLocale(QStringLiteral("fr")));
        openWindow();
        m_offlineClient = m_backend->newClient();
        auto *page =
            new VaultImportPage(Company(QStringLiteral("c1"), QStringLiteral("Sicurezza Srl"), QStringLiteral("owner")),
                                std::nullopt, std::nullopt, nullptr, m_offlineClient.get(), &m_offlineStorage);
        m_navigator->push(page);
        VaultImportPreview preview;
        preview.table.fileName = QStringLiteral("codici.xlsx");
        // No status is set on this row: the default is unmatched, as the expected counts of one
        // unmatched and none ready confirm.
        VaultImportRow unmatched;
        unmatched.rowNumber = 2;
        unmatched.title = QStringLiteral("Installatore");
        unmatched.value = QStringLiteral("123456789");
        unmatched.username = QStringLiteral("tecnico");
        unmatched.message =
            QStringLiteral("Cliente non riconosciuto. Associazione automatica non certa: riga non importata.");
        VaultImportRow invalid;
        invalid.rowNumber = 3;
        invalid.title = QStringLiteral("Codice tecnico");
        invalid.status = VaultImportStatus::invalid;
        preview.rows = {unmatched, invalid};
        // Puts the rows straight into the page, without a file and without asking the backend for
        // customers.
        page->setPreview(preview);
        QStringList shown;
        // Visibility is asked relative to the window, so texts in parts that the page keeps hidden
        // are left out.
        for (Text *text : page->findChildren<Text *>())
            if (text->isVisibleTo(m_window.get()))
                shown.append(text->text());
        // Only the presence of each text is checked, and a failure prints the whole list. The code
        // 123456789 must appear masked with just its last two digits, while the type stays Italian
        // because it is a stored value and not a label.
        for (const QString &expected :
             {QStringLiteral("Importer des codes techniques"), QStringLiteral("Importation automatique"),
              QStringLiteral("codici.xlsx"), QStringLiteral("Prêtes: 0"), QStringLiteral("Non associées: 1"),
              QStringLiteral("Doublons: 0"), QStringLiteral("Non valides: 1"), QStringLiteral("Ligne 2 · Installatore"),
              QStringLiteral("Ignorée"), QStringLiteral("Non valide"), QStringLiteral("Client: —"),
              QStringLiteral("Installation: —"), QStringLiteral("Type: Codice tecnico"),
              QStringLiteral("Code: ••••••••89"), QStringLiteral("Utilisateur: tecnico")})
            QVERIFY2(shown.contains(expected), qPrintable(expected + u'\n' + shown.join(u'\n')));
        QCOMPARE(page->findChild<QPushButton *>(QStringLiteral("vaultImportPick"))->text(),
                 QStringLiteral("Choisir un autre fichier"));

        // Neither row is ready, so there is nothing to confirm: the task ends by itself with a
        // message, and a question or result dialog would be wrong here.
        awaitTask(page->importCodes());
        QCOMPARE(snack(), QStringLiteral("Aucun code technique n’a été associé automatiquement à une installation."));
        QVERIFY(!m_window->findChild<QDialog *>());
    }

    // From the file to the stored codes: the preview, the question, the result, and the page
    // closing with true; a file of another kind shows its error and keeps the preview.
    void importFromAFile()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customerId = scalar(QStringLiteral("insert into public.customers (company_id, customer_type,"
                                                         " company_name, vat_number) values ($1::uuid, 'company',"
                                                         " 'Rossi Srl', '01234567890') returning id::text as v"),
                                          {company.id});
        // The customer has this single system, so a row recognized by its VAT number leads to one
        // possible target.
        const QString systemId = scalar(QStringLiteral("insert into public.systems (company_id, customer_id, "
                                                       "system_type, name) values ($1::uuid, $2::uuid, 'intrusion', "
                                                       "'Centrale') returning id::text as v"),
                                        {company.id, customerId});
        FakeSecureStorage storage;
        const QString name = awaitTask(VaultDeviceIdentityService(&storage).getDeviceName());
        awaitTask(VaultCompanyKeyService(*company.owner.client, &storage).initializeOwnerVault(company.id, name));

        openWindow();
        auto *page = new VaultImportPage(Company(company.id, company.name, company.owner.role), std::nullopt,
                                         std::nullopt, nullptr, company.owner.client.get(), &storage);
        // The task is kept because it finishes only when the page closes, and then carries the
        // page's result.
        auto closing = m_navigator->push(page);
        // The answer is queued before pickFile() asks for it. The second line of the file has the
        // customer's VAT number exactly, the first has it with a prefix and spaces, and the third
        // belongs to no customer.
        m_files.openAnswers.append(
            {writeFile(QStringLiteral("codici.csv"), "Partita IVA;Titolo;Codice\nIT 0123456789 0;Master;1111\n"
                                                     "01234567890;Installatore;2222\n99999999999;Altro;3333\n")});
        awaitTask(page->pickFile());
        QVERIFY2(!page->error(), qPrintable(page->error().value_or(QString())));
        // Only the exact number 01234567890 is matched. "IT 0123456789 0" and 99999999999 make up
        // the two unmatched rows, so neither the prefix nor the inner spaces are accepted.
        QCOMPARE(page->preview()->count(VaultImportStatus::ready), 1);
        QCOMPARE(page->preview()->count(VaultImportStatus::unmatched), 2);

        m_files.openAnswers.append({writeFile(QStringLiteral("codici.txt"), "x")});
        awaitTask(page->pickFile());
        QVERIFY(page->error());
        QVERIFY2(page->error()->endsWith(QStringLiteral("Formato non supportato. Usa CSV oppure XLSX.")),
                 qPrintable(*page->error()));
        // The earlier preview survives the failed choice, and it is the one imported below.
        QVERIFY(page->preview());
        QCOMPARE(page->findChild<Text *>(QStringLiteral("vaultImportErrorText"))->text(), *page->error());

        // Not awaited yet: the task stops at the confirmation and again at the result, so waiting
        // here would never end. The polling below lets it run on between the clicks.
        auto importing = page->importCodes();
        QDialog *question = nullptr;
        QTRY_VERIFY((question = m_window->findChild<QDialog *>(QStringLiteral("vaultImportConfirm"))));
        question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        QDialog *result = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((result = m_window->findChild<QDialog *>(QStringLiteral("vaultImportResult"))), 15000);
        // The three rows add up: one ready row is imported, and the two unmatched ones are skipped
        // without counting as errors.
        QCOMPARE(result->findChild<Text *>(QStringLiteral("vaultImportResultText"))->text(),
                 QStringLiteral("Importati: 1\nSaltati: 2\nErrori: 0"));
        result->findChild<QPushButton *>(QStringLiteral("vaultImportResultOk"))->click();
        awaitTask(std::move(importing));
        // The page closes itself after the result is confirmed. The value true is what its opener
        // receives.
        QCOMPARE(awaitTask(std::move(closing)), QVariant(true));
        // Finding the entry by system id shows that the code was attached to the customer's
        // system. The title is that of the second line, and the file has no type column, so the
        // type is the default.
        QCOMPARE(scalar(QStringLiteral("select title || ':' || credential_type as v from public.vault_entries where "
                                       "system_id = $1::uuid"),
                        {systemId}),
                 QStringLiteral("Installatore:Codice tecnico"));
    }
};

// The moc file is included after the class because a Q_OBJECT class defined in a .cpp has no
// header for moc to work from. It provides the meta-object through which Qt Test finds the private
// slots.
MORVANE_TEST_MAIN(VaultPagesTest)
#include "vault_pages_test.moc"
