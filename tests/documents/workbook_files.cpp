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

QByteArray binaryWorkbook(const QByteArray &stream)
{
    constexpr qint64 kSector = 512;
    constexpr quint32 kFree = 0xFFFFFFFF;
    constexpr quint32 kEndOfChain = 0xFFFFFFFE;
    constexpr quint32 kFatSector = 0xFFFFFFFD;
    const auto le32 = [](QByteArray &bytes, qint64 at, quint32 value) { qToLittleEndian(value, bytes.data() + at); };
    // The stream's sectors, then the directory, then the FAT (which counts its own sectors too).
    const auto streamSectors = quint32((stream.size() + kSector - 1) / kSector);
    const quint32 directory = streamSectors;
    quint32 fatSectors = 1;
    while (fatSectors * (kSector / 4) < directory + 1 + fatSectors)
        ++fatSectors;
    Q_ASSERT(fatSectors <= 109);

    QByteArray header(kSector, '\0');
    header.replace(0, 8, QByteArray::fromHex("d0cf11e0a1b11ae1"));
    header.replace(0x18, 8, QByteArray::fromHex("3e000300feff0900"));
    header[0x20] = 6;
    le32(header, 0x2C, fatSectors);
    le32(header, 0x30, directory);
    le32(header, 0x38, 4096);
    le32(header, 0x3C, kEndOfChain);
    le32(header, 0x44, kEndOfChain);
    for (int i = 0; i < 109; ++i)
        le32(header, 0x4C + 4 * i, quint32(i) < fatSectors ? directory + 1 + quint32(i) : kFree);

    QByteArray entries(kSector, '\0');
    const auto entry = [&](int index, const QString &name, char type, quint32 start, quint32 size) {
        const qint64 at = index * 128;
        for (int i = 0; i < name.size(); ++i)
            qToLittleEndian(name.at(i).unicode(), entries.data() + at + 2 * i);
        qToLittleEndian(quint16(2 * name.size() + 2), entries.data() + at + 64);
        entries[at + 66] = type;
        le32(entries, at + 68, kFree);
        le32(entries, at + 72, kFree);
        le32(entries, at + 76, index == 0 ? 1 : kFree);
        le32(entries, at + 116, start);
        le32(entries, at + 120, size);
    };
    entry(0, QStringLiteral("Root Entry"), 5, kEndOfChain, 0);
    entry(1, QStringLiteral("Workbook"), 2, 0, quint32(stream.size()));

    QByteArray fat(fatSectors * kSector, '\xFF');
    for (quint32 index = 0; index < streamSectors; ++index)
        le32(fat, 4 * index, index + 1 < streamSectors ? index + 1 : kEndOfChain);
    le32(fat, 4 * directory, kEndOfChain);
    for (quint32 i = 0; i < fatSectors; ++i)
        le32(fat, 4 * (directory + 1 + i), kFatSector);

    QByteArray padded = stream;
    padded.append(streamSectors * kSector - stream.size(), '\0');
    return header + padded + entries + fat;
}

} // namespace WorkbookFiles
