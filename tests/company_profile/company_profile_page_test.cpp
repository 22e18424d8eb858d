#include "company_profile/logo_files.h"
#include "models/company.h"
#include "pages/company_profile_page.h"
#include "platform/platform.h"
#include "support/fake_file_selector.h"
#include "support/test_backend.h"
#include "widgets/message_host.h"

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
    QTemporaryDir m_dir;

    CompanyProfilePage *open(const TestCompany &company, const TestMember &member, QString companyId = {})
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        auto *page = new CompanyProfilePage(Company(companyId.isEmpty() ? company.id : companyId, company.name, member.role),
                                            nullptr, member.client.get());
        layout->addWidget(page);
        m_messages = new MessageHost(m_window.get());
        m_window->resize(1100, 1400);
        m_window->show();
        if (!QTest::qWaitFor([page] { return !page->isLoading(); }, 15000))
            qWarning("the page is still loading");
        return page;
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
            m_backend = std::make_unique<TestBackend>();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        Platform::setFileSelector(&m_files);
    }

    void cleanupTestCase() { Platform::setFileSelector(nullptr); }
    void cleanup() { m_window.reset(); }

    void editor_loadsEditsAndSaves()
    {
        TestCompany company = m_backend->createCompany();
        m_backend->sql(QStringLiteral("update public.companies set legal_name = 'Gamma S.r.l.', vat_number = '999', city = 'Asti' where id = $1::uuid"), {company.id});
        CompanyProfilePage *page = open(company, company.owner);
        QCOMPARE(find<QLineEdit>(QStringLiteral("company-profile-country"))->text(), QStringLiteral("IT")); // absent country
        QCOMPARE(find<QLabel>(QStringLiteral("company-profile-display-name"))->text(), QStringLiteral("Gamma S.r.l."));
        QCOMPARE(find<QLabel>(QStringLiteral("company-profile-preview-line-2"))->text(), QStringLiteral("P.IVA 999"));
        if (!qEnvironmentVariableIsEmpty("MORVANE_SAVE_PNG"))
            m_window->grab().save(QDir(qEnvironmentVariable("MORVANE_SAVE_PNG")).filePath(QStringLiteral("company-profile-page.png")));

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

    void nonEditor_seesReadOnlyPage()
    {
        TestCompany company = m_backend->createCompany();
        open(company, company.technician);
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
        if (!qEnvironmentVariableIsEmpty("MORVANE_SAVE_PNG") && previewKind == QLatin1String("image"))
            m_window->grab().save(QDir(qEnvironmentVariable("MORVANE_SAVE_PNG")).filePath(QStringLiteral("company-profile-page-logo.png")));
    }
};

QTEST_MAIN(CompanyProfilePageTest)
#include "company_profile_page_test.moc"
