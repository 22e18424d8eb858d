#pragma once
// The floor of reading a workbook: every archive entry inflated with QuaZip and every element
// read with QXmlStreamReader, nothing kept. Answers the number of elements.

#include <QBuffer>
#include <QByteArray>
#include <QXmlStreamReader>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace bench {

inline qint64 bareWorkbookPass(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    QuaZip archive(&buffer);
    archive.open(QuaZip::mdUnzip);
    qint64 elements = 0;
    for (bool more = archive.goToFirstFile(); more; more = archive.goToNextFile()) {
        QuaZipFile file(&archive);
        file.open(QIODevice::ReadOnly);
        QXmlStreamReader reader(file.readAll());
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement)
                ++elements;
    }
    return elements;
}

} // namespace bench
