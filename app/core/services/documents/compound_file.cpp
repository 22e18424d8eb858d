#include "services/documents/compound_file.h"

#include "utils/app_exception.h"

#include <QString>
#include <QtEndian>

#include <optional>

namespace {

constexpr quint32 kFreeSector = 0xFFFFFFFF;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr qint64 kHeaderBytes = 512;
constexpr qint64 kEntryBytes = 128;
constexpr int kHeaderFatSectors = 109;
constexpr quint16 kNameBytes = 64;
constexpr qint64 kMiniSectorBytes = 64;

[[noreturn]] void damaged()
{
    throw FormatException(QStringLiteral("Il file .xls è danneggiato o non supportato."));
}

} // namespace

CompoundFile::CompoundFile(const QByteArray &bytes) : m_bytes(bytes)
{
    if (m_bytes.size() < kHeaderBytes || !m_bytes.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")))
        damaged();
    const quint16 sectorShift = qFromLittleEndian<quint16>(m_bytes.constData() + 0x1E);
    const quint16 miniShift = qFromLittleEndian<quint16>(m_bytes.constData() + 0x20);
    if ((sectorShift != 9 && sectorShift != 12) || miniShift != 6)
        damaged();
    m_sectorSize = qint64(1) << sectorShift;
    m_miniCutoff = u32(0x38);
    // Sector n starts after the header, which takes one whole sector.
    m_sectorCount = m_bytes.size() / m_sectorSize - 1;
    const qint64 perSector = m_sectorSize / 4;

    QList<quint32> fatSectors;
    const auto addFatSector = [&](quint32 index) {
        if (index == kFreeSector || index == kEndOfChain)
            return;
        if (index >= m_sectorCount || fatSectors.size() >= m_sectorCount)
            damaged();
        fatSectors.append(index);
    };
    for (int i = 0; i < kHeaderFatSectors; ++i)
        addFatSector(u32(0x4C + 4 * i));
    quint32 difat = u32(0x44);
    // A DIFAT chain that loops through sectors of free entries adds no FAT sector to count.
    qint64 difatSectors = 0;
    for (quint32 left = u32(0x48); left > 0 && difat != kEndOfChain && difat != kFreeSector; --left) {
        if (++difatSectors > m_sectorCount)
            damaged();
        const QByteArray block = sector(difat);
        for (qint64 i = 0; i + 1 < perSector; ++i)
            addFatSector(qFromLittleEndian<quint32>(block.constData() + 4 * i));
        difat = qFromLittleEndian<quint32>(block.constData() + 4 * (perSector - 1));
    }
    for (const quint32 index : fatSectors) {
        const QByteArray block = sector(index);
        for (qint64 i = 0; i < perSector; ++i)
            m_fat.append(qFromLittleEndian<quint32>(block.constData() + 4 * i));
    }

    for (const quint32 index : chain(m_fat, u32(0x30), m_sectorCount))
        m_directory += sector(index);
    if (m_directory.size() < kEntryBytes)
        damaged();
}

QList<QByteArray> CompoundFile::workbookStreams() const
{
    struct Stream
    {
        quint32 start = 0;
        quint32 size = 0;
    };
    std::optional<Stream> root;
    const QByteArray firstSector = m_directory.left(m_sectorSize);
    for (qint64 offset = 0; offset + kEntryBytes <= firstSector.size(); offset += kEntryBytes) {
        const char *entry = firstSector.constData() + offset;
        const quint16 nameBytes = qFromLittleEndian<quint16>(entry + 64);
        // The reader converts as many bytes as declared, from a block of one sector.
        if (nameBytes > kNameBytes)
            damaged();
        // Half a character stops the reader's conversion, and the reader with it.
        if (nameBytes % 2 != 0)
            return {};
        QString name = QString::fromUtf16(reinterpret_cast<const char16_t *>(entry), nameBytes / 2);
        if (const qsizetype end = name.indexOf(QChar(u'\0')); end >= 0)
            name.truncate(end);
        const Stream stream{qFromLittleEndian<quint32>(entry + 116), qFromLittleEndian<quint32>(entry + 120)};
        if (name == u"Root Entry")
            root = stream;
        if (name != u"Workbook" && name != u"Book")
            continue;
        // The reader heeds the cutoff only when there is a mini FAT.
        const quint32 cutoff = u32(0x40) > 0 ? m_miniCutoff : 0;
        if (stream.size > cutoff)
            return {readChain(stream.start, stream.size)};
        if (!root)
            return {};
        // The mini stream holds the stream whichever way it is read.
        if (stream.size > root->size)
            damaged();
        const QByteArray miniStream = readChain(root->start, root->size);
        QList<quint32> miniFat;
        for (const quint32 index : chain(m_fat, u32(0x3C), m_sectorCount)) {
            const QByteArray block = sector(index);
            for (qint64 i = 0; i < m_sectorSize / 4; ++i)
                miniFat.append(qFromLittleEndian<quint32>(block.constData() + 4 * i));
        }
        QByteArray laidOut;
        for (const quint32 index : chain(miniFat, stream.start, miniStream.size() / kMiniSectorBytes)) {
            if ((qint64(index) + 1) * kMiniSectorBytes > miniStream.size())
                damaged();
            laidOut += miniStream.mid(qint64(index) * kMiniSectorBytes, kMiniSectorBytes);
        }
        if (laidOut.size() < qint64(stream.size))
            damaged();
        laidOut.truncate(stream.size);
        return {laidOut, miniStream.left(stream.size)};
    }
    return {};
}

quint32 CompoundFile::u32(qint64 offset) const
{
    return qFromLittleEndian<quint32>(m_bytes.constData() + offset);
}

QByteArray CompoundFile::sector(quint32 index) const
{
    if (index >= m_sectorCount)
        damaged();
    return m_bytes.mid((qint64(index) + 1) * m_sectorSize, m_sectorSize);
}

QList<quint32> CompoundFile::chain(const QList<quint32> &table, quint32 start, qint64 limit) const
{
    QList<quint32> sectors;
    for (quint32 index = start; index != kEndOfChain;) {
        // A chain longer than the sectors it may use loops.
        if (index >= table.size() || sectors.size() >= limit)
            damaged();
        sectors.append(index);
        index = table.at(index);
    }
    return sectors;
}

QByteArray CompoundFile::readChain(quint32 start, qint64 size) const
{
    if (size > m_bytes.size())
        damaged();
    const QList<quint32> sectors = chain(m_fat, start, m_sectorCount);
    // The .xls reader follows the whole chain: with sectors past those the size needs, its end of
    // the stream wraps around, and it reads those sectors, and past its buffer, as records.
    if (qint64(sectors.size()) > (size + m_sectorSize - 1) / m_sectorSize)
        damaged();
    QByteArray stream;
    for (const quint32 index : sectors)
        stream += sector(index);
    if (stream.size() < size)
        damaged();
    stream.truncate(size);
    return stream;
}
