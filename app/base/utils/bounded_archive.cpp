/*
 * Reads ZIP entries from memory under caps on entry count, entry size and total size. The
 * constructor walks the directory once, checks the declared sizes and keeps them for lookups.
 * read() and readDeclared() then open an entry by name, inflate it, check it on closing and add
 * its size to m_totalRead, so the total cap spans the successful reads of one archive. Entries
 * share one QuaZip and its current position, so one is closed before the next is opened.
 */
#include "utils/bounded_archive.h"

#include "utils/app_exception.h"

#include <QBuffer>
#include <QHash>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <algorithm>

namespace {

QString tooLarge(const QString &name)
{
    return QStringLiteral("Il file è troppo grande una volta decompresso (%1).").arg(name);
}

} // namespace

// Member order matters: the buffer points at the bytes and the zip at the buffer, so they are
// built in this order and destroyed in reverse. Those inner pointers also mean the struct must not
// move, hence its place on the heap.
struct BoundedArchive::Zip
{
    QByteArray bytes;
    QBuffer buffer;
    QuaZip zip;
    QHash<QString, qint64> declaredSizes;
    QStringList names;

    explicit Zip(QByteArray data)
        : bytes(std::move(data))
        , buffer(&bytes)
        , zip(&buffer)
    {}
};

BoundedArchive::BoundedArchive(QByteArray bytes)
    : BoundedArchive(std::move(bytes), Limits{})
{}

BoundedArchive::BoundedArchive(QByteArray bytes, Limits limits)
    : m_zip(std::make_unique<Zip>(std::move(bytes)))
    , m_limits(limits)
{
    if (!m_zip->zip.open(QuaZip::mdUnzip))
        throw FormatException(QStringLiteral("Il file non è un archivio valido."));
    // Checked before the list is built, so an archive with too many entries costs no work per
    // entry.
    if (m_zip->zip.getEntriesCount() > m_limits.maxEntries)
        throw ArchiveLimitException(QStringLiteral("L'archivio contiene troppi elementi."));
    qint64 declaredTotal = 0;
    for (const QuaZipFileInfo64 &info : m_zip->zip.getFileInfoList64()) {
        const qint64 size = qint64(info.uncompressedSize);
        // The declared size is unsigned; one too large for qint64 turns negative in the cast and
        // is refused here.
        if (size < 0 || size > m_limits.maxEntryBytes)
            throw ArchiveLimitException(tooLarge(info.name));
        declaredTotal += size;
        // With the default limits two entries of 256 MiB reach exactly 512 MiB and pass; one more
        // byte is refused.
        if (declaredTotal > m_limits.maxTotalBytes)
            throw ArchiveLimitException(tooLarge(info.name));
        m_zip->declaredSizes.insert(info.name, size);
        m_zip->names.append(info.name);
    }
}

BoundedArchive::~BoundedArchive()
{
    m_zip->zip.close();
}

QStringList BoundedArchive::entryNames() const
{
    return m_zip->names;
}

bool BoundedArchive::contains(const QString &name) const
{
    return m_zip->declaredSizes.contains(name);
}

qint64 BoundedArchive::declaredSize(const QString &name) const
{
    return m_zip->declaredSizes.value(name, -1);
}

std::unique_ptr<QuaZipFile> BoundedArchive::open(const QString &name)
{
    // The lookup also moves the shared QuaZip to the entry, which the QuaZipFile below then reads.
    if (!contains(name) || !m_zip->zip.setCurrentFile(name, QuaZip::csSensitive))
        throw FormatException(QStringLiteral("Elemento mancante nell'archivio: %1").arg(name));
    auto file = std::make_unique<QuaZipFile>(&m_zip->zip);
    if (!file->open(QIODevice::ReadOnly))
        throw FormatException(QStringLiteral("Elemento illeggibile nell'archivio: %1").arg(name));
    return file;
}

void BoundedArchive::readDeclared(const QString &name, QByteArray &out)
{
    out.clear();
    const std::unique_ptr<QuaZipFile> file = open(name);
    const qint64 declared = declaredSize(name);
    // Checked before the resize, so a refused entry costs no memory. After 400 MiB read under the
    // default limits, 112 MiB remain, and an entry declaring 120 MiB is refused although it is
    // under the entry cap.
    if (declared > std::min(m_limits.maxEntryBytes, m_limits.maxTotalBytes - m_totalRead))
        throw ArchiveLimitException(tooLarge(name));
    // Inflated straight into its final place: no chunk buffer or reallocation keeps a copy.
    out.resize(qsizetype(declared));
    qint64 filled = 0;
    while (filled < declared) {
        const qint64 got = file->read(out.data() + filled, declared - filled);
        // An error and an early end both stop the loop; the shortfall check below reports either.
        if (got <= 0)
            break;
        filled += got;
    }
    if (filled < declared) {
        out.truncate(qsizetype(filled));
        throw FormatException(QStringLiteral("Elemento incompleto nell'archivio: %1").arg(name));
    }
    char more = 0;
    // Must give 0: a byte means the entry is longer than declared, and -1 is a read error.
    if (file->read(&more, 1) != 0)
        throw FormatException(tooLarge(name));
    file->close();
    // The checksum is compared on closing, so a mismatch shows only after close().
    if (file->getZipError() != UNZ_OK)
        throw FormatException(QStringLiteral("Elemento danneggiato nell'archivio: %1").arg(name));
    m_totalRead += filled;
}

QByteArray BoundedArchive::read(const QString &name)
{
    const std::unique_ptr<QuaZipFile> owned = open(name);
    QuaZipFile &file = *owned;
    // Inflated in chunks and counted as it goes: a lying header stops at the cap, not at the
    // end of memory.
    const qint64 entryCap = std::min(m_limits.maxEntryBytes, m_limits.maxTotalBytes - m_totalRead);
    QByteArray content;
    // The declared size is only a hint, limited by the cap so that it cannot reserve more than may
    // be read.
    content.reserve(int(std::min<qint64>(m_zip->declaredSizes.value(name), entryCap)));
    char chunk[65536];
    for (;;) {
        const qint64 got = file.read(chunk, sizeof chunk);
        if (got < 0)
            throw FormatException(QStringLiteral("Elemento danneggiato nell'archivio: %1").arg(name));
        if (got == 0)
            break;
        // Checked before the append, so the content never grows past the cap.
        if (content.size() + got > entryCap)
            throw ArchiveLimitException(tooLarge(name));
        content.append(chunk, got);
    }
    file.close();
    if (file.getZipError() != UNZ_OK)
        throw FormatException(QStringLiteral("Elemento danneggiato nell'archivio: %1").arg(name));
    m_totalRead += content.size();
    return content;
}

QXmlStreamReader::TokenType BoundedArchive::readNextToken(QXmlStreamReader &reader)
{
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::DTD)
        throw FormatException(QStringLiteral("Il file contiene una DTD, che non è ammessa."));
    // A document that ends too early arrives here too, as an invalid token.
    if (token == QXmlStreamReader::Invalid)
        throw FormatException(QStringLiteral("XML non valido: %1").arg(reader.errorString()));
    return token;
}
