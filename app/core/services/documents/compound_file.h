#pragma once

#include <QByteArray>
#include <QList>

// A compound file (the container of .xls, .doc and the like), read from memory with every sector
// number, chain and size checked against the file. Used to look at a binary workbook before the
// .xls reader does: that reader trusts what the file declares.
class CompoundFile final
{
public:
    // Throws FormatException when the container is damaged.
    explicit CompoundFile(const QByteArray &bytes);

    // The workbook stream as the .xls reader finds it, so that its records can be checked before
    // that reader parses them: the first entry named Workbook or Book in the directory's first
    // sector. A stream within the mini stream cutoff (when there is a mini FAT) comes twice: through
    // the mini FAT, as the format lays it out, and from the start of the mini stream, where the
    // reader's code takes it from whatever the entry says. Empty when the reader finds none. Throws
    // FormatException where the reader would read past its own buffers: a name longer than its
    // field, a stream longer than the mini stream it is read from, a chain of more sectors than
    // its stream's size needs.
    QList<QByteArray> workbookStreams() const;

private:
    quint32 u32(qint64 offset) const;
    QByteArray sector(quint32 index) const;
    // The sectors of a chain in the FAT (or the mini FAT), at most `limit` of them.
    QList<quint32> chain(const QList<quint32> &table, quint32 start, qint64 limit) const;
    QByteArray readChain(quint32 start, qint64 size) const;

    const QByteArray &m_bytes;
    qint64 m_sectorSize = 512;
    quint32 m_miniCutoff = 4096;
    qint64 m_sectorCount = 0;
    QList<quint32> m_fat;
    QByteArray m_directory;
};
