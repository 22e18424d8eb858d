#include "models/company/company.h"
#include "pages/company/company_profile_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_file_selector.h"
#include "support/fake_preferences.h"
#include "support/logo_files.h"
#include "support/screenshots.h"
#include "support/test_backend.h"
#include "widgets/section/home_action_button.h"
#include "widgets/section/member_feature_gate.h"
#include "screen/message_host.h"
#include "widgets/text/text.h"
#include "widgets/section/unified_section_actions.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// The company profile page on the offscreen platform against the local backend.
class CompanyProfilePageTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<QWidget> m_window;
    MessageHost *m_messages = nullptr;
    FakeFileSelector m_files;
    FakePreferences m_preferences;
    FakeClock m_clock; // the gate's periodic re-check waits for it
    QTemporaryDir m_dir;

    CompanyProfilePage *open(const TestCompany &company, const TestMember &member, QString companyId = {})
    {
        // The gate finds the current company through the process-wide client.
        m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        auto *page = new CompanyProfilePage(Company(companyId.isEmpty() ? company.id : companyId, company.name, member.role),
                                            nullptr, member.client.get());
        layout->addWidget(page);
        m_messages = new MessageHost(m_window.get());
        m_window->resize(1100, 1400);
        m_window->show();
        if (!QTest::qWaitFor([page] { return !page->isLoading() && page->gate()->status().has_value(); }, 15000))
            qWarning("the page is still loading");
        QTest::qWait(50); // the body's first layout is queued
        return page;
    }

    // A stored per-member entry for the "company.manage" feature, over the role's default.
    void setCompanyManage(const TestCompany &company, const TestMember &member, bool allowed)
    {
        const QList<QJsonObject> changed = m_backend->sql(
            QStringLiteral("update public.company_member_permissions set feature_permissions ="
                           " jsonb_build_object('company.manage', $3::boolean)"
                           " where company_id = $1::uuid and user_id = $2::uuid returning user_id"),
            {company.id, member.user.id, allowed ? QStringLiteral("true") : QStringLiteral("false")});
        if (changed.size() != 1)
            qFatal("no stored permissions for %s", qPrintable(member.user.email));
    }

    bool formShown() const
    {
        const QLineEdit *name = m_window->findChild<QLineEdit *>(QStringLiteral("company-profile-name"));
        return name && name->isVisibleTo(m_window.get());
    }

    QString accessMessage() const
    {
        const Text *message = m_window->findChild<Text *>(QStringLiteral("accessMessage"));
        return message && message->isVisibleTo(m_window.get()) ? message->text() : QString();
    }

    template <typename T>
    T *find(const QString &name) const
    {
        T *widget = m_window->findChild<T *>(name);
        if (!widget)
            qFatal("no widget named %s", qPrintable(name));
        return widget;
    }

    QJsonObject row(const QString &companyId)
    {
        return m_backend->sql(QStringLiteral("select name, legal_name, country, vat_number, show_powered_by, logo_path "
                                             "from public.companies where id = $1::uuid"), {companyId}).value(0);
    }

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        return path;
    }

private slots:
    void initTestCase()
    {
        try {
            Platform::setPreferences(&m_preferences);
            Platform::setClock(&m_clock);
            m_backend = std::make_unique<TestBackend>();
            awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        Platform::setFileSelector(&m_files);
    }

    void cleanupTestCase()
    {
        Platform::setFileSelector(nullptr);
        Platform::setClock(nullptr);
        Platform::setPreferences(nullptr);
    }
    void cleanup() { m_window.reset(); }

    void editor_loadsEditsAndSaves()
    {
        TestCompany company = m_backend->createCompany();
        m_backend->sql(QStringLiteral("update public.companies set legal_name = 'Gamma S.r.l.', vat_number = '999', city = 'Asti' where id = $1::uuid"), {company.id});
        CompanyProfilePage *page = open(company, company.owner);
        QCOMPARE(find<QLineEdit>(QStringLiteral("company-profile-country"))->text(), QStringLiteral("IT")); // absent country
        QCOMPARE(find<QLabel>(QStringLiteral("company-profile-display-name"))->text(), QStringLiteral("Gamma S.r.l."));
        QCOMPARE(find<QLabel>(QStringLiteral("company-profile-preview-line-2"))->text(), QStringLiteral("P.IVA 999"));
        QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("company-profile-page")));

        find<QLineEdit>(QStringLiteral("company-profile-legal_name"))->clear();
        QCOMPARE(find<QLabel>(QStringLiteral("company-profile-preview-line-0"))->text(), company.name); // preview follows the fields
        find<QCheckBox>(QStringLiteral("company-profile-powered-by"))->setChecked(false);
        find<QPushButton>(QStringLiteral("company-profile-save"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_messages->visibleTexts().contains(QStringLiteral("Dati aziendali salvati.")), 15000);
        const QJsonObject saved = row(company.id);
        QVERIFY(saved.value(QLatin1String("legal_name")).isNull());
        QCOMPARE(saved.value(QLatin1String("country")).toString(), QStringLiteral("IT"));
        QCOMPARE(saved.value(QLatin1String("show_powered_by")).toBool(), false);
        QCOMPARE(find<QLabel>(QStringLiteral("company-profile-display-name"))->text(), company.name);
        QVERIFY(!page->isBusy());
    }

    void blankName_isRequired()
    {
        TestCompany company = m_backend->createCompany();
        open(company, company.admin);
        find<QLineEdit>(QStringLiteral("company-profile-name"))->setText(QStringLiteral("   "));
        find<QPushButton>(QStringLiteral("company-profile-save"))->click();
        QTRY_VERIFY(find<QLabel>(QStringLiteral("company-profile-name-error"))->isVisible());
        QTest::qWait(200);
        QCOMPARE(row(company.id).value(QLatin1String("name")).toString(), company.name);
    }

    void technician_seesAccessMessageNotForm()
    {
        TestCompany company = m_backend->createCompany();
        m_backend->sql(QStringLiteral("update public.companies set legal_name = 'Delta S.p.A.' where id = $1::uuid"), {company.id});
        CompanyProfilePage *page = open(company, company.technician);
        QCOMPARE(page->gate()->status(), std::optional(MemberAccessStatus::denied));
        QVERIFY(!page->gate()->isBodyShown());
        QCOMPARE(accessMessage(), MemberFeatureGate::messageFor(MemberAccessStatus::denied));
        QVERIFY(!m_window->findChild<QLineEdit *>());
        QVERIFY(!m_window->findChild<QPushButton *>(QStringLiteral("company-profile-upload")));
        // The load does not wait for the gate: it has already ended though no form was ever built.
        QVERIFY(!page->isLoading());
        QVERIFY(m_messages->visibleTexts().isEmpty());

        // Granted later, the form shows what that load read, with no load of its own.
        setCompanyManage(company, company.technician, true);
        awaitTask(page->gate()->check());
        QTRY_VERIFY(formShown());
        QVERIFY(accessMessage().isEmpty());
        QCOMPARE(find<QLineEdit>(QStringLiteral("company-profile-legal_name"))->text(), QStringLiteral("Delta S.p.A."));
        QCOMPARE(find<QLineEdit>(QStringLiteral("company-profile-country"))->text(), QStringLiteral("IT"));
        QCOMPARE(find<QLabel>(QStringLiteral("company-profile-display-name"))->text(), QStringLiteral("Delta S.p.A."));
        QCOMPARE(find<QLabel>(QStringLiteral("company-profile-preview-line-0"))->text(), QStringLiteral("Delta S.p.A."));
    }

    void withdrawnRight_removesFormAndRestoresIt()
    {
        TestCompany company = m_backend->createCompany();
        setCompanyManage(company, company.technician, true);
        CompanyProfilePage *page = open(company, company.technician);
        QVERIFY(formShown());
        setCompanyManage(company, company.technician, false);
        awaitTask(page->gate()->check());
        QVERIFY(!formShown());
        QCOMPARE(accessMessage(), MemberFeatureGate::messageFor(MemberAccessStatus::denied));
        // A load that lands while the form is gone must leave the page whole.
        awaitTask(page->load());
        QVERIFY(m_messages->visibleTexts().isEmpty());
        setCompanyManage(company, company.technician, true);
        awaitTask(page->gate()->check());
        QTRY_VERIFY(formShown());
        QCOMPARE(find<QLineEdit>(QStringLiteral("company-profile-name"))->text(), company.name);
        QVERIFY(!find<QLineEdit>(QStringLiteral("company-profile-name"))->isEnabled());
    }

    void owner_seesFormUnderTitleAndToolbar()
    {
        TestCompany company = m_backend->createCompany();
        CompanyProfilePage *page = open(company, company.owner);
        QCOMPARE(page->gate()->status(), std::optional(MemberAccessStatus::allowed));
        QVERIFY(formShown());
        QVERIFY(accessMessage().isEmpty());
        QWidget *topBar = find<QWidget>(QStringLiteral("topBar"));
        QVERIFY(!topBar->isAncestorOf(page->gate()));
        const Text *title = topBar->findChild<Text *>(QStringLiteral("company-profile-title"));
        QVERIFY(title && title->isVisibleTo(m_window.get()));
        QCOMPARE(title->text(), QStringLiteral("Azienda"));
        UnifiedSectionActions *toolbar = page->toolbar();
        QVERIFY(toolbar && topBar->isAncestorOf(toolbar) && toolbar->isVisibleTo(m_window.get()));
        QVERIFY(toolbar->x() > title->x());
        const HomeActionButton *home = toolbar->findChild<HomeActionButton *>();
        QVERIFY(home && home->isVisibleTo(m_window.get()));
        // The way home is the page's only action: the menu holds nothing but the general exit.
        QStringList labels;
        for (const UnifiedSectionActions::Entry &entry : toolbar->entries())
            labels.append(entry.label);
        QCOMPARE(labels, QStringList{QStringLiteral("Esci")});
        // The form and its Save button are inside the gate, not over its message.
        QVERIFY(page->gate()->isAncestorOf(find<QPushButton>(QStringLiteral("company-profile-save"))));
        QVERIFY(page->gate()->isAncestorOf(find<QLineEdit>(QStringLiteral("company-profile-name"))));
    }

    void managerWithoutOwnerRole_seesReadOnlyPage()
    {
        TestCompany company = m_backend->createCompany();
        setCompanyManage(company, company.technician, true);
        open(company, company.technician);
        QVERIFY(formShown());
        QVERIFY(!m_window->findChild<QPushButton *>(QStringLiteral("company-profile-save")));
        QVERIFY(!m_window->findChild<QPushButton *>(QStringLiteral("company-profile-logo")));
        QVERIFY(!find<QPushButton>(QStringLiteral("company-profile-upload"))->isEnabled());
        QVERIFY(!find<QCheckBox>(QStringLiteral("company-profile-powered-by"))->isEnabled());
        for (QLineEdit *line : m_window->findChildren<QLineEdit *>())
            QVERIFY2(!line->isEnabled(), qPrintable(line->objectName()));
    }

    void failedLoad_showsErrorAndCannotSave()
    {
        TestCompany company = m_backend->createCompany();
        TestCompany other = m_backend->createCompany();
        CompanyProfilePage *page = open(company, company.owner, other.id); // a company the user cannot read
        QTRY_VERIFY(!m_messages->visibleTexts().isEmpty());
        QVERIFY2(m_messages->visibleTexts().first().startsWith(QStringLiteral("Errore caricamento azienda: ")), qPrintable(m_messages->visibleTexts().first()));
        QVERIFY(find<QLineEdit>(QStringLiteral("company-profile-country"))->text().isEmpty());
        // Saving the empty form would overwrite the stored profile with blanks.
        QVERIFY(!find<QPushButton>(QStringLiteral("company-profile-save"))->isEnabled());
        find<QLineEdit>(QStringLiteral("company-profile-name"))->setText(QStringLiteral("Sovrascritto"));
        page->save();
        QVERIFY(!page->isBusy());
        QCOMPARE(row(other.id).value(QLatin1String("name")).toString(), other.name);
    }

    void logoUpload_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("previewKind");
        QTest::addColumn<QString>("caption");
        QTest::newRow("PDF converted") << "logo.pdf" << logo_files::pdf(Qt::blue)
                                       << "Logo aggiornato: la prima pagina del PDF è stata convertita in PNG per anteprima e stampe."
                                       << "image" << "";
        QTest::newRow("SVG shows the drawing icon") << "marchio.SVG" << logo_files::svg() << "Logo aziendale aggiornato." << "drawing" << "SVG";
        QTest::newRow("unsupported type") << "logo.gif" << QByteArray("GIF89a") << "Errore caricamento logo: FormatException: Formato logo non supportato."
                                          << "none" << "";
    }

    void logoUpload()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QFETCH(QString, previewKind);
        QFETCH(QString, caption);
        TestCompany company = m_backend->createCompany();
        CompanyProfilePage *page = open(company, company.owner);
        m_files.openAnswers.append(QStringList{file(fileName, bytes)});
        find<QPushButton>(QStringLiteral("company-profile-upload"))->click();
        if (previewKind != QLatin1String("none")) {
            // While the upload runs nothing else may start.
            QVERIFY(page->isBusy());
            QVERIFY(!find<QPushButton>(QStringLiteral("company-profile-save"))->isEnabled());
            QVERIFY(!find<QPushButton>(QStringLiteral("company-profile-logo"))->isEnabled());
            QVERIFY(!find<QPushButton>(QStringLiteral("company-profile-upload"))->isEnabled());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), 30000);
        QTRY_COMPARE(m_messages->visibleTexts(), QStringList{message});
        QCOMPARE(m_files.calls.last().extensions,
                 (QStringList{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("webp"), QStringLiteral("svg"), QStringLiteral("pdf")}));
        QWidget *preview = find<QWidget>(QStringLiteral("company-profile-header-logo"));
        QCOMPARE(preview->property("previewKind").toString(), previewKind);
        QCOMPARE(find<QLabel>(QStringLiteral("company-profile-header-logo-caption"))->text(), caption);
        QCOMPARE(row(company.id).value(QLatin1String("logo_path")).isString(), previewKind != QLatin1String("none"));
        QVERIFY(find<QPushButton>(QStringLiteral("company-profile-save"))->isEnabled());
        if (previewKind == QLatin1String("image"))
            QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("company-profile-page-logo")));
    }
};

MORVANE_TEST_MAIN(CompanyProfilePageTest)
#include "company_profile_page_test.moc"
