/*
 * Checks how a company row becomes letterhead text, which logo bytes are accepted or converted,
 * and how the profile service and section printing behave for users with different rights. The
 * first tests work on JSON and bytes alone; the later ones share one TestBackend, opened in
 * initTestCase, and create their own companies in it so that rows do not mix. Service calls return
 * tasks, which awaitTask runs to their end and whose failures surface as exceptions. Plain SQL
 * through the backend sets columns up and reads back what the service stored, so a write is judged
 * by the row itself.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "models/company/company_logo_image.h"
#include "models/company/company_profile.h"
#include "platform/platform.h"
#include "printing/pdf_tools.h"
#include "runner/test_entry.h"
#include "services/company/company_profile_service.h"
#include "services/printing/section_print_service.h"
#include "support/await.h"
#include "support/fake_printing.h"
#include "support/logo_files.h"
#include "support/parse_json.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"

#include <QDateTime>
#include <QImage>
#include <QJsonDocument>
#include <QTest>

#include <memory>

namespace {

// Asks the table directly, past the service under test. coalesce turns a null path into empty
// text, and value(0) gives an empty object when no row matches, so a company without a logo and an
// unknown id both return an empty string.
QString logoPathOf(TestBackend &backend, const QString &companyId)
{
    return backend.sql(QStringLiteral("select coalesce(logo_path, '') as p from public.companies where id = $1::uuid"), {companyId})
        .value(0).value(QLatin1String("p")).toString();
}

} // namespace

// The company profile model, the logo checks, the profile service against the local backend and
// the letterhead a section print picks.
class CompanyProfileTest : public QObject
{
    Q_OBJECT

private:
    // Filled by initTestCase; the service tests dereference it without a check and so depend on
    // that step having passed.
    std::unique_ptr<TestBackend> m_backend;

private slots:
    void initTestCase()
    {
        // QFAIL turns a backend that cannot be reached into a failed initTestCase, after which Qt
        // Test runs none of the test functions, not even those that need no backend.
        try {
            m_backend = std::make_unique<TestBackend>();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // Each row holds the JSON of a company and the three lines built from it. The display name is
    // the trimmed legal name unless that is blank, and the fiscal and address lines join their
    // filled parts with a bullet.
    void fromMap_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("fiscalLine");
        QTest::addColumn<QString>("addressLine");
        QTest::addColumn<bool>("poweredBy");
        // A null flag counts as true, and so does a missing one in the next row: the mark goes
        // away only when false is stored.
        QTest::newRow("legal name null") << QByteArray(R"({"id":"c","name":"Rossi","legal_name":null,"show_powered_by":null})")
                                         << "Rossi" << "" << "" << true;
        // Only the legal name is trimmed; the fallback name is handed on as stored, outer blanks
        // included.
        QTest::newRow("legal name blank, name kept untrimmed") << QByteArray(R"({"id":"c","name":" Rossi ","legal_name":"   "})")
                                                               << " Rossi " << "" << "" << true;
        QTest::newRow("legal name trimmed") << QByteArray(R"({"id":"c","name":"Rossi","legal_name":" Rossi S.p.A. ","show_powered_by":false})")
                                            << "Rossi S.p.A." << "" << "" << false;
        // A blank value takes its label with it: VAT "  " adds nothing, so the line starts at
        // "C.F. RSSMRA" with no leading bullet. A null name reads as empty text rather than
        // failing.
        QTest::newRow("blank VAT gives no P.IVA") << QByteArray(R"({"id":"c","name":null,"vat_number":"  ","tax_code":"RSSMRA","rea":"TO-1","show_powered_by":true})")
                                                  << "" << "C.F. RSSMRA • REA TO-1" << "" << true;
        // The blank city is dropped before joining, so "10100" and "TO" are parted by one bullet,
        // not two. The VAT number is a JSON number here and still prints as 12345, unlike the id,
        // which must be text.
        QTest::newRow("address parts in order, blanks skipped")
            << QByteArray(R"({"id":"c","name":"R","address":" Via Po 1 ","postal_code":"10100","city":" ","province":"TO","country":"IT","vat_number":12345})")
            << "R" << "P.IVA 12345" << "Via Po 1 • 10100 • TO • IT" << true;
    }

    void fromMap()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, displayName);
        QFETCH(QString, fiscalLine);
        QFETCH(QString, addressLine);
        QFETCH(bool, poweredBy);
        // Malformed JSON in a row would give an empty object here, and fromMap would then throw
        // over the missing id instead of letting the row pass.
        const CompanyProfile profile = CompanyProfile::fromMap(QJsonDocument::fromJson(row).object());
        QCOMPARE(profile.displayName(), displayName);
        QCOMPARE(profile.fiscalLine(), fiscalLine);
        QCOMPARE(profile.addressLine(), addressLine);
        QCOMPARE(profile.showPoweredBy(), poweredBy);
    }

    // The id is strict where the other columns are lenient: a missing one and a numeric one both
    // throw, even with a name present.
    void fromMap_requiresTextId()
    {
        QVERIFY_THROWS_EXCEPTION(FormatException, CompanyProfile::fromMap(parseObject(R"({"name":"x"})")));
        QVERIFY_THROWS_EXCEPTION(FormatException, CompanyProfile::fromMap(parseObject(R"({"id":5,"name":"x"})")));
        // The blank mobile and the null pec are left out like blank address parts, and the rest
        // keeps the order phone, email, website.
        const CompanyProfile contacts = CompanyProfile::fromMap(
            parseObject(R"({"id":"c","name":"x","phone":"011","mobile":" ","email":"a@b.it","pec":null,"website":"w.it"})"));
        QCOMPARE(contacts.contactLine(), QStringLiteral("011 • a@b.it • w.it"));
    }

    // The message column decides how a row is judged. Empty means the file is accepted and the
    // last two columns are compared; otherwise it is the refusal text and those two columns are
    // not looked at.
    void prepare_checksSizeThenType_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("message");     // empty: accepted
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<QString>("contentType");
        const QString size = QStringLiteral("Il logo deve essere un file non vuoto di massimo 5 MB.");
        const QString unsupported = QStringLiteral("Formato logo non supportato.");
        // The limit is inclusive: 5 x 1024 x 1024 = 5242880 bytes pass and 5242881 do not. The
        // content is nothing but the letter x, so for a png only size and extension count here,
        // not the image data.
        QTest::newRow("exactly 5 MiB") << QByteArray(5242880, 'x') << "png" << "" << "png" << "image/png";
        QTest::newRow("one byte over") << QByteArray(5242881, 'x') << "png" << size << "" << "";
        // Both the size and the type are wrong, and the size message must win; this row fixes the
        // order of the two checks.
        QTest::newRow("empty with unknown type reports size") << QByteArray() << "gif" << size << "" << "";
        // A leading dot and capitals are removed before the type is looked up, so ".PNG" is
        // reported as "png".
        QTest::newRow("capitals and a dot") << QByteArray("x") << ".PNG" << "" << "png" << "image/png";
        // jpeg and jpg share a content type, but each keeps its own extension instead of being
        // folded into one.
        QTest::newRow("jpeg") << QByteArray("x") << "JPEG" << "" << "jpeg" << "image/jpeg";
        QTest::newRow("jpg") << QByteArray("x") << "jpg" << "" << "jpg" << "image/jpeg";
        QTest::newRow("webp") << QByteArray("x") << "webp" << "" << "webp" << "image/webp";
        QTest::newRow("svg") << logo_files::svg() << "svg" << "" << "svg" << "image/svg+xml";
        QTest::newRow("gif refused") << QByteArray("x") << "gif" << unsupported << "" << "";
        // The header alone is not enough for a PDF: it has to be converted, and a failed
        // conversion comes back as a FormatException with its own text.
        QTest::newRow("broken PDF") << QByteArray("%PDF-1.4 not really") << "pdf"
                                    << QStringLiteral("Impossibile convertire il PDF. Usa un PDF non protetto oppure un logo PNG.") << "" << "";
    }

    void prepare_checksSizeThenType()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, extension);
        QFETCH(QString, message);
        QFETCH(QString, normalized);
        QFETCH(QString, contentType);
        // One body serves both outcomes. A file accepted against expectation fails on the message
        // check; a refusal that was not expected fails in the handler, because its text is
        // compared with an empty message.
        try {
            const CompanyLogoImage logo = awaitTask(CompanyLogoImage::prepare(bytes, extension));
            QVERIFY2(message.isEmpty(), "accepted a file that must be refused");
            QCOMPARE(logo.extension(), normalized);
            QCOMPARE(logo.contentType(), contentType);
            // Accepted images pass through byte for byte; only the PDF route, tested next,
            // produces new bytes.
            QCOMPARE(logo.bytes(), bytes);
        } catch (const FormatException &error) {
            QCOMPARE(error.message(), message);
        }
    }

    // A PDF is the one input whose result differs in type from what was given, so extension,
    // content type and bytes must all speak of PNG. The capitals in "PDF" must not keep the
    // conversion from being chosen.
    void prepare_pdfBecomesPngOfFirstPageOnWhite()
    {
        const CompanyLogoImage logo = awaitTask(CompanyLogoImage::prepare(logo_files::pdf(Qt::blue), QStringLiteral("PDF")));
        QCOMPARE(logo.extension(), QStringLiteral("png"));
        QCOMPARE(logo.contentType(), QStringLiteral("image/png"));
        // The hex escape ends before P, which is no hex digit, so the literal is the byte 0x89
        // followed by "PNG", the start of the PNG signature.
        QVERIFY(logo.bytes().startsWith("\x89PNG"));
        const QImage image = QImage::fromData(logo.bytes(), "PNG");
        // 144 dpi is two pixels to the point, hence 200 x 2 = 400 and 100 x 2 = 200.
        QCOMPARE(image.size(), QSize(400, 200)); // 200 x 100 pt at 144 dpi
        QCOMPARE(image.pixelColor(50, 100), QColor(Qt::blue));
        QCOMPARE(image.pixelColor(350, 100), QColor(Qt::white)); // the empty half is white, not transparent
    }

    // The row is prepared by SQL and read as a technician, so reading the profile must not need an
    // owner's or admin's rights.
    void getProfile_readsColumnsAndFailsWithoutRow()
    {
        TestCompany company = m_backend->createCompany();
        m_backend->sql(QStringLiteral("update public.companies set legal_name = ' Alfa S.r.l. ', vat_number = '0123', "
                                      "show_powered_by = false, print_footer = 'Riga 1\nRiga 2' where id = $1::uuid"), {company.id});
        CompanyProfileService service(*company.technician.client);
        const CompanyProfile profile = awaitTask(service.getProfile(company.id));
        QCOMPARE(profile.name(), company.name);
        QCOMPARE(profile.displayName(), QStringLiteral("Alfa S.r.l."));
        QCOMPARE(profile.fiscalLine(), QStringLiteral("P.IVA 0123"));
        // The line break inside the footer survives, so a footer of several lines stays one.
        QCOMPARE(profile.printFooter(), std::optional<QString>(QStringLiteral("Riga 1\nRiga 2")));
        QVERIFY(!profile.showPoweredBy());
        TestCompany other = m_backend->createCompany();
        // Another company's row is invisible: no row is a failure, not an empty profile.
        QVERIFY_THROWS_EXCEPTION(PostgrestException, awaitTask(service.getProfile(other.id)));
    }

    // Having no profile to show is an empty result here, not an exception as in getProfile. One
    // service is asked twice, first with nobody signed in and then, through the same client, as a
    // user who belongs to no company.
    void getCurrentProfile_absentWithoutUserOrMembership()
    {
        TestCompany company = m_backend->createCompany();
        CompanyProfileService memberService(*company.admin.client);
        QCOMPARE(awaitTask(memberService.getCurrentProfile())->name(), company.name);
        const TestUser loner = m_backend->createUser();
        auto client = m_backend->newClient();
        CompanyProfileService anonymous(*client);
        QVERIFY(!awaitTask(anonymous.getCurrentProfile()));
        m_backend->signIn(*client, loner.email, loner.password);
        QVERIFY(!awaitTask(anonymous.getCurrentProfile()));
    }

    void updateProfile_writesValuesAndStamp_onlyForOwnerOrAdmin()
    {
        TestCompany company = m_backend->createCompany();
        // A second of slack before and after allows for a small difference between the clock
        // behind updated_at and this process's clock.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QJsonObject values;
        values.insert(QStringLiteral("legal_name"), QStringLiteral("Beta S.p.A."));
        // A JSON null clears the column, while a key that is not in the map leaves its column
        // alone, which the check of name shows further down.
        values.insert(QStringLiteral("country"), QJsonValue());
        awaitTask(CompanyProfileService(*company.admin.client).updateProfile(company.id, values));
        QList<QJsonObject> rows = m_backend->sql(QStringLiteral("select legal_name, country, name, updated_at::text as at from public.companies where id = $1::uuid"), {company.id});
        QCOMPARE(rows[0].value(QLatin1String("legal_name")).toString(), QStringLiteral("Beta S.p.A."));
        QVERIFY(rows[0].value(QLatin1String("country")).isNull());
        QCOMPARE(rows[0].value(QLatin1String("name")).toString(), company.name);
        // The database's text form puts a blank between date and time; replacing it with T gives
        // the ISO 8601 form that fromString is told to read.
        const QDateTime stamped = QDateTime::fromString(rows[0].value(QLatin1String("at")).toString().replace(u' ', u'T'), Qt::ISODateWithMs);
        QVERIFY2(stamped >= before && stamped <= QDateTime::currentDateTimeUtc().addSecs(1), qPrintable(rows[0].value(QLatin1String("at")).toString()));
        // A technician's write changes nothing: the backend's rule, not only the hidden button.
        QJsonObject theirs;
        theirs.insert(QStringLiteral("legal_name"), QStringLiteral("Hacked"));
        // The refusal may come as an exception or as an update that matches no row. Both are
        // accepted, and the column read afterwards decides.
        try {
            awaitTask(CompanyProfileService(*company.technician.client).updateProfile(company.id, theirs));
        } catch (const BackendException &) {
        }
        rows = m_backend->sql(QStringLiteral("select legal_name from public.companies where id = $1::uuid"), {company.id});
        QCOMPARE(rows[0].value(QLatin1String("legal_name")).toString(), QStringLiteral("Beta S.p.A."));
    }

    // An upload adds an object under the company's folder and moves logo_path to it; the earlier
    // object stays and can still be downloaded by its old path.
    void uploadLogo_storesNewObjectsAndPointsAtTheLatest()
    {
        TestCompany company = m_backend->createCompany();
        CompanyProfileService owner(*company.owner.client);
        const QByteArray first = logo_files::png(Qt::red);
        awaitTask(owner.uploadLogo(first, company.id, QStringLiteral("png")));
        const QString firstPath = logoPathOf(*m_backend, company.id);
        // The returned logo holds the converted PNG, not the PDF passed in, and is kept to be
        // compared with the download below.
        const CompanyLogoImage second = awaitTask(owner.uploadLogo(logo_files::pdf(Qt::green), company.id, QStringLiteral("pdf")));
        const QString secondPath = logoPathOf(*m_backend, company.id);
        // The path is the company id, "/logo-", something that differs between uploads, and the
        // extension of what was stored. The second one therefore ends in .png although a PDF was
        // given.
        QVERIFY(firstPath.startsWith(company.id + QStringLiteral("/logo-")) && firstPath.endsWith(QStringLiteral(".png")));
        QVERIFY(secondPath != firstPath && secondPath.endsWith(QStringLiteral(".png")));
        const QList<QJsonObject> objects = m_backend->sql(
            QStringLiteral("select name, metadata->>'mimetype' as type from storage.objects where bucket_id = 'company-branding' and name like $1 order by name"),
            {company.id + QStringLiteral("/%")});
        QCOMPARE(objects.size(), 2);
        QCOMPARE(objects[1].value(QLatin1String("type")).toString(), QStringLiteral("image/png"));
        // Every member reads the current logo; the stored bytes are the converted PNG.
        CompanyProfileService technician(*company.technician.client);
        QCOMPARE(awaitTask(technician.downloadLogo(secondPath)), std::optional<QByteArray>(second.bytes()));
        QCOMPARE(awaitTask(technician.downloadLogo(firstPath)), std::optional<QByteArray>(first));
        // A blank path and a path with no object behind it both give an empty optional, so a
        // caller need not tell a missing logo from an error.
        QVERIFY(!awaitTask(technician.downloadLogo(QStringLiteral("  "))));
        QVERIFY(!awaitTask(technician.downloadLogo(company.id + QStringLiteral("/missing.png"))));
    }

    void uploadLogo_refusedForTechniciansAndOtherCompanies()
    {
        TestCompany company = m_backend->createCompany();
        TestCompany other = m_backend->createCompany();
        // The owner's upload comes first so that there is a path and an object which the refused
        // uploads could damage.
        awaitTask(CompanyProfileService(*company.owner.client).uploadLogo(logo_files::png(Qt::red), company.id, QStringLiteral("png")));
        const QString path = logoPathOf(*m_backend, company.id);
        QVERIFY_THROWS_EXCEPTION(StorageException,
                                 awaitTask(CompanyProfileService(*company.technician.client).uploadLogo(logo_files::png(Qt::blue), company.id, QStringLiteral("png"))));
        QVERIFY_THROWS_EXCEPTION(StorageException,
                                 awaitTask(CompanyProfileService(*other.owner.client).uploadLogo(logo_files::png(Qt::blue), company.id, QStringLiteral("png"))));
        // The unchanged path and the count of one show that a refused upload leaves neither half
        // of its work behind: no moved pointer and no stray object.
        QCOMPARE(logoPathOf(*m_backend, company.id), path);
        QCOMPARE(m_backend->sql(QStringLiteral("select count(*)::int as n from storage.objects where bucket_id = 'company-branding' and name like $1"),
                                {company.id + QStringLiteral("/%")})[0].value(QLatin1String("n")).toInt(), 1);
        // For another company's owner an existing logo looks the same as a missing one: an empty
        // result, no exception.
        QVERIFY(!awaitTask(CompanyProfileService(*other.owner.client).downloadLogo(path)));
    }

    void printList_usesTheGivenCompanysLetterhead()
    {
        TestCompany first = m_backend->createCompany();
        TestCompany second = m_backend->createCompany();
        // Only the first company gets a footer text and loses the powered-by mark, so its page can
        // be told from the second one by more than the name.
        m_backend->sql(QStringLiteral("update public.companies set legal_name = 'Prima Sicurezza S.r.l.', show_powered_by = false, "
                                      "print_footer = 'Albo 1' where id = $1::uuid"), {first.id});
        m_backend->sql(QStringLiteral("update public.companies set legal_name = 'Seconda Allarmi S.r.l.' where id = $1::uuid"), {second.id});
        // The owner of the first company is also a member of the second.
        m_backend->sql(QStringLiteral("insert into public.company_members (company_id, user_id, role) values ($1::uuid, $2::uuid, 'admin')"),
                       {second.id, first.owner.user.id});
        awaitTask(CompanyProfileService(*first.owner.client).uploadLogo(logo_files::png(Qt::red), first.id, QStringLiteral("png")));
        FakePrinting printing;
        // The fake is a local variable handed over by address. It is taken out again before the
        // checks, because a failing check leaves the function at once and would skip a later
        // reset.
        Platform::setPrinting(&printing);
        SectionPrintService service(first.owner.client.get());
        const SectionPrintTable table({QStringLiteral("Codice"), QStringLiteral("Cliente")}, {{QStringLiteral("1"), QStringLiteral("Bianchi")}});
        // The same service and client print for three ids in turn, and the order of the calls
        // fixes the meaning of jobs 0, 1 and 2 below.
        awaitTask(service.printList(QStringLiteral("Nome di riserva"), QStringLiteral("Clienti"), first.id, {}, table));
        awaitTask(service.printList(QStringLiteral("Nome di riserva"), QStringLiteral("Clienti"), second.id, {}, table));
        // A company the user cannot read still prints, with the name argument alone.
        TestCompany stranger = m_backend->createCompany();
        awaitTask(service.printList(QStringLiteral("Nome di riserva"), QStringLiteral("Clienti"), stranger.id, {}, table));
        Platform::setPrinting(nullptr);
        QCOMPARE(printing.jobs.size(), 3);
        // Named after the section and the day, so a saved PDF is not "Document.pdf".
        QCOMPARE(printing.jobs[0].name, SectionPrintService::jobName(QStringLiteral("Clienti"), QDate::currentDate()));
        QVERIFY(printing.jobs[0].name.startsWith(QStringLiteral("Clienti 2")));
        const QString firstText = pdf_tools::text(printing.jobs[0].pdf);
        QVERIFY2(firstText.contains(QStringLiteral("Prima Sicurezza S.r.l.")) && firstText.contains(QStringLiteral("Albo 1")), qPrintable(firstText));
        QVERIFY(!firstText.contains(QStringLiteral("Morvane")));
        QVERIFY(firstText.contains(QStringLiteral("Bianchi")));
        // At 72 dpi one pixel is one point, so the coordinates are points from the page's top left
        // corner. The bounds are loose so that small differences in rendering do not matter.
        const QColor logoPixel = pdf_tools::page(printing.jobs[0].pdf, 1, 72).pixelColor(66, 54); // the logo box's centre
        QVERIFY2(logoPixel.red() > 200 && logoPixel.green() < 60 && logoPixel.blue() < 60, qPrintable(logoPixel.name()));
        const QString secondText = pdf_tools::text(printing.jobs[1].pdf);
        // The letterhead follows the id passed to printList, not the first company the signed-in
        // user belongs to.
        QVERIFY(secondText.contains(QStringLiteral("Seconda Allarmi S.r.l.")) && !secondText.contains(QStringLiteral("Prima Sicurezza")));
        // Without a readable profile there is no stored flag to switch the mark off, so it appears
        // next to the fallback name.
        const QString strangerText = pdf_tools::text(printing.jobs[2].pdf);
        QVERIFY(strangerText.contains(QStringLiteral("Nome di riserva")) && strangerText.contains(QStringLiteral("Morvane")));
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output has to be included below it, where
// the class is already complete.
MORVANE_TEST_MAIN(CompanyProfileTest)
#include "company_profile_test.moc"
