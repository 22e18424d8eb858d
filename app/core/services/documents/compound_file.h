#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The streams of a compound file (the container of .xls, .doc and the like), read from memory
// with every sector number, chain and size checked against the file. Used to look at a binary
// workbook before the .xls reader does: that reader trusts what the file declares.
class CompoundFile final
{
public:
    // Throws FormatException when the container is damaged.
    explicit CompoundFile(const QByteArray &bytes);

    // The contents of every stream whose name is one of `names` (case ignored), in directory
    // order; throws FormatException when one of them cannot be read whole.
    QList<QByteArray> streams(const QStringList &names) const;

private:
    quint32 u32(qint64 offset) const;
    QByteArray sector(quint32 index) const;
    // The sectors of a chain in the FAT (or the mini FAT), at most `limit` of them.
    QList<quint32> chain(const QList<quint32> &table, quint32 start, qint64 limit) const;
    QByteArray readChain(quint32 start, qint64 size) const;

    const QByteArray &m_bytes;
    qint64 m_sectorSize = 512;
    qint64 m_miniSectorSize = 64;
    quint32 m_miniCutoff = 4096;
    qint64 m_sectorCount = 0;
    QList<quint32> m_fat;
    QList<quint32> m_miniFat;
    QByteArray m_directory;
    QByteArray m_miniStream;
};
