#include "workbook_files.h"

#include <QBuffer>
#include <QtEndian>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace WorkbookFiles {

QByteArray zip(const QList<QPair<QString, QByteArray>> &entries)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        QuaZip archive(&buffer);
        archive.open(QuaZip::mdCreate);
        for (const auto &[name, content] : entries) {
            QuaZipFile file(&archive);
            file.open(QIODevice::WriteOnly, QuaZipNewInfo(name));
            file.write(content);
            file.close();
        }
        archive.close();
    }
    return bytes;
}

QByteArray workbook(const QList<QPair<QString, QByteArray>> &sheets, const QStringList &sharedStrings,
                    const QStringList &numberFormats, bool date1904)
{
    QList<QPair<QString, QByteArray>> entries;
    QByteArray book = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
                      " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    if (date1904)
        book += "<workbookPr date1904=\"1\"/>";
    book += "<sheets>";
    QByteArray relations = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    QList<QPair<QString, QByteArray>> sheetFiles;
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        const QByteArray id = "rId" + QByteArray::number(i + 1);
        const QByteArray file = "worksheets/sheet" + QByteArray::number(sheets.size() - i) + ".xml";
        book += "<sheet name=\"" + sheets.at(i).first.toHtmlEscaped().toUtf8() + "\" sheetId=\""
                + QByteArray::number(i + 1) + "\" r:id=\"" + id + "\"/>";
        relations += "<Relationship Id=\"" + id
                     + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\""
                       " Target=\"" + file + "\"/>";
        sheetFiles.append({QStringLiteral("xl/") + QString::fromUtf8(file),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet"
                           " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                               + sheets.at(i).second + "</sheetData></worksheet>"});
    }
    book += "</sheets></workbook>";
    relations += "</Relationships>";
    entries.append({QStringLiteral("[Content_Types].xml"), "<?xml version=\"1.0\"?><Types/>"});
    entries.append({QStringLiteral("xl/workbook.xml"), book});
    entries.append({QStringLiteral("xl/_rels/workbook.xml.rels"), relations});
    if (!sharedStrings.isEmpty()) {
        QByteArray strings = "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        for (const QString &text : sharedStrings)
            strings += "<si><t>" + text.toHtmlEscaped().toUtf8() + "</t></si>";
        strings += "</sst>";
        entries.append({QStringLiteral("xl/sharedStrings.xml"), strings});
    }
    QByteArray styles = "<?xml version=\"1.0\"?><styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    if (!numberFormats.isEmpty()) {
        styles += "<numFmts count=\"" + QByteArray::number(numberFormats.size()) + "\">";
        for (qsizetype i = 0; i < numberFormats.size(); ++i)
            styles += "<numFmt numFmtId=\"" + QByteArray::number(164 + i) + "\" formatCode=\""
                      + numberFormats.at(i).toHtmlEscaped().toUtf8() + "\"/>";
        styles += "</numFmts>";
    }
    styles += "<cellXfs><xf numFmtId=\"0\"/>";
    for (qsizetype i = 0; i < numberFormats.size(); ++i)
        styles += "<xf numFmtId=\"" + QByteArray::number(164 + i) + "\" applyNumberFormat=\"1\"/>";
    styles += "</cellXfs></styleSheet>";
    entries.append({QStringLiteral("xl/styles.xml"), styles});
    entries.append(sheetFiles);
    return zip(entries);
}

QByteArray withDeclaredSize(QByteArray zip, quint32 size)
{
    const auto patch = [&zip, size](const QByteArray &signature, int offset) {
        for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4))
            qToLittleEndian<quint32>(size, zip.data() + at + offset);
    };
    patch(QByteArray("PK\x03\x04", 4), 22);
    patch(QByteArray("PK\x01\x02", 4), 24);
    return zip;
}

} // namespace WorkbookFiles
