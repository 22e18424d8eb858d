#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/fake_secure_storage.h"
#include "support/test_backend.h"
#include "support/wait_times.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "main/authenticated_home.h"
#include "main/authentication_switch.h"
#include "main/morvane_app.h"
#include "main/morvane_root_view.h"
#include "models/notifications/push_category.h"
#include "pages/devices/app_device_access_gate.h"
#include "pages/home/dashboard_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/notifications/communications_push_service.h"
#include "widgets/home/quick_action_tile.h"
#include "widgets/team/permission_module_tile.h"
#include "widgets/text/text.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMenu>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

// The module columns of a stored permission that are on.
QStringList moduleColumnsOn(const MemberPermission &permission)
{
    QStringList on;
    const QJsonObject row = permission.toUpsertMap();
    for (auto it = row.constBegin(); it != row.constEnd(); ++it)
        if ((it.key().startsWith(QLatin1String("can_view_")) || it.key().startsWith(QLatin1String("can_edit_")))
            && it.value().toBool())
            on.append(it.key());
    on.sort();
    return on;
}

} // namespace

// Every section opens from each place its registry entry claims, through the real openers of a
// signed-in owner's application. The rows come from the registry, so a new section is covered
// as soon as it is registered.
class SectionRegistryTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void everyPushCategoryOpensOneSection();
    void everyNameHasItsTranslation();
    void sectionsOpenFromEveryPlaceTheyClaim_data();
    void sectionsOpenFromEveryPlaceTheyClaim();
    void permissionRowsWriteTheirSectionsColumns_data();
    void permissionRowsWriteTheirSectionsColumns();

private:
    DashboardPage *dashboard() const;
    Navigator *navigator() const { return m_root->app()->navigator(); }
    void openNotice(const QString &category);
    // Opens the dashboard's actions menu and picks `value` as a user would; the entry's text, or
    // nothing when the menu does not offer it.
    std::optional<QString> pickInActionsMenu(const QString &value);

    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<FakePreferences> m_preferences;
    std::unique_ptr<FakeSecureStorage> m_secureStorage;
    std::unique_ptr<MorvaneRootView> m_root;
    std::optional<TestCompany> m_company;
};

void SectionRegistryTest::initTestCase()
{
    m_backend = std::make_unique<TestBackend>();
    qputenv("MORVANE_CLOUD_URL", m_backend->url().toString().toUtf8());
    qputenv("MORVANE_CLOUD_PUBLISHABLE_KEY", m_backend->anonKey().toUtf8());
    m_preferences = std::make_unique<FakePreferences>();
    m_secureStorage = std::make_unique<FakeSecureStorage>();
    Platform::setPreferences(m_preferences.get());
    Platform::setSecureStorage(m_secureStorage.get());

    m_root = std::make_unique<MorvaneRootView>();
    m_root->resize(1280, 800); // the dashboard's wide layout, with its full actions menu
    m_root->show();
    awaitTask(m_root->start());
    QVERIFY(m_root->app());

    m_company = m_backend->createCompany();
    const TestUser &owner = m_company->owner.user;
    m_backend->storeDevices(*m_secureStorage, owner.id);
    m_backend->signIn(BackendClient::instance(), owner.email, owner.password);
    AppDeviceAccessGate *gate = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((gate = m_root->app()->deviceAccessGate()) && gate->showsChild(), kLoadWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(dashboard() && !dashboard()->model().isLoading(), kLoadWaitMs);
    QVERIFY(dashboard()->model().company());
    QVERIFY(dashboard()->isWebLayout());
    QCOMPARE(navigator()->depth(), 1);
}

void SectionRegistryTest::cleanup()
{
    if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
        dialog->reject();
    if (m_root && m_root->app())
        while (navigator()->depth() > 1)
            navigator()->pop();
    QCoreApplication::processEvents();
}

void SectionRegistryTest::cleanupTestCase()
{
    m_root.reset();
    Platform::setSecureStorage(nullptr);
    Platform::setPreferences(nullptr);
}

DashboardPage *SectionRegistryTest::dashboard() const
{
    auto *home = qobject_cast<AuthenticatedHome *>(m_root->app()->authenticationSwitch()->current());
    return home ? qobject_cast<DashboardPage *>(home->content()) : nullptr;
}

void SectionRegistryTest::openNotice(const QString &category)
{
    CommunicationsPushService &push = CommunicationsPushService::instance();
    {
        // Handed over as a tapped notice, opened the way the application does on its signal.
        const QSignalBlocker blocker(&push);
        push.openNotice({{QStringLiteral("companyId"), m_company->id},
                         {QStringLiteral("userId"), m_company->owner.user.id},
                         {QStringLiteral("category"), category},
                         {QStringLiteral("entityId"), QStringLiteral("3f1d2c4b-5a6e-4f70-8a9b-0c1d2e3f4a5b")}});
    }
    awaitTask(m_root->app()->openPushCompany());
    QCoreApplication::processEvents(); // the after-frame push
}

std::optional<QString> SectionRegistryTest::pickInActionsMenu(const QString &value)
{
    auto *button = dashboard()->findChild<QToolButton *>(QStringLiteral("webActions"));
    if (!button)
        return std::nullopt;
    std::optional<QString> picked;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto *menu = button->findChild<QMenu *>(QStringLiteral("dashboardActionsMenu"));
        if (!menu || !menu->isVisible())
            return;
        poll.stop();
        for (QAction *action : menu->actions()) {
            if (action->data().toString() == value) {
                picked = action->text();
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        menu->close();
    });
    poll.start();
    QTest::mouseClick(button, Qt::LeftButton); // returns once the menu closed
    return picked;
}

// The sidebar, the dashboard's modules and its actions menu show these names in every language.
void SectionRegistryTest::everyNameHasItsTranslation()
{
    QStringList missing;
    for (const SectionEntry &entry : SectionRegistry::instance().entries()) {
        if (!hasUiLiteralRow(entry.label))
            missing.append(entry.key + QStringLiteral(": ") + entry.label);
        if (entry.menu && !hasUiLiteralRow(entry.menu->label))
            missing.append(entry.key + QStringLiteral(" menu: ") + entry.menu->label);
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
}

void SectionRegistryTest::everyPushCategoryOpensOneSection()
{
    // A category no section claims would open the chat instead of its own page; one claimed
    // twice would leave a section unreachable; one outside the list is never sent.
    for (const PushCategory &category : PushCategory::all()) {
        QStringList claiming;
        for (const SectionEntry &entry : SectionRegistry::instance().entries())
            if (entry.notice && entry.notice->category == category.key())
                claiming.append(entry.key);
        QVERIFY2(claiming.size() == 1, qPrintable(category.key() + QStringLiteral(": ") + claiming.join(u',')));
    }
    for (const SectionEntry &entry : SectionRegistry::instance().entries())
        if (entry.notice)
            QVERIFY2(PushCategory::find(entry.notice->category), qPrintable(entry.key));
}

void SectionRegistryTest::sectionsOpenFromEveryPlaceTheyClaim_data()
{
    QTest::addColumn<QString>("place"); // "notice", "dashboard" or "menu"
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("value"); // the notice's category, the module's title, the menu's value
    QTest::addColumn<QString>("label"); // the menu entry's text
    for (const SectionEntry &entry : SectionRegistry::instance().entries()) {
        if (entry.notice)
            QTest::addRow("notice %s", qPrintable(entry.notice->category))
                << "notice" << entry.key << entry.notice->category << QString();
        if (entry.dashboardOrder)
            QTest::addRow("dashboard %s", qPrintable(entry.key))
                << "dashboard" << entry.key << entry.label << QString();
        if (entry.menu)
            QTest::addRow("menu %s", qPrintable(entry.menu->value))
                << "menu" << entry.key << entry.menu->value << entry.menu->label;
    }
}

void SectionRegistryTest::sectionsOpenFromEveryPlaceTheyClaim()
{
    QFETCH(QString, place);
    QFETCH(QString, section);
    QFETCH(QString, value);
    QFETCH(QString, label);
    QCOMPARE(navigator()->depth(), 1);
    if (place == QLatin1String("notice")) {
        openNotice(value);
    } else if (place == QLatin1String("dashboard")) {
        // The module as a quick action of the dashboard, tapped.
        const QString id = QStringLiteral("module_") + value;
        m_preferences->setStringList(dashboard()->model().layoutKey(), {id});
        awaitTask(dashboard()->model().loadHomeLayout());
        QuickActionTile *tile = nullptr;
        for (QuickActionTile *candidate : dashboard()->findChildren<QuickActionTile *>())
            if (candidate->id() == id)
                tile = candidate;
        QVERIFY2(tile && tile->isVisible(), qPrintable(id));
        QTest::mouseClick(tile, Qt::LeftButton);
    } else {
        const std::optional<QString> picked = pickInActionsMenu(value);
        QVERIFY2(picked, qPrintable(value + QStringLiteral(" is not in the owner's actions menu")));
        QCOMPARE(*picked, translateUiLiteral(label)); // in the application's language
    }
    QTRY_COMPARE_WITH_TIMEOUT(navigator()->depth(), 2, kLoadWaitMs);
    QWidget *page = navigator()->currentPage();
    QCOMPARE(SectionRegistry::sectionOf(page), section);
    QVERIFY(page->isVisible());
    QVERIFY(m_root->app()->deviceAccessGate()->isAncestorOf(page));
}

void SectionRegistryTest::permissionRowsWriteTheirSectionsColumns_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("label");
    for (const SectionEntry *entry : SectionRegistry::instance().permissionEntries())
        QTest::addRow("%s", qPrintable(entry->key)) << entry->key << entry->label;
}

void SectionRegistryTest::permissionRowsWriteTheirSectionsColumns()
{
    QFETCH(QString, section);
    QFETCH(QString, label);
    // From a member with no module right, the row's "Modifica" turns on exactly the section's
    // own two columns: a row bound to another module's flags would write that module instead.
    MemberPermission::Fields none{}; // every flag off
    none.vaultAccess = QStringLiteral("none");
    PermissionRightsPanel panel(PermissionRights::from(MemberPermission(none)), {});
    auto *tile = panel.findChild<PermissionModuleTile *>(QStringLiteral("module_") + section);
    QVERIFY(tile);
    auto *title = tile->findChild<Text *>(QStringLiteral("moduleLabel"));
    QVERIFY(title);
    QCOMPARE(title->literal(), label);
    tile->editSwitch()->click();
    const MemberPermission stored = panel.rights().toPermission(m_company->id, m_company->technician.user.id);
    QCOMPARE(moduleColumnsOn(stored),
             (QStringList{QStringLiteral("can_edit_") + section, QStringLiteral("can_view_") + section}));
}

MORVANE_TEST_MAIN(SectionRegistryTest)
#include "section_registry_test.moc"
