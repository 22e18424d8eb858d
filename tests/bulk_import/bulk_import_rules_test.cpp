/*
 * Checks how bulk import picks the customer, category and title of a file, what it stores and what
 * it tells the user. The table-driven slots take their rows from the slot of the same name ending
 * in _data, which Qt Test calls first, so the columns there must match the QFETCH names and types.
 * Small builders supply customer rows, pending files and stored documents in which only the fields
 * under test vary. The rules run on values in memory; the two folder reader tests work on real
 * files inside a temporary directory that goes away with the test. No slot depends on what another
 * one left behind.
 */
#include "runner/test_entry.h"
#include "services/documents/bulk_document_import.h"
#include "services/documents/document_folder_reader_io.h"
#include "services/documents/document_matching.h"
#include "support/await.h"
#include "utils/app_exception.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace document_matching;

namespace {

// Builds a customer row with the same six keys whatever is passed: an omitted value is present as
// an empty string, not as a missing key. The tax code comes before the VAT number, so a row that
// gives only a VAT number has to pass {} for the tax code.
QJsonObject customer(const QString &id, const QString &first, const QString &last, const QString &company = {},
                     const QString &tax = {}, const QString &vat = {})
{
    return {{QStringLiteral("id"), id},          {QStringLiteral("first_name"), first},
            {QStringLiteral("last_name"), last}, {QStringLiteral("company_name"), company},
            {QStringLiteral("tax_code"), tax},   {QStringLiteral("vat_number"), vat}};
}

// The MIME type is derived from the name by the function categoriesAndTypes checks. The content is
// one dummy byte, since the matching under test goes by the name.
PendingDocumentFile file(const QString &name)
{
    return {name, QByteArray("x"), mimeType(name), QStringLiteral("bulk_upload"), std::nullopt, std::nullopt};
}

// Only the customer and the file name vary, because those are what the duplicate tests change. The
// other fields are fixed filler that fromMap reads.
AppDocument storedDocument(const QString &customerId, const QString &fileName)
{
    return AppDocument::fromMap({{QStringLiteral("id"), QStringLiteral("d1")},
                                 {QStringLiteral("company_id"), QStringLiteral("c")},
                                 {QStringLiteral("storage_path"), QStringLiteral("c/x/") + fileName},
                                 {QStringLiteral("customer_id"), customerId},
                                 {QStringLiteral("document_area"), QStringLiteral("customer")},
                                 {QStringLiteral("title"), QStringLiteral("t")},
                                 {QStringLiteral("category"), QStringLiteral("altro")},
                                 {QStringLiteral("file_name"), fileName},
                                 {QStringLiteral("mime_type"), QStringLiteral("application/pdf")},
                                 {QStringLiteral("source_type"), QStringLiteral("upload")},
                                 {QStringLiteral("created_at"), QStringLiteral("2026-01-01T00:00:00Z")}});
}

// Creates the parent folders first, so a test can name a deep path directly. The file is closed
// when it goes out of scope, so its bytes are on disk before the reader runs. QVERIFY returns from
// this helper on failure, which is why the helper returns void.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
}

} // namespace

// The matching, classifying and planning rules of bulk import, and the folder reader on a real tree.
class BulkImportRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void fileNameMatcher_data()
    {
        QTest::addColumn<QList<QJsonObject>>("customers");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("expected"); // empty: no customer

        // Both customers are called Mario, so that token alone cannot tell them apart and the
        // surname has to decide.
        const QList<QJsonObject> rossiBianchi{customer(QStringLiteral("r"), QStringLiteral("Mario"), QStringLiteral("Rossi")),
                                              customer(QStringLiteral("b"), QStringLiteral("Mario"), QStringLiteral("Bianchi"))};
        // Both tokens of Mario Rossi are in the name, in reverse order, while Mario Bianchi has
        // only one of two. The extra word "contratto" does no harm.
        QTest::newRow("tokens in another order") << rossiBianchi << QStringLiteral("Rossi Mario contratto.pdf") << QStringLiteral("r");
        // The two customers consist of the same tokens, so they tie, and a tie gives no customer
        // rather than the first in the list.
        QTest::newRow("same label both orders")
            << QList<QJsonObject>{customer(QStringLiteral("a"), QStringLiteral("Mario"), QStringLiteral("Rossi")),
                                  customer(QStringLiteral("b"), QStringLiteral("Rossi"), QStringLiteral("Mario"))}
            << QStringLiteral("mario rossi.pdf") << QString();
        // The name holds just one of the two tokens of Mario Rossi, which is too weak to stand
        // against the VAT number of the other customer.
        QTest::newRow("vat whatever the name says")
            << QList<QJsonObject>{customer(QStringLiteral("v"), {}, {}, QStringLiteral("Alfa Impianti"), {}, QStringLiteral("IT01234567890")),
                                  customer(QStringLiteral("n"), QStringLiteral("Mario"), QStringLiteral("Rossi"))}
            << QStringLiteral("Fattura Mario IT01234567890.pdf") << QStringLiteral("v");
        // Here the VAT number points to one customer and the complete label to another. The two
        // strong signs contradict each other, so the file is left without a customer.
        QTest::newRow("vat against a whole label")
            << QList<QJsonObject>{customer(QStringLiteral("v"), {}, {}, QStringLiteral("Alfa Impianti"), {}, QStringLiteral("IT01234567890")),
                                  customer(QStringLiteral("n"), QStringLiteral("Mario"), QStringLiteral("Rossi"))}
            << QStringLiteral("Mario Rossi IT01234567890.pdf") << QString();
        // The first code is a VAT number and the second a tax code, each of a different customer.
        // Both kinds count as code hits, and two hits on different customers cancel out.
        QTest::newRow("two vat hits")
            << QList<QJsonObject>{customer(QStringLiteral("v1"), {}, {}, QStringLiteral("Alfa"), {}, QStringLiteral("01234567")),
                                  customer(QStringLiteral("v2"), {}, {}, QStringLiteral("Beta"), QStringLiteral("89012345"))}
            << QStringLiteral("f 01234567 89012345.pdf") << QString();
        // Both codes do appear in the name, but they are 4 and 5 characters long. Codes that short
        // are not used as evidence, and the label "Zeta" is absent.
        QTest::newRow("codes under 6 characters ignored")
            << QList<QJsonObject>{customer(QStringLiteral("s"), {}, {}, QStringLiteral("Zeta"), QStringLiteral("AB12"), QStringLiteral("12345"))}
            << QStringLiteral("AB12 12345.pdf") << QString();
        // Normalising "IT 1234567" removes the blank but keeps the letters, so the name would have
        // to contain them too. The bare digits are not enough.
        QTest::newRow("vat prefix kept after normalisation")
            << QList<QJsonObject>{customer(QStringLiteral("p"), {}, {}, QStringLiteral("Zeta"), {}, QStringLiteral("IT 1234567"))}
            << QStringLiteral("fattura 1234567.pdf") << QString();
        // A label token may match inside a longer word: "ross" is found in "rossini". The customer
        // has no first name, so this one token is its whole label.
        QTest::newRow("substring token") << QList<QJsonObject>{customer(QStringLiteral("r"), {}, QStringLiteral("Ross"))}
                                         << QStringLiteral("Rossini.pdf") << QStringLiteral("r");
        // Two-letter tokens are too short to count, so a customer whose label has no longer token
        // cannot be found by name even when the name is an exact copy of it.
        QTest::newRow("short tokens only")
            << QList<QJsonObject>{customer(QStringLiteral("s"), QStringLiteral("Li"), QStringLiteral("Wu"))}
            << QStringLiteral("li wu.pdf") << QString();
        QTest::newRow("no customers") << QList<QJsonObject>{} << QStringLiteral("Rossi.pdf") << QString();
        // One of two tokens is exactly half, and half is not enough even with no rival customer.
        QTest::newRow("half the tokens") << QList<QJsonObject>{customer(QStringLiteral("b"), QStringLiteral("Mario"), QStringLiteral("Bianchi"))}
                                         << QStringLiteral("mario.pdf") << QString();
    }

    void fileNameMatcher()
    {
        QFETCH(QList<QJsonObject>, customers);
        QFETCH(QString, fileName);
        QFETCH(QString, expected);
        // The second file matches nobody in the table. It shows that the result has one entry per
        // file, in input order, and that an unmatched file is still returned, without a customer.
        const QList<BulkDocumentMatch> matches = matchFileNames({file(fileName), file(QStringLiteral("zzz.pdf"))}, customers);
        QCOMPARE(matches.size(), 2);
        QCOMPARE(matches.at(0).file.fileName, fileName);
        // A missing customer is folded into an empty string so that it can be compared with the
        // empty "expected" cell.
        QCOMPARE(matches.at(0).customerId.value_or(QString()), expected);
        QVERIFY(!matches.at(1).customerId);
    }

    void folderMatcher_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // Without their company forms, "Bianchi S.r.l." and "BIANCHI SRL" both come down to
        // "bianchi", so the dots and the case do not matter.
        QTest::newRow("company form") << QStringList{QStringLiteral("BIANCHI SRL"), QStringLiteral("Verdi")}
                                      << QStringLiteral("Bianchi S.r.l.") << QStringLiteral("BIANCHI SRL");
        // With the company form removed, both names equal the key. Their token counts are equal as
        // well, so nothing breaks the tie and no customer is chosen.
        QTest::newRow("company form twice") << QStringList{QStringLiteral("BIANCHI SRL"), QStringLiteral("Bianchi SPA")}
                                            << QStringLiteral("Bianchi S.r.l.") << QString();
        // The dotted "S.p.A." splits into single letters, which are dropped as tokens, leaving
        // just "bianchi". "BIANCHI SRL" keeps "srl" as a second token. The key also has the single
        // token "bianchi", so the shorter name wins although its company form differs from the
        // key's.
        QTest::newRow("fewer tokens win") << QStringList{QStringLiteral("BIANCHI SRL"), QStringLiteral("Bianchi S.p.A.")}
                                          << QStringLiteral("Bianchi S.r.l.") << QStringLiteral("Bianchi S.p.A.");
        // Both customers contain the two tokens of the key. The first wins because the whole name
        // is equal once è and ò are read as e and o.
        QTest::newRow("exact after accents") << QStringList{QStringLiteral("Caffè Ròssi"), QStringLiteral("Caffe Rossi Due")}
                                             << QStringLiteral("caffe rossi") << QStringLiteral("Caffè Ròssi");
        // The key is contained equally in both names, so it stays without a customer instead of
        // going to whichever comes first.
        QTest::newRow("two similar companies") << QStringList{QStringLiteral("Rossi Impianti"), QStringLiteral("Rossi Allarmi")}
                                               << QStringLiteral("Rossi") << QString();
        QTest::newRow("tokens swapped") << QStringList{QStringLiteral("Mario Rossi")} << QStringLiteral("Rossi Mario")
                                        << QStringLiteral("Mario Rossi");
        // The ampersand is read as the Italian word "e", which makes the two spellings equal.
        QTest::newRow("ampersand") << QStringList{QStringLiteral("Rossi e Figli")} << QStringLiteral("Rossi & Figli")
                                   << QStringLiteral("Rossi e Figli");
        // Nothing of this key survives normalisation. An empty key must match no customer,
        // although an empty string is contained in every name.
        QTest::newRow("punctuation only") << QStringList{QStringLiteral("Mario Rossi")} << QStringLiteral("._-?!")
                                          << QString();
        // The key shares two of its three tokens with each name: "rossi" and "mario" with the
        // first, "rossi" and "verdi" with the second. That is not enough for a match.
        QTest::newRow("below the threshold") << QStringList{QStringLiteral("Mario Rossi Srl"), QStringLiteral("Luca Rossi Verdi")}
                                          << QStringLiteral("Rossi Mario Verdi") << QString();
    }

    void folderMatcher()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QList<CustomerMatch> customers;
        // The id is derived from the name, so the last check of this test can prove that the id
        // and the name returned belong to the same customer.
        for (const QString &name : names)
            customers.append({QStringLiteral("id-") + name, name});
        const std::optional<CustomerMatch> match = matchCustomer(key, customers);
        QCOMPARE(match ? match->name : QString(), expected);
        if (match)
            QCOMPARE(match->id, QStringLiteral("id-") + expected);
    }

    void normalisations()
    {
        // The ampersand becomes "e", and the dot and the repeated blanks shrink to single blanks.
        // The ü is not reduced to u as è is to e: it acts as a separator and splits the word into
        // "m" and "ller".
        QCOMPARE(normalizeFolderName(QStringLiteral("  Rossi & C.  Müller ")), QStringLiteral("rossi e c m ller"));
        // The single letters of "A." and "s.r.l." are dropped, and a repeated token is kept twice,
        // so the result is a list and not a set.
        QCOMPARE(folderTokens(QStringLiteral("A. Rossi s.r.l. Rossi")),
                 (QStringList{QStringLiteral("rossi"), QStringLiteral("rossi")}));
        // Words for the company form are removed at the front as well as at the end, written out,
        // abbreviated or dotted, and more than one of them in the same name.
        QCOMPARE(normalizeCompanyName(QStringLiteral("Società Bianchi SNC")), QStringLiteral("bianchi"));
        QCOMPARE(normalizeCompanyName(QStringLiteral("Soc. Bianchi S.N.C. Ltd")), QStringLiteral("bianchi"));
        // The key of a file name loses its extension, and underscores, hyphens and inner dots
        // become blanks. It keeps the accent of "perché", unlike the folder matcher, for which
        // "Caffè" equals "caffe".
        QCOMPARE(fileKey(QStringLiteral("Perché_Rossi-2024.v2.PDF")), QStringLiteral("perché rossi 2024 v2"));
    }

    // A label is the first and last name, or the trimmed company name when there is neither. The
    // third row has only blanks in these fields and yields no entry, so four rows give three. The
    // result is ordered by label, not by input position.
    void referenceList()
    {
        const QList<CustomerMatch> list = customerMatchesFromRows(
            {customer(QStringLiteral("1"), QStringLiteral("mario"), QStringLiteral("Zeta")),
             customer(QStringLiteral("2"), {}, {}, QStringLiteral("  Alfa Srl ")),
             customer(QStringLiteral("3"), QStringLiteral(" "), QString(), QStringLiteral("  ")),
             customer(QStringLiteral("4"), QString(), QStringLiteral("Beta"))});
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.at(0).name, QStringLiteral("Alfa Srl"));
        QCOMPARE(list.at(1).name, QStringLiteral("Beta"));
        QCOMPARE(list.at(2).name, QStringLiteral("mario Zeta"));
    }

    void categoriesAndTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("mime");
        QTest::newRow("dico") << QStringLiteral("Scansione DICO 2023.pdf") << QStringLiteral("conformita") << QStringLiteral("application/pdf");
        // The name contains both "foto" and "intervento". The order in which the categories are
        // tried decides, and the intervention has to come before the photo.
        QTest::newRow("intervention before photo") << QStringLiteral("foto_intervento.jpg") << QStringLiteral("rapportino") << QStringLiteral("image/jpeg");
        QTest::newRow("offer") << QStringLiteral("Offerta 12.DOCX") << QStringLiteral("preventivo")
                               << QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
        QTest::newRow("image") << QStringLiteral("IMG_001.jpeg") << QStringLiteral("foto") << QStringLiteral("image/jpeg");
        QTest::newRow("sheet") << QStringLiteral("elenco.xlsx") << QStringLiteral("altro")
                               << QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
        // An ending outside the known types gives the generic binary type and the category
        // "altro". A name without a dot, as in the next row, is treated the same way.
        QTest::newRow("unknown ending") << QStringLiteral("archivio.zip") << QStringLiteral("altro") << QStringLiteral("application/octet-stream");
        QTest::newRow("no ending") << QStringLiteral("README") << QStringLiteral("altro") << QStringLiteral("application/octet-stream");
    }

    void categoriesAndTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, category);
        QFETCH(QString, mime);
        // The prefix puts other text in front, so a keyword has to be found anywhere in the string
        // and not just at its start. The MIME type depends on the ending alone and gets the bare
        // name.
        QCOMPARE(detectCategory(QStringLiteral("cartella ") + name), category);
        QCOMPARE(mimeType(name), mime);
    }

    void candidatesAndDuplicates()
    {
        const QList<CustomerMatch> customers{{QStringLiteral("c1"), QStringLiteral("Bianchi Srl")}};
        const QList<AppDocument> documents{
            storedDocument(QStringLiteral("c1"), QStringLiteral("Contratto_2024_copia.pdf"))};

        // The store replaced the blanks: the candidate's name is compared as the store keeps it.
        ImportCandidate renamed = candidateFrom(QByteArray("pdf"), QStringLiteral(" contratto 2024 copia.PDF"),
                                                QStringLiteral("Bianchi Srl/contratto 2024 copia.PDF"), customers,
                                                documents, QStringLiteral("Bianchi S.r.l."));
        // The customer comes from the last argument, the key "Bianchi S.r.l.", which equals
        // "Bianchi Srl" apart from the company form. The id, the stored name and the confidence
        // are all set from that match.
        QCOMPARE(renamed.customerId, std::optional<QString>(QStringLiteral("c1")));
        QCOMPARE(renamed.customerName, std::optional<QString>(QStringLiteral("Bianchi Srl")));
        QCOMPARE(renamed.confidence, MatchConfidence::high);
        QCOMPARE(renamed.category, QStringLiteral("contratto"));
        QCOMPARE(renamed.file.sourceType, QStringLiteral("bulk_upload"));
        QCOMPARE(renamed.file.mimeType, QStringLiteral("application/pdf"));
        // A new candidate starts out selected even when it is a duplicate, as here. Leaving
        // duplicates out is the job of planImport.
        QVERIFY(renamed.selected && !renamed.uploaded && !renamed.error);
        QVERIFY(renamed.duplicate);

        // The copy still carries duplicate = true. The checks below return false all the same,
        // because isDuplicate works from the file name and the customer and not from that flag.
        ImportCandidate other = renamed;
        other.file.fileName = QStringLiteral("Contratto_2025.pdf");
        QVERIFY(!isDuplicate(other, documents));
        // Back to the stored name, but under another customer: the same name is a duplicate only
        // within one customer. With the customer removed it is none at all.
        other.file.fileName = QStringLiteral("Contratto_2024_copia.pdf");
        other.customerId = QStringLiteral("c2");
        QVERIFY(!isDuplicate(other, documents));
        other.customerId.reset();
        QVERIFY(!isDuplicate(other, documents));

        // Added by itself: the name is no customer key, whatever it says.
        const ImportCandidate single = candidateFrom(QByteArray("x"), QStringLiteral("Bianchi Srl.pdf"),
                                                     QStringLiteral("Bianchi Srl.pdf"), customers, documents);
        // Without a key argument there is nothing to match, even though the file name is exactly
        // the label of a customer.
        QVERIFY(!single.customerId);
        QCOMPARE(single.confidence, MatchConfidence::none);
    }

    // The two title functions differ when nothing is left. For "_-_.pdf" the run title is empty,
    // while the quick title falls back to the full file name. In ".pdf" the leading dot does not
    // start an extension, so both keep the name whole.
    void titles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("run");
        QTest::addColumn<QString>("quick");
        QTest::newRow("separators") << QStringLiteral("_-_.pdf") << QString() << QStringLiteral("_-_.pdf");
        QTest::newRow("leading dot") << QStringLiteral(".pdf") << QStringLiteral(".pdf") << QStringLiteral(".pdf");
        // The double underscore gives a single blank. Just the last extension is cut, and the dot
        // in "2024.v1" stays, whereas fileKey turns such dots into blanks.
        QTest::newRow("runs") << QStringLiteral("Verbale__collaudo-2024.v1.pdf") << QStringLiteral("Verbale collaudo 2024.v1")
                              << QStringLiteral("Verbale collaudo 2024.v1");
        QTest::newRow("no extension") << QStringLiteral("note_finali") << QStringLiteral("note finali")
                                      << QStringLiteral("note finali");
    }

    void titles()
    {
        QFETCH(QString, name);
        QFETCH(QString, run);
        QFETCH(QString, quick);
        QCOMPARE(runImportTitle(name), run);
        QCOMPARE(quickImportTitle(name), quick);
    }

    void customerSearch()
    {
        QList<CustomerMatch> customers;
        // The number is padded to three digits, as in "Rossi & C. 007", so that order by name and
        // order by number are the same.
        for (int i = 0; i < 100; ++i)
            customers.append({QString::number(i), QStringLiteral("Rossi & C. %1").arg(i, 3, 10, QLatin1Char('0'))});
        customers.append({QStringLiteral("x"), QStringLiteral("Verdi")});
        // A query of blanks lists customers without filtering, up to 60 of the 101.
        QCOMPARE(searchCustomers(customers, QStringLiteral("  ")).size(), 60);
        const QList<CustomerMatch> rossi = searchCustomers(customers, QStringLiteral("Rossi & C."));
        // All 100 Rossi entries match, but a search with text stops at 80. The query holds "&" and
        // ".", which must not keep it from matching.
        QCOMPARE(rossi.size(), 80);
        QCOMPARE(rossi.first().id, QStringLiteral("0"));
        QCOMPARE(searchCustomers(customers, QStringLiteral("bianchi")).size(), 0);
        QCOMPARE(searchCustomers(customers, QStringLiteral("VERDI")).first().id, QStringLiteral("x"));
    }

    void importPlan_data()
    {
        // Each row: selected, has customer, duplicate, uploaded.
        QTest::addColumn<QList<QList<bool>>>("rows");
        QTest::addColumn<QString>("nothingMessage"); // empty: something to store
        QTest::addColumn<QStringList>("summary");
        QTest::newRow("all without customer")
            << QList<QList<bool>>{{true, false, false, false}, {true, false, false, false}, {true, false, false, false}}
            << QStringLiteral("Nessun documento caricabile: 3 senza cliente.") << QStringList();
        // The first row is ready, the second a duplicate, the third has no customer. The fourth is
        // not selected and appears in no count, so 3 selected splits into 1 + 1 + 1.
        QTest::newRow("mixed")
            << QList<QList<bool>>{{true, true, false, false}, {true, true, true, false}, {true, false, false, false},
                                  {false, true, false, false}}
            << QString()
            << QStringList{QStringLiteral("Selezionati: 3"), QStringLiteral("Pronti al caricamento: 1"),
                           QStringLiteral("Senza cliente: 1"), QStringLiteral("Duplicati ignorati: 1")};
        // The second candidate is already uploaded. It is neither stored again nor mentioned in
        // the message, which counts just the one duplicate.
        QTest::newRow("only duplicates and stored")
            << QList<QList<bool>>{{true, true, true, false}, {true, true, false, true}}
            << QStringLiteral("Nessun documento caricabile: 1 duplicati.") << QStringList();
    }

    void importPlan()
    {
        QFETCH(QList<QList<bool>>, rows);
        QFETCH(QString, nothingMessage);
        QFETCH(QStringList, summary);
        QList<ImportCandidate> candidates;
        // Turns a row of flags into a candidate. Without the customer flag customerId stays unset,
        // which is what the plan counts as having no customer.
        for (const QList<bool> &row : rows) {
            ImportCandidate candidate;
            candidate.selected = row.at(0);
            if (row.at(1))
                candidate.customerId = QStringLiteral("c");
            candidate.duplicate = row.at(2);
            candidate.uploaded = row.at(3);
            candidates.append(candidate);
        }
        const ImportPlan plan = bulk_import::planImport(candidates);
        // An empty message cell means the plan must have something to store, and then the summary
        // is compared. Otherwise the plan must be empty and the message has to give the reasons.
        if (nothingMessage.isEmpty()) {
            QVERIFY(!plan.toStore.isEmpty());
            QCOMPARE(bulk_import::summaryLines(plan), summary);
        } else {
            QVERIFY(plan.toStore.isEmpty());
            QCOMPARE(bulk_import::nothingToStoreMessage(plan), nothingMessage);
        }
    }

    void messages()
    {
        ImportPlan plan;
        plan.withoutCustomer = 2;
        // Parts with a count of zero are left out, while the number of uploaded files is shown
        // even at zero, as the next check expects. The count without a customer is taken from the
        // plan, the other two are arguments.
        QCOMPARE(bulk_import::completedMessage(4, 1, plan),
                 QStringLiteral("Importazione completata: 4 caricati • 1 errori • 2 senza cliente."));
        QCOMPARE(bulk_import::completedMessage(0, 0, ImportPlan{}), QStringLiteral("Importazione completata: 0 caricati."));
        QCOMPARE(bulk_import::folderAddedMessage(12, 5),
                 QStringLiteral("Aggiunti 12 documenti • 5 da associare. Puoi aggiungere altre cartelle senza svuotare l’elenco."));
        QCOMPARE(bulk_import::folderAddedMessage(3, 0),
                 QStringLiteral("Aggiunti 3 documenti. Puoi aggiungere altre cartelle senza svuotare l’elenco."));
    }

    void folderReader()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString base = root.path() + QStringLiteral("/Clienti");
        // Four of the files under the base folder have a supported ending, in either case and at
        // different depths. README, "file." and the zip must be skipped; the content "no" marks
        // what should not be read.
        writeFile(base + QStringLiteral("/Rossi Mario/contratto.pdf"), "A");
        writeFile(base + QStringLiteral("/Rossi Mario/2023/fattura.pdf"), "BB");
        writeFile(base + QStringLiteral("/elenco.xlsx"), "CCC");
        writeFile(base + QStringLiteral("/Verdi/Contratto.PDF"), "D");
        writeFile(base + QStringLiteral("/Verdi/README"), "no");
        writeFile(base + QStringLiteral("/Verdi/file."), "no");
        writeFile(base + QStringLiteral("/Verdi/archivio.zip"), "no");
        writeFile(root.path() + QStringLiteral("/fuori/segreto.pdf"), "outside");
        // Links are not followed, whether to a file or to a folder outside the tree.
        QVERIFY(QFile::link(root.path() + QStringLiteral("/fuori"), base + QStringLiteral("/collegamento")));
        QVERIFY(QFile::link(root.path() + QStringLiteral("/fuori/segreto.pdf"), base + QStringLiteral("/Verdi/link.pdf")));

        // The callback holds a reference to this list, so the list has to outlive the read.
        // awaitTask returns only once the read has finished.
        QList<int> progress;
        const QList<FolderDocumentFile> files = awaitTask(
            readDocumentsFromFolder(base + u'/', [&progress](int read, int) { progress.append(read); }));
        // The map sorts by path, which makes the comparison independent of the order of reading.
        // Capitals sort before small letters, so "elenco.xlsx" comes last. The base folder is
        // passed with a trailing slash, and the relative paths must not start with one.
        QMap<QString, QByteArray> byPath;
        for (const FolderDocumentFile &f : files) {
            QCOMPARE(f.name, f.relativePath.section(u'/', -1));
            byPath.insert(f.relativePath, f.bytes);
        }
        QCOMPARE(byPath.keys(), (QStringList{QStringLiteral("Rossi Mario/2023/fattura.pdf"),
                                             QStringLiteral("Rossi Mario/contratto.pdf"),
                                             QStringLiteral("Verdi/Contratto.PDF"), QStringLiteral("elenco.xlsx")}));
        QCOMPARE(byPath.value(QStringLiteral("Rossi Mario/2023/fattura.pdf")), QByteArray("BB"));
        // The last progress report equals the number of documents taken, so skipped files and
        // links are not counted.
        QCOMPARE(progress.last(), 4);

        // Parent-folder keys: the first piece for files in a subfolder, none at the top.
        QMap<QString, QString> keys;
        for (const FolderDocumentFile &f : files)
            keys.insert(f.relativePath, customerKeyFor(FolderImportMode::parentFolder, QStringLiteral("Clienti"), f.relativePath));
        QCOMPARE(keys.value(QStringLiteral("Rossi Mario/2023/fattura.pdf")), QStringLiteral("Rossi Mario"));
        QCOMPARE(keys.value(QStringLiteral("Rossi Mario/contratto.pdf")), QStringLiteral("Rossi Mario"));
        QCOMPARE(keys.value(QStringLiteral("elenco.xlsx")), QString());
        // In this mode the chosen folder is itself the customer, so its name is the key however
        // deep the file lies.
        QCOMPARE(customerKeyFor(FolderImportMode::customerFolder, QStringLiteral("Bianchi Srl"), QStringLiteral("a/b.pdf")),
                 QStringLiteral("Bianchi Srl"));

        // A folder that does not exist gives an empty list, not an exception. An existing folder
        // without any supported file, as below, gives the same result.
        QVERIFY(awaitTask(readDocumentsFromFolder(root.path() + QStringLiteral("/assente"))).isEmpty());
        QVERIFY(QDir().mkpath(root.path() + QStringLiteral("/vuota")));
        writeFile(root.path() + QStringLiteral("/vuota/foto.HEIC"), "no");
        QVERIFY(awaitTask(readDocumentsFromFolder(root.path() + QStringLiteral("/vuota"))).isEmpty());
    }

    void unreadableFileFailsTheWholeRead()
    {
        QTemporaryDir root;
        writeFile(root.path() + QStringLiteral("/a.pdf"), "A");
        writeFile(root.path() + QStringLiteral("/b.pdf"), "B");
        QFile::setPermissions(root.path() + QStringLiteral("/b.pdf"), QFileDevice::Permissions());
        QFile probe(root.path() + QStringLiteral("/b.pdf"));
        // Removing the permissions does not stop a privileged account such as root. The probe
        // finds out whether the file is really unreadable here; if it can be opened, the case
        // cannot be set up and is skipped.
        if (probe.open(QIODevice::ReadOnly))
            QSKIP("running with rights that read any file");
        // The file a.pdf could be read, yet the caller gets an exception and no partial list.
        QVERIFY_THROWS_EXCEPTION(AppException, awaitTask(readDocumentsFromFolder(root.path())));
    }

    void folderNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        // Both kinds of separator are understood whatever the platform, because the function works
        // on the text. The trailing separator leaves an empty piece, which is passed over.
        QTest::newRow("windows") << QStringLiteral("D:\\Clienti\\Bianchi Srl\\") << QStringLiteral("Bianchi Srl");
        QTest::newRow("unix") << QStringLiteral("/home/a/Rossi Mario") << QStringLiteral("Rossi Mario");
        // The last piece that is not blank is the name. When there is none, as in the next row,
        // the path is returned unchanged.
        QTest::newRow("blank pieces") << QStringLiteral("/a/b/ /") << QStringLiteral("b");
        QTest::newRow("nothing left") << QStringLiteral("/ /") << QStringLiteral("/ /");
    }

    void folderNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(folderNameFromPath(path), name);
    }
};

// The .moc include that follows must stay: the Q_OBJECT class is defined in a source file, so its
// generated code has to be compiled here, after the class.
MORVANE_TEST_GUILESS_MAIN(BulkImportRulesTest)
#include "bulk_import_rules_test.moc"
