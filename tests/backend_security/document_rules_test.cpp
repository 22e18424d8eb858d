/*
 * Checks who may store, replace, remove, link and name document files, and which file contents are
 * accepted. Most tests use two companies and four accounts made once in initTestCase(), whose ids
 * and tokens lie in two maps; rows name them in braces and resolve() fills them in when the row
 * runs. A typical case sends one HTTP request and then asks the database what is left, because a
 * status alone does not show that nothing was changed. The record path test works on a database
 * and backend of its own, built by its first row and released in cleanupTestCase().
 */
#include "document_rules_test.h"

#include "backend_test_client.h"
#include "isolated_database.h"
#include "security_backend.h"
#include "security_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QUuid>

namespace {

// Sends the bytes as one object of the documents bucket. POST creates a file, PUT replaces one;
// the caller checks the status of the returned reply.
HttpReply store(BackendTestClient &client, const QString &token, const QString &path, const QByteArray &bytes,
                const QByteArray &type = "application/pdf", const QByteArray &method = "POST")
{
    return client.send(method, QStringLiteral("/storage/v1/object/quillane-documents/") + path, bytes, token, {{"Content-Type", type}});
}

// A stored document: its file, then its row, as the application writes them.
QString storeDocument(BackendTestClient &client, const QString &token, const QString &company, const QString &author,
                      const QString &path, const QString &category = QStringLiteral("altro"))
{
    // These 8 bytes are the size that request_data() expects after a refused replacement. Any
    // failure in this function ends in an empty id, which callers test for.
    if (store(client, token, path, "original").status != 200)
        return {};
    const QJsonObject fields{{"company_id", company}, {"category", category}, {"title", "Contratto"},
                             {"file_name", "contratto.pdf"}, {"storage_path", path}, {"created_by", author}};
    // The Prefer header makes the server send the new row back, which is where the id is read
    // from.
    const HttpReply row = client.send("POST", QStringLiteral("/rest/v1/documents?select=id"), QJsonDocument(fields).toJson(), token,
                                      {{"Content-Type", "application/json"}, {"Prefer", "return=representation"}});
    return row.status == 201 ? row.array().at(0).toObject().value(QStringLiteral("id")).toString() : QString();
}

} // namespace

// Defined here, where SecurityBackend and IsolatedDatabase are complete types: a unique_ptr needs
// the complete type to delete what it owns.
DocumentRulesTest::DocumentRulesTest() = default;
DocumentRulesTest::~DocumentRulesTest() = default;

void DocumentRulesTest::cleanupTestCase()
{
    // The server first: the database is dropped only once nothing uses it.
    m_recordBackend.reset();
    // Both pointers are still null if the record path test never ran; reset() then does nothing.
    m_recordDatabase.reset();
}

// Creates both companies and the four accounts that the rows refer to by name: "owner",
// "technician" and "office" in company A, "ownerB" in company B.
void DocumentRulesTest::initTestCase()
{
    BackendTestClient client;
    QVERIFY(client.isReady());
    m_names[QStringLiteral("A")] = newCompany(client, QStringLiteral("Documenti A"));
    m_names[QStringLiteral("B")] = newCompany(client, QStringLiteral("Documenti B"));
    // The owner signs in first: its device approves the others'.
    const QList<QStringList> principals = {
        {"owner", "A", "owner"},
        {"technician", "A", "technician"}, // default rights: activities, no documents edit right
        {"office", "A", "office"},         // the documents edit right
        {"ownerB", "B", "owner"},
    };
    for (const QStringList &p : principals) {
        // Each entry holds the principal's name, the key of its company and its role. The order of
        // the list is the order of the sign-ins.
        const Member member = addMember(client, m_names[p[1]], p[2], p[0]);
        QVERIFY2(!member.token.isEmpty(), qPrintable(p[0]));
        m_names[p[0]] = member.id;
        m_tokens[p[0]] = member.token;
    }
}

// Replaces each name in braces by its value: "{A}/{new}/x" becomes company A's id, the row's new
// id and "x". Unknown names stay as they are, so a key must be in the map before the text that
// uses it is resolved.
QString DocumentRulesTest::resolve(QString text) const
{
    for (auto it = m_names.begin(); it != m_names.end(); ++it)
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    return text;
}

// The rows keep their placeholders: most of the files and ids they name are created by request()
// just before the row is sent.
void DocumentRulesTest::request_data()
{
    QTest::addColumn<QString>("principal");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("check"); // a query whose first value must then be `expected`
    QTest::addColumn<QString>("expected");

    // Each row gets a fresh stored document of the owner ({ownerPath}, {ownerDoc}), a file the
    // technician stored without a row yet ({techPath}), a document of company B ({bPath}) and a
    // new id ({new}).
    const QString object = QStringLiteral("/storage/v1/object/quillane-documents/");
    // Tells the two contents apart by length: "original" has 8 bytes and "forged" has 6, so "8"
    // means that the stored file was left alone.
    const QString size = QStringLiteral("select metadata ->> 'size' from storage.objects where name = '{ownerPath}'");
    QTest::newRow("technician replaces a stored document's file")
        << "technician" << QByteArray("PUT") << object + "{ownerPath}" << "forged" << QByteArray("application/pdf") << 403 << size << "8";
    // "POST+upsert" is this test's own notation; request() turns it into a POST with an x-upsert
    // header, a second way to overwrite a file.
    QTest::newRow("technician replaces it by upsert")
        << "technician" << QByteArray("POST+upsert") << object + "{ownerPath}" << "forged" << QByteArray("application/pdf") << 403 << size
        << "8";
    // The same request as in the first row, from a member with the documents edit right: the right
    // makes the difference, and the size becomes 6.
    QTest::newRow("documents editor replaces it")
        << "office" << QByteArray("PUT") << object + "{ownerPath}" << "forged" << QByteArray("application/pdf") << 200 << size << "6";
    // Without the edit right a member may still add a file at a path that nothing uses yet.
    QTest::newRow("technician stores a new file")
        << "technician" << QByteArray("POST") << object + "{A}/{new}/foto.jpg" << "jpeg" << QByteArray("image/jpeg") << 200
        << "select count(*)::text from storage.objects where name = '{A}/{new}/foto.jpg'" << "1";
    // The removal answers 200 even though nothing was removed, so the remaining object is the real
    // check.
    QTest::newRow("technician removes a stored document's file")
        << "technician" << QByteArray("DELETE") << "/storage/v1/object/quillane-documents" << R"({"prefixes":["{ownerPath}"]})"
        << QByteArray("application/json") << 200 << "select count(*)::text from storage.objects where name = '{ownerPath}'" << "1";
    // The same call by the same member as above does remove this file: the member stored it and no
    // document row names it.
    QTest::newRow("uploader removes a file no row names")
        << "technician" << QByteArray("DELETE") << "/storage/v1/object/quillane-documents" << R"({"prefixes":["{techPath}"]})"
        << QByteArray("application/json") << 200 << "select count(*)::text from storage.objects where name = '{techPath}'" << "0";

    const QString documents = QStringLiteral("/rest/v1/documents");
    // The count stays at 1, the owner's own row. A second row naming the same file would give the
    // technician's document the owner's content.
    QTest::newRow("row names another document's file")
        << "technician" << QByteArray("POST") << documents
        << R"({"company_id":"{A}","category":"attivita","file_name":"x.pdf","storage_path":"{ownerPath}","created_by":"{technician}"})"
        << QByteArray("application/json") << 403 << "select count(*)::text from documents where storage_path = '{ownerPath}'" << "1";
    // The same body as above except for the path: the technician's own file, which no row names
    // yet, is accepted.
    QTest::newRow("row names the author's new file")
        << "technician" << QByteArray("POST") << documents
        << R"({"company_id":"{A}","category":"attivita","file_name":"x.pdf","storage_path":"{techPath}","created_by":"{technician}"})"
        << QByteArray("application/json") << 201 << "select count(*)::text from documents where storage_path = '{techPath}'" << "1";
    // The principal is the owner of company A, so the refusal comes from the file's company and
    // not from a lacking role. The 1 is company B's own row.
    QTest::newRow("row names another company's file")
        << "owner" << QByteArray("POST") << documents
        << R"({"company_id":"{A}","file_name":"x.pdf","storage_path":"{bPath}","created_by":"{owner}"})" << QByteArray("application/json")
        << 403 << "select count(*)::text from documents where storage_path = '{bPath}'" << "1";
    // This request is accepted, but the path it asked for is not kept: the stored row points at
    // its own id instead of the owner's document.
    QTest::newRow("hybrid row names another document")
        << "technician" << QByteArray("POST") << documents
        << R"({"id":"{new}","company_id":"{A}","category":"attivita","file_name":"x.pdf","storage_path":"hybrid/{ownerDoc}","created_by":"{technician}","active":false})"
        << QByteArray("application/json") << 201 << "select storage_path from documents where id = '{new}'" << "hybrid/{new}";
    // The office account may edit documents and is still refused, and the row keeps the path it
    // had.
    QTest::newRow("stored row moved to another file")
        << "office" << QByteArray("PATCH") << "/rest/v1/documents?id=eq.{ownerDoc}" << R"({"storage_path":"{techPath}"})"
        << QByteArray("application/json") << 403 << "select storage_path from documents where id = '{ownerDoc}'" << "{ownerPath}";

    // Counts files at a path with a new id in it, so nothing from an earlier row can be there.
    const QString stored = QStringLiteral("select count(*)::text from storage.objects where name = '{A}/{new}/x'");
    QTest::newRow("a page is no document") << "owner" << QByteArray("POST") << object + "{A}/{new}/x" << "<html></html>"
                                           << QByteArray("text/html") << 415 << stored << "0";
    QTest::newRow("a vector image is no document") << "owner" << QByteArray("POST") << object + "{A}/{new}/x" << "<svg/>"
                                                   << QByteArray("image/svg+xml") << 415 << stored << "0";
    // The type is checked whole and stored as checked: a second type after a comma is no type.
    QTest::newRow("a page behind an allowed type") << "owner" << QByteArray("POST") << object + "{A}/{new}/x" << "<html></html>"
                                                   << QByteArray("image/png;x=1, text/html") << 415 << stored << "0";
    // The type is stored in lower case and with the charset alone: the extra parameter x is
    // dropped.
    QTest::newRow("the type stored is the one checked")
        << "owner" << QByteArray("POST") << object + "{A}/{new}/x" << "testo" << QByteArray("Text/Plain; charset=UTF-8; x=\"1\"")
        << 200 << "select metadata ->> 'mimetype' from storage.objects where name = '{A}/{new}/x'" << "text/plain; charset=utf-8";
}

void DocumentRulesTest::request()
{
    QFETCH(QString, principal);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, body);
    QFETCH(QByteArray, type);
    QFETCH(int, status);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    BackendTestClient client;
    // Refreshed for each row and before anything is resolved. The order counts, since the owner's
    // document below needs {ownerPath}, and the final request may use any of these names.
    m_names[QStringLiteral("new")] = newId();
    m_names[QStringLiteral("ownerPath")] = resolve(QStringLiteral("{A}/%1/contratto.pdf").arg(newId()));
    m_names[QStringLiteral("ownerDoc")] = storeDocument(client, m_tokens["owner"], m_names["A"], m_names["owner"], m_names["ownerPath"]);
    QVERIFY(!m_names["ownerDoc"].isEmpty());
    // Only the file is stored, with no document row, which is the state the rows about {techPath}
    // rely on.
    m_names[QStringLiteral("techPath")] = resolve(QStringLiteral("{A}/%1/foto.jpg").arg(newId()));
    QCOMPARE(store(client, m_tokens["technician"], m_names["techPath"], "jpeg", "image/jpeg").status, 200);
    // Stored by company B's owner, file and row, so that it is a complete document of the other
    // company.
    m_names[QStringLiteral("bPath")] = resolve(QStringLiteral("{B}/%1/contratto.pdf").arg(newId()));
    QVERIFY(!storeDocument(client, m_tokens["ownerB"], m_names["B"], m_names["ownerB"], m_names["bPath"]).isEmpty());

    HeaderList headers{{"Content-Type", type}};
    // Translates the notation from request_data(); what goes out is a plain POST with one more
    // header.
    if (method == "POST+upsert") {
        method = "POST";
        headers.append(qMakePair(QByteArray("x-upsert"), QByteArray("true")));
    }
    const HttpReply reply = client.send(method, resolve(path), resolve(body).toUtf8(), m_tokens.value(principal), headers);
    QVERIFY2(reply.status == status, reply.body.constData());
    // The expected value is resolved too, because some rows expect a path or an id, such as
    // "hybrid/{new}".
    QCOMPARE(firstValue(client.sql(resolve(check))), resolve(expected));
}

// In the last two rows a file still lies at the linked path when the old link is tried, so a 404
// there shows that the link belongs to the object and not to the path.
void DocumentRulesTest::signedLinksServeTheObjectTheyWereMadeFor_data()
{
    QTest::addColumn<QString>("change"); // what happens to the object after the link was made
    QTest::addColumn<int>("oldLink");
    QTest::newRow("nothing") << "none" << 200;
    QTest::newRow("removed and stored again under the same path") << "again" << 404;
    QTest::newRow("replaced") << "replaced" << 404;
}

void DocumentRulesTest::signedLinksServeTheObjectTheyWereMadeFor()
{
    QFETCH(QString, change);
    QFETCH(int, oldLink);
    BackendTestClient client;
    const QString token = m_tokens["owner"];
    const QString path = resolve(QStringLiteral("{A}/%1/scheda.pdf").arg(newId()));
    QCOMPARE(store(client, token, path, "first").status, 200);
    // Asks for a link to the path as it stands now. It gives an empty string when the answer holds
    // no link, which the test checks for the first one.
    auto sign = [&] {
        const HttpReply reply = client.sendJson("POST", QStringLiteral("/storage/v1/object/sign/quillane-documents/") + path,
                                                {{"expiresIn", 600}}, token);
        return reply.object().value(QStringLiteral("signedURL")).toString();
    };
    // Sent without a token: the link itself must be enough.
    auto fetch = [&](const QString &link) { return client.send("GET", QStringLiteral("/storage/v1") + link); };
    const QString before = sign();
    QVERIFY(!before.isEmpty());
    if (change == QLatin1String("again")) {
        // The answer lists what was removed; one entry proves that the first object is gone before
        // the second is stored.
        QCOMPARE(client.sendJson("DELETE", QStringLiteral("/storage/v1/object/quillane-documents"), {{"prefixes", QJsonArray{path}}}, token)
                     .array()
                     .size(),
                 1);
        QCOMPARE(store(client, token, path, "second").status, 200);
    } else if (change == QLatin1String("replaced")) {
        // Replaces the object in place with PUT, so that the path is never empty in between.
        QCOMPARE(store(client, token, path, "second", "application/pdf", "PUT").status, 200);
    }
    const HttpReply old = fetch(before);
    QCOMPARE(old.status, oldLink);
    if (oldLink == 200)
        QCOMPARE(old.body, QByteArray("first"));
    // A link made after the change opens the present content, which shows that the old link's
    // refusal has nothing to do with the path or the account.
    const HttpReply fresh = fetch(sign());
    QCOMPARE(fresh.status, 200);
    QCOMPARE(fresh.body, change == QLatin1String("none") ? QByteArray("first") : QByteArray("second"));
}

// The text holds markup and is stored as plain text. The headers must make a browser save it and
// not guess another type from its content.
void DocumentRulesTest::storedFilesAreNeverActiveContent()
{
    BackendTestClient client;
    const QString token = m_tokens["owner"];
    const QString path = resolve(QStringLiteral("{A}/%1/nota.txt").arg(newId()));
    QCOMPARE(store(client, token, path, "<script>alert(1)</script>", "text/plain").status, 200);
    const HttpReply download = client.send("GET", QStringLiteral("/storage/v1/object/quillane-documents/") + path, {}, token);
    QCOMPARE(download.status, 200);
    QVERIFY2(download.headers.value("content-disposition").startsWith("attachment"), download.headers.value("content-disposition").constData());
    QCOMPARE(download.headers.value("x-content-type-options"), QByteArray("nosniff"));
    // One letter more than the stored path, so no such file exists; the header has to be on the
    // error answer too.
    const HttpReply missing = client.send("GET", QStringLiteral("/storage/v1/object/quillane-documents/") + path + QStringLiteral("x"), {}, token);
    QCOMPARE(missing.status, 404);
    QCOMPARE(missing.headers.value("x-content-type-options"), QByteArray("nosniff"));

    // A logo is an image: an SVG that carries script is refused, a plain one is stored.
    auto logo = [&](const QByteArray &svg) {
        // Each logo gets a path of its own, so an earlier upload cannot influence the answer to
        // the next.
        return client.send("POST", resolve(QStringLiteral("/storage/v1/object/company-branding/{A}/logo-%1.svg")).arg(newId()), svg, token,
                           {{"Content-Type", "image/svg+xml"}});
    };
    QCOMPARE(logo(R"svg(<svg xmlns="http://www.w3.org/2000/svg"><script>fetch('//x')</script></svg>)svg").status, 415);
    // No script element here: the code sits in an event attribute, which must be refused just the
    // same.
    QCOMPARE(logo(R"svg(<svg xmlns="http://www.w3.org/2000/svg"><rect width="4" height="4" onload="fetch('//x')"/></svg>)svg").status, 415);
    // A script URL however the browser would still read it: character references, a tab or a line
    // break inside the scheme.
    for (const QByteArray &href : {QByteArray("javascript:alert(1)"), QByteArray("&#106;avascript:alert(1)"),
                                  QByteArray("java&#9;script:alert(1)"), QByteArray("&#x6A;ava&#x0A;script&#58;alert(1)"),
                                  QByteArray("JAVA\tSCRIPT:alert(1)")})
        QVERIFY2(logo(R"svg(<svg xmlns="http://www.w3.org/2000/svg"><a href=")svg" + href + R"svg("><rect/></a></svg>)svg").status
                     == 415,
                 href.constData());
    // The counterpart to the refusals above: a plain drawing sent in the same way is accepted.
    QCOMPARE(logo(R"svg(<svg xmlns="http://www.w3.org/2000/svg"><rect width="4" height="4" fill="#c00"/></svg>)svg").status, 200);
    // Character references as such are allowed; above they were refused for the script address
    // they spelled.
    QCOMPARE(logo(R"svg(<svg xmlns="http://www.w3.org/2000/svg"><title>&#169; Rossi &#38; figli</title><rect/></svg>)svg").status, 200);
    // Long runs of blanks are read in one pass (they once overflowed the server's stack).
    QCOMPARE(logo("<svg" + QByteArray(40000, ' ') + "xmlns=\"http://www.w3.org/2000/svg\"/>").status, 200);
    // 40,000 blanks before the attribute and 40,000 line breaks between its name and the equals
    // sign: however long the gap, onload must still be recognised.
    QCOMPARE(logo("<svg" + QByteArray(40000, ' ') + "onload" + QByteArray(40000, '\n') + "=\"x()\"/>").status, 415);
}

namespace {

// Declares the xlink prefix as well, so that rows can use xlink:href without becoming ill-formed.
constexpr char kSvgRoot[] = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">)";

// Wraps the content in a well-formed SVG root, so that a refusal comes from the content and not
// from the frame around it.
QByteArray inSvg(const QByteArray &content)
{
    return kSvgRoot + content + "</svg>";
}

// Writes each 16-bit unit with its low byte first: "<" (U+003C) becomes 3C 00. The optional mark
// in front, FF FE, announces that same order.
QByteArray utf16(const QByteArray &utf8, bool byteOrderMark)
{
    const QString text = QString::fromUtf8(utf8);
    QByteArray bytes = byteOrderMark ? QByteArray("\xFF\xFE") : QByteArray();
    for (const QChar c : text) {
        bytes += char(c.unicode() & 0xFF);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}

// A logo as an editor saves it: a declaration, a public document type, a class style sheet, a
// layer name, an embedded raster image and a reuse of a fragment.
constexpr char kExportedLogo[] = R"svg(<?xml version="1.0" encoding="utf-8"?>
<!-- Generator: a drawing program -->
<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">
<svg version="1.1" xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" x="0px" y="0px"
     viewBox="0 0 120 40" style="enable-background:new 0 0 120 40;" xml:space="preserve">
<style type="text/css">
  .st0{fill:#E30613;}
  .st1{fill:url(#grad);font-family:'Arial';}
</style>
<defs><linearGradient id="grad"><stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#000"/></linearGradient></defs>
<g id="Livello_1" data-name="Livello 1">
  <path class="st0" d="M0 0h40v40H0z"/>
  <text class="st1" transform="translate(45 28)">Rossi &amp; Figli</text>
  <image width="8" height="8" xlink:href="data:image/png;base64,iVBORw0KGgo="/>
  <use xlink:href="#Livello_1" x="60"/>
</g>
</svg>)svg";

// The same in an editor's own format: its settings and metadata in namespaces of its own.
constexpr char kEditorLogo[] = R"svg(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<svg width="60mm" height="20mm" viewBox="0 0 60 20" version="1.1" id="svg5"
   inkscape:version="1.2.2" sodipodi:docname="logo.svg"
   xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
   xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"
   xmlns="http://www.w3.org/2000/svg" xmlns:svg="http://www.w3.org/2000/svg"
   xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:cc="http://creativecommons.org/ns#"
   xmlns:dc="http://purl.org/dc/elements/1.1/">
  <sodipodi:namedview id="namedview7" pagecolor="#ffffff" showgrid="false" inkscape:document-units="mm"/>
  <metadata><rdf:RDF><cc:Work rdf:about=""><dc:format>image/svg+xml</dc:format></cc:Work></rdf:RDF></metadata>
  <g inkscape:label="Livello 1" inkscape:groupmode="layer" id="layer1">
    <rect style="fill:#e30613;stroke-width:0.26" width="50" height="15" x="5" y="2"/>
    <text xml:space="preserve" style="font-size:6px;font-family:sans-serif" x="8" y="12"><tspan sodipodi:role="line">Rossi</tspan></text>
  </g>
</svg>)svg";

// Reads the folders when the test data is built, so an SVG added to them becomes a row without a
// change here. The names are sorted, which keeps the order of the rows steady.
QStringList applicationImages()
{
    QStringList files;
    for (const QString &folder : {QStringLiteral("app/ui/icons"), QStringLiteral("app/ui/theme")}) {
        const QDir dir(QStringLiteral(MORVANE_SOURCE_DIR) + u'/' + folder);
        for (const QString &name : dir.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name))
            files << dir.filePath(name);
    }
    return files;
}

} // namespace

void DocumentRulesTest::svgLogosAreReadAsDocuments_data()
{
    // A refused logo answers 415 and an accepted one 200; the test derives from the status whether
    // an object must exist afterwards.
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("status");
    const QByteArray svgType = "image/svg+xml";
    // Script under another prefix or namespace, and HTML however it is brought in.
    QTest::newRow("script under a prefix")
        << inSvg(R"(<s:script xmlns:s="http://www.w3.org/2000/svg">fetch('//x')</s:script>)") << svgType << 415;
    // The element belongs to XHTML rather than SVG, yet a browser runs it inside an SVG as well.
    QTest::newRow("XHTML script") << inSvg(R"(<h:script xmlns:h="http://www.w3.org/1999/xhtml">fetch('//x')</h:script>)")
                                  << svgType << 415;
    // The inner page is written with character references, so the file holds no literal script
    // tag; the frame that would unpack it has to be noticed.
    QTest::newRow("iframe srcdoc")
        << inSvg(R"(<foreignObject><iframe xmlns="http://www.w3.org/1999/xhtml" srcdoc="&lt;script&gt;fetch('//x')&lt;/script&gt;"/></foreignObject>)")
        << svgType << 415;
    // Even the root carries a prefix. What an element is follows from its namespace, not from the
    // text of its tag.
    QTest::newRow("foreignObject under a prefix")
        << QByteArray(R"(<s:svg xmlns:s="http://www.w3.org/2000/svg"><s:foreignObject><div xmlns="http://www.w3.org/1999/xhtml">x</div></s:foreignObject></s:svg>)")
        << svgType << 415;
    // Elements in an editor's namespace are accepted in the "editor's own format" row, but what is
    // nested in them must be read as well.
    QTest::newRow("script inside an editor's element")
        << inSvg(R"(<i:x xmlns:i="http://www.inkscape.org/namespaces/inkscape"><h:script xmlns:h="http://www.w3.org/1999/xhtml">1</h:script></i:x>)")
        << svgType << 415;
    // The link address is not in an href attribute: the animation would write it there later.
    QTest::newRow("animation setting a link") << inSvg(R"svg(<a><set attributeName="href" to="javascript:alert(1)"/><rect/></a>)svg")
                                              << svgType << 415;
    // The instruction stands before the root element, so reading the elements alone would miss it.
    QTest::newRow("style sheet processing instruction")
        << QByteArray(R"(<?xml-stylesheet type="text/xsl" href="data:text/xml,x"?>)") + inSvg("<rect/>") << svgType << 415;
    // Outside resources and code in style.
    QTest::newRow("link to another site") << inSvg(R"(<a href="https://x.example/"><rect/></a>)") << svgType << 415;
    QTest::newRow("image from another site") << inSvg(R"(<image xlink:href="https://x.example/a.png"/>)") << svgType << 415;
    // An embedded raster image is accepted in the exported logo, but an SVG inside an SVG is a
    // document that could itself hold script.
    QTest::newRow("embedded SVG image") << inSvg(R"(<image href="data:image/svg+xml;base64,PHN2Zy8+"/>)") << svgType << 415;
    // The address is set off by a blank and a quotation mark inside url(), a form that a browser
    // still follows.
    QTest::newRow("style loading from another site") << inSvg(R"svg(<rect style="fill:url( 'https://x.example/p.svg#a')"/>)svg")
                                                     << svgType << 415;
    QTest::newRow("style sheet importing") << inSvg("<style>@import 'https://x.example/a.css';</style>") << svgType << 415;
    // In CSS "\75 " is the letter u, so the rule reads url(...) although the file never spells
    // that word.
    QTest::newRow("style escapes") << inSvg(R"(<style>rect{fill:\75 rl(https://x.example/a)}</style>)") << svgType << 415;
    // Entities and what does not parse.
    QTest::newRow("internal entity") << QByteArray("<!DOCTYPE svg [<!ENTITY a \"<script>1</script>\">]>") + inSvg("<title>&a;</title>")
                                     << svgType << 415;
    // Here the entity would draw in a file of the server's own. The document type as such is no
    // reason to refuse: the exported logo carries one without entities.
    QTest::newRow("external entity") << QByteArray("<!DOCTYPE svg [<!ENTITY a SYSTEM \"file:///etc/passwd\">]>")
                                            + inSvg("<title>&a;</title>")
                                     << svgType << 415;
    // The prefix s is never bound to a namespace, so the element's meaning is undefined for an XML
    // reader.
    QTest::newRow("undeclared prefix") << inSvg("<s:script>1</s:script>") << svgType << 415;
    QTest::newRow("not well formed") << QByteArray(kSvgRoot) + "<rect>" << svgType << 415;
    // Without the namespace these are elements of no known kind, even though they are called svg
    // and rect.
    QTest::newRow("no SVG namespace") << QByteArray("<svg><rect/></svg>") << svgType << 415;
    // One reading of the bytes: UTF-8 only, whatever the file or its type declares.
    QTest::newRow("UTF-16 with byte order mark") << utf16(inSvg("<rect/>"), true) << svgType << 415;
    // With no mark to announce the encoding, the zero byte in each pair shows that this is not the
    // expected text.
    QTest::newRow("UTF-16 without byte order mark") << utf16(inSvg("<rect/>"), false) << svgType << 415;
    // The bytes are plain ASCII and would read the same in UTF-8; the declaration alone causes the
    // refusal.
    QTest::newRow("Latin-1 declared") << QByteArray(R"(<?xml version="1.0" encoding="ISO-8859-1"?>)") + inSvg("<rect/>")
                                      << svgType << 415;
    // The same file is accepted in the next row; only the charset in the request's type differs.
    QTest::newRow("UTF-16 charset on a UTF-8 file") << inSvg("<rect/>") << QByteArray("image/svg+xml; charset=utf-16") << 415;
    // What the application and its users store.
    QTest::newRow("UTF-8 charset") << inSvg("<rect/>") << QByteArray("image/svg+xml; charset=UTF-8") << 200;
    // Holds what a strict reading could wrongly refuse: a document type, url(#grad) in a style
    // sheet, an embedded PNG and a link to a fragment of the same file.
    QTest::newRow("exported logo") << QByteArray(kExportedLogo) << svgType << 200;
    QTest::newRow("editor's own format") << QByteArray(kEditorLogo) << svgType << 200;
    for (const QString &path : applicationImages()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTest::addRow("application image %s", qPrintable(QFileInfo(path).fileName())) << file.readAll() << svgType << 200;
    }
}

// An SVG logo is read as a browser reads it, and stored only when all it holds is drawing.
void DocumentRulesTest::svgLogosAreReadAsDocuments()
{
    QFETCH(QByteArray, svg);
    QFETCH(QByteArray, type);
    QFETCH(int, status);
    BackendTestClient client;
    // A new path for each row, so that the count below is about this upload alone.
    const QString path = resolve(QStringLiteral("{A}/logo-%1.svg")).arg(newId());
    const HttpReply reply = client.send("POST", QStringLiteral("/storage/v1/object/company-branding/") + path, svg, m_tokens["owner"],
                                        {{"Content-Type", type}});
    QVERIFY2(reply.status == status, reply.body.constData());
    // Counts the object as well, because a refused logo must leave nothing behind.
    const QJsonArray stored = client.sql(QStringLiteral("select count(*)::int as n from storage.objects where name = $1"), {path});
    QCOMPARE(stored.at(0).toObject().value(QStringLiteral("n")).toInt(), status == 200 ? 1 : 0);
}

// The first row succeeds by authorship alone and the last by the edit right alone; in the middle
// row the technician has neither.
void DocumentRulesTest::hybridReservationNeedsTheAuthorOrTheEditRight_data()
{
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("reserver");
    QTest::addColumn<int>("status");
    QTest::newRow("the author, without the documents edit right") << "technician" << "technician" << 200;
    QTest::newRow("another member's pending document") << "owner" << "technician" << 403;
    QTest::newRow("the documents editor") << "owner" << "office" << 200;
}

void DocumentRulesTest::hybridReservationNeedsTheAuthorOrTheEditRight()
{
    QFETCH(QString, author);
    QFETCH(QString, reserver);
    QFETCH(int, status);
    BackendTestClient client;
    // The reservation has to name a document server of the company, so one is inserted directly.
    const QString server = firstValue(client.sql(QStringLiteral("insert into relay.document_servers (company_id) values ($1) returning id"),
                                                 {m_names["A"]}));
    // The id is chosen here because the path of a hybrid document contains it. The row starts
    // inactive, as the pending document that the reservations are for.
    const QString id = newId();
    const HttpReply row = client.sendJson("POST", QStringLiteral("/rest/v1/documents"),
                                          {{"id", id}, {"company_id", m_names["A"]}, {"category", "attivita"}, {"file_name", "foto.jpg"},
                                           {"storage_path", "hybrid/" + id}, {"created_by", m_names[author]}, {"active", false}},
                                          m_tokens[author]);
    QCOMPARE(row.status, 201);
    // The first reservation is the author's own; then `reserver` names other bytes for it.
    auto reserve = [&](const QString &who, const QByteArray &bytes) {
        // The relay is asked directly, at its own address. The manager lives for this one call.
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(client.relayUrl() + QStringLiteral("/hybrid/v1/reservations")));
        request.setRawHeader("Authorization", "Bearer " + m_tokens[who].toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        // Length and hash both come from the same bytes, so a reservation can be recognised later
        // by its hash.
        const QJsonObject body{{"documentId", id},
                               {"serverId", server},
                               {"length", bytes.size()},
                               {"sha256", QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())}};
        QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson());
        // The spy is made before control returns to the event loop, so the signal cannot be
        // missed. After 30 seconds without an answer the status reads 0, which matches no expected
        // value.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        finished.wait(30000);
        const int answer = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return answer;
    };
    // Must succeed first, so that the second call meets a reservation that already exists.
    QCOMPARE(reserve(author, "the author's bytes"), 200);
    QCOMPARE(reserve(reserver, "other bytes"), status);
    // A refused second call must leave the author's hash in place; an accepted one replaces it.
    // The status alone would not show which bytes are reserved.
    const QString expectedHash = QString::fromLatin1(
        QCryptographicHash::hash(status == 200 ? QByteArray("other bytes") : QByteArray("the author's bytes"), QCryptographicHash::Sha256).toHex());
    QCOMPARE(firstValue(client.sql(QStringLiteral("select sha256 from relay.document_reservations where document_id = $1"), {id})),
             expectedHash);
}

// Company B's owner gets true for a loose file and false for a named one. Company A's owner gets
// false in both cases, so the answer reveals nothing about B.
void DocumentRulesTest::unclaimedPathsAreAnsweredOnlyInsideTheCompany_data()
{
    QTest::addColumn<QString>("principal");
    QTest::addColumn<bool>("claimed"); // a document of company B names the file
    QTest::addColumn<bool>("answer");
    QTest::newRow("B's owner, a file no row names") << "ownerB" << false << true;
    QTest::newRow("B's owner, a document's file") << "ownerB" << true << false;
    // Another company learns nothing: the same answer whether or not a document names the file.
    QTest::newRow("A's owner, B's file no row names") << "owner" << false << false;
    QTest::newRow("A's owner, B's document's file") << "owner" << true << false;
}

void DocumentRulesTest::unclaimedPathsAreAnsweredOnlyInsideTheCompany()
{
    QFETCH(QString, principal);
    QFETCH(bool, claimed);
    QFETCH(bool, answer);
    BackendTestClient client;
    const QString path = resolve(QStringLiteral("{B}/%1/offerta.pdf").arg(newId()));
    // The two branches leave a file at the same kind of path and differ in whether a document row
    // names it.
    if (claimed)
        QVERIFY(!storeDocument(client, m_tokens["ownerB"], m_names["B"], m_names["ownerB"], path).isEmpty());
    else
        QCOMPARE(store(client, m_tokens["ownerB"], path, "offerta").status, 200);
    const HttpReply reply =
        client.sendJson("POST", QStringLiteral("/rest/v1/rpc/document_object_unclaimed"), {{"p_path", path}}, m_tokens[principal]);
    QVERIFY2(reply.status == 200, reply.body.constData());
    // The call answers 200 even to the other company; only the JSON value in the body carries the
    // result.
    QCOMPARE(reply.body.trimmed(), answer ? QByteArray("true") : QByteArray("false"));
}

// "mine" makes the principal the record's editor, "other" makes the owner its editor, and
// "foreign" puts the record in another company. The general documents edit right does not help
// here: the office account is refused on another's record as well.
void DocumentRulesTest::recordPathsFollowTheRecordsEditRight_data()
{
    QTest::addColumn<QString>("principal");
    QTest::addColumn<QString>("action"); // replace, row, move or create (a new file in the record's folder)
    QTest::addColumn<QString>("record"); // whose record's path: mine (the principal may edit it), other, foreign
    QTest::addColumn<int>("status");
    // The technician has no general right to edit documents, so the right to edit the record is
    // what allows this.
    QTest::newRow("record editor replaces the record's file") << "technician" << "replace" << "mine" << 200;
    QTest::newRow("another member replaces it") << "technician" << "replace" << "other" << 403;
    QTest::newRow("record editor names its path in a new row") << "technician" << "row" << "mine" << 201;
    QTest::newRow("another member names it") << "technician" << "row" << "other" << 403;
    QTest::newRow("documents editor moves a row to its own record's path") << "office" << "move" << "mine" << 204;
    QTest::newRow("documents editor moves a row to another's record") << "office" << "move" << "other" << 403;
    QTest::newRow("another company's record") << "technician" << "row" << "foreign" << 403;
    // A new file in a record's folder takes the path the application writes there later.
    QTest::newRow("record editor stores a new file in the record's folder") << "technician" << "create" << "mine" << 200;
    // Outside a record's folder the same member may add new files, as the "technician stores a new
    // file" row of request() shows.
    QTest::newRow("a member who may store documents stores one there") << "technician" << "create" << "other" << 403;
    QTest::newRow("the documents editor stores one there") << "office" << "create" << "other" << 403;
}

// The rules of record paths come with later features; here a record kind of the test's own, on a
// database of its own so that its rule touches no other test (made once, for the first case).
void DocumentRulesTest::recordPathsFollowTheRecordsEditRight()
{
    QFETCH(QString, principal);
    QFETCH(QString, action);
    QFETCH(QString, record);
    QFETCH(int, status);
    if (!m_recordBackend) {
        BackendTestClient fixture;
        // The database comes first, since the backend is started on its connection. Both outlive
        // this row and serve the later ones.
        m_recordDatabase = std::make_unique<IsolatedDatabase>(fixture.pgConninfo());
        QVERIFY2(m_recordDatabase->isReady(), qPrintable(m_recordDatabase->error()));
        m_recordBackend = std::make_unique<SecurityBackend>();
        QString error;
        QVERIFY2(m_recordBackend->start(m_recordDatabase->conninfo(), {}, error), qPrintable(error));
        // Ends with this block; each row, the first included, chooses the backend again below for
        // its own requests.
        UseBackend use(m_recordBackend->envFile());
        BackendTestClient client;
        // The order is needed: the functions read the table, the grant names the functions, and
        // the rule refers to the new column and to both functions. One function tells whether a
        // link fits the record's company and customer, the other whether the signed-in account is
        // the record's editor.
        const QStringList setup = {
            QStringLiteral("create table public.probe_records (id uuid primary key default gen_random_uuid(), company_id uuid not null,"
                           " customer_id uuid, editor uuid)"),
            QStringLiteral("create function public.probe_record_link_valid(p_record uuid, p_company_id uuid, p_customer_id uuid) returns"
                           " boolean language sql stable security definer set search_path = public as $$ select exists (select 1 from"
                           " public.probe_records r where r.id = p_record and r.company_id = p_company_id"
                           " and r.customer_id is not distinct from p_customer_id) $$"),
            QStringLiteral("create function public.probe_record_editable(p_record uuid, p_company_id uuid) returns boolean"
                           " language sql stable security definer set search_path = public as $$ select exists (select 1 from"
                           " public.probe_records r where r.id = p_record and r.company_id = p_company_id and r.editor = auth.uid()) $$"),
            QStringLiteral("grant execute on function public.probe_record_link_valid(uuid, uuid, uuid),"
                           " public.probe_record_editable(uuid, uuid) to authenticated"),
            // A link column of the probe's own, so the rule sits beside the real ones.
            QStringLiteral("alter table public.documents add column probe_record_id uuid"),
            QStringLiteral("insert into public.document_link_rules (link_column, check_function, author_message, invalid_message,"
                           " record_path, edit_function) values ('probe_record_id', 'public.probe_record_link_valid', 'autore',"
                           " 'non valido', '^customers/[0-9a-f-]{36}/probe_records/([0-9a-f-]{36})/', 'public.probe_record_editable')"),
        };
        for (const QString &statement : setup)
            client.sql(statement);
    }
    UseBackend use(m_recordBackend->envFile());
    BackendTestClient client;
    // Two new companies for each row, so that rows sharing the database do not see each other's
    // records.
    const QString company = newCompany(client, QStringLiteral("Percorsi"));
    const QString foreignCompany = newCompany(client, QStringLiteral("Percorsi altrui"));
    QMap<QString, Member> members;
    // The owner is added first here too, as in initTestCase(), where its device approves the
    // others'.
    members[QStringLiteral("owner")] = addMember(client, company, QStringLiteral("owner"), QStringLiteral("owner"));
    members[QStringLiteral("technician")] = addMember(client, company, QStringLiteral("technician"), QStringLiteral("tech"));
    members[QStringLiteral("office")] = addMember(client, company, QStringLiteral("office"), QStringLiteral("office"));
    // The reference stays good: the map gains no entry after this line.
    const Member &me = members[principal];
    const QString customer = firstValue(client.sql(
        QStringLiteral("insert into customers (company_id, last_name) values ($1, 'Verdi') returning id"), {company}));
    const QString owningCompany = record == QLatin1String("foreign") ? foreignCompany : company;
    // For "other" and "foreign" the editor is the owner, who is never the principal of a row.
    const QString editor = record == QLatin1String("mine") ? me.id : members["owner"].id;
    const QString recordId = firstValue(client.sql(
        QStringLiteral("insert into public.probe_records (company_id, customer_id, editor) values ($1, $2, $3) returning id"),
        {owningCompany, customer, editor}));
    // The company's folder comes first. What follows it, from "customers" on, has the form that
    // the rule's record_path pattern describes, and the pattern captures the record's id from it.
    const QString path = QStringLiteral("%1/customers/%2/probe_records/%3/verbale.pdf").arg(owningCompany, customer, recordId);
    // Written straight to the table, with a size of 5 and the owner as its owner, so that the path
    // is taken before the principal sends anything. No document row names it yet.
    client.sql(QStringLiteral("insert into storage.objects (bucket_id, name, owner, metadata) values ('quillane-documents', $1, $2,"
                              " '{\"size\": 5}')"),
               {path, members["owner"].id});
    const QString rowsAtPath = QStringLiteral("select count(*)::text from documents where storage_path = $1");

    if (action == QLatin1String("replace")) {
        const HttpReply reply = store(client, me.token, path, "new report", "application/pdf", "PUT");
        QVERIFY2(reply.status == status, reply.body.constData());
        // "new report" has 10 bytes; a refused replacement leaves the size of 5 given above.
        QCOMPARE(firstValue(client.sql(QStringLiteral("select metadata ->> 'size' from storage.objects where name = $1"), {path})),
                 status == 200 ? QStringLiteral("10") : QStringLiteral("5"));
        return;
    }
    if (action == QLatin1String("create")) {
        // Drops the last part of the path and adds another file name, so the new file lies in the
        // record's folder but replaces nothing.
        const QString created = path.section(QLatin1Char('/'), 0, -2) + QStringLiteral("/allegato.pdf");
        const HttpReply reply = store(client, me.token, created, "a new file");
        QVERIFY2(reply.status == status, reply.body.constData());
        QCOMPARE(firstValue(client.sql(QStringLiteral("select count(*)::text from storage.objects where name = $1"), {created})),
                 status == 200 ? QStringLiteral("1") : QStringLiteral("0"));
        return;
    }
    if (action == QLatin1String("row")) {
        // For "foreign" the row names the principal's own company while the path and the record
        // belong to the other one.
        const HttpReply reply = client.sendJson("POST", QStringLiteral("/rest/v1/documents"),
                                                {{"company_id", company}, {"customer_id", customer}, {"probe_record_id", recordId},
                                                 {"category", "attivita"}, {"file_name", "verbale.pdf"}, {"storage_path", path},
                                                 {"created_by", me.id}},
                                                me.token);
        QVERIFY2(reply.status == status, reply.body.constData());
        // No row named this path before the request, so the count shows directly whether it was
        // accepted.
        QCOMPARE(firstValue(client.sql(rowsAtPath, {path})), status == 201 ? QStringLiteral("1") : QStringLiteral("0"));
        return;
    }
    // Reached by the "move" rows. The member first stores a document at an ordinary path of its
    // own, so that the change of path is the only step that can be refused.
    const QString document = storeDocument(client, me.token, company, me.id, QStringLiteral("%1/%2/bozza.pdf").arg(company, newId()));
    QVERIFY(!document.isEmpty());
    const HttpReply reply = client.sendJson("PATCH", QStringLiteral("/rest/v1/documents?id=eq.") + document, {{"storage_path", path}},
                                            me.token);
    // A successful PATCH answers 204, and the row then counts at the record's path; a refused one
    // leaves that count at 0.
    QVERIFY2(reply.status == status, reply.body.constData());
    QCOMPARE(firstValue(client.sql(rowsAtPath, {path})), status == 204 ? QStringLiteral("1") : QStringLiteral("0"));
}

#include "moc_document_rules_test.cpp"
