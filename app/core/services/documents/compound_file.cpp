#include "services/documents/compound_file.h"

#include "utils/app_exception.h"

#include <QtEndian>

namespace {

constexpr quint32 kFreeSector = 0xFFFFFFFF;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr qint64 kHeaderBytes = 512;
constexpr qint64 kEntryBytes = 128;
constexpr int kHeaderFatSectors = 109;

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
    m_miniSectorSize = qint64(1) << miniShift;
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
    for (quint32 left = u32(0x48); left > 0 && difat != kEndOfChain && difat != kFreeSector; --left) {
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

    const quint32 miniFatStart = u32(0x3C);
    if (u32(0x40) > 0 && miniFatStart != kEndOfChain) {
        for (const quint32 index : chain(m_fat, miniFatStart, m_sectorCount)) {
            const QByteArray block = sector(index);
            for (qint64 i = 0; i < perSector; ++i)
                m_miniFat.append(qFromLittleEndian<quint32>(block.constData() + 4 * i));
        }
    }
    // The root entry holds the mini stream, where the small streams live.
    const quint32 rootSize = qFromLittleEndian<quint32>(m_directory.constData() + 120);
    if (rootSize > 0)
        m_miniStream = readChain(qFromLittleEndian<quint32>(m_directory.constData() + 116), rootSize);
}

QList<QByteArray> CompoundFile::streams(const QStringList &names) const
{
    QList<QByteArray> found;
    for (qint64 offset = 0; offset + kEntryBytes <= m_directory.size(); offset += kEntryBytes) {
        const char *entry = m_directory.constData() + offset;
        const quint16 nameBytes = qFromLittleEndian<quint16>(entry + 64);
        if (entry[66] != 2 || nameBytes < 2 || nameBytes > 64)
            continue;
        const QString name = QString::fromUtf16(reinterpret_cast<const char16_t *>(entry), nameBytes / 2 - 1);
        if (!names.contains(name, Qt::CaseInsensitive))
            continue;
        const quint32 start = qFromLittleEndian<quint32>(entry + 116);
        const quint32 size = qFromLittleEndian<quint32>(entry + 120);
        if (size >= m_miniCutoff) {
            found.append(readChain(start, size));
            continue;
        }
        QByteArray stream;
        for (const quint32 index : chain(m_miniFat, start, m_miniStream.size() / m_miniSectorSize)) {
            if ((index + 1) * m_miniSectorSize > m_miniStream.size())
                damaged();
            stream += m_miniStream.mid(index * m_miniSectorSize, m_miniSectorSize);
        }
        if (stream.size() < qint64(size))
            damaged();
        stream.truncate(size);
        found.append(stream);
    }
    return found;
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
        // A chain longer than the file's sectors loops.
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
    QByteArray stream;
    for (const quint32 index : chain(m_fat, start, m_sectorCount)) {
        stream += sector(index);
        if (stream.size() >= size)
            break;
    }
    if (stream.size() < size)
        damaged();
    stream.truncate(size);
    return stream;
}
