#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

#include <QXmlStreamReader>

class QuaZipFile;

#include "utils/app_exception.h"

// A limit of BoundedArchive::Limits passed: the archive may be sound but is too large, which a
// caller may tell the user apart from a damaged file.
class ArchiveLimitException final : public FormatException
{
public:
    using FormatException::FormatException;
};

// A ZIP archive from an untrusted file, read with limits: an entry that inflates beyond its cap,
// or entries that together go beyond the total cap, are refused (FormatException) both when their
// declared size says so and while inflating, since a declared size can lie.
class BoundedArchive final
{
public:
    struct Limits
    {
        qint64 maxEntryBytes = qint64(256) * 1024 * 1024;
        qint64 maxTotalBytes = qint64(512) * 1024 * 1024;
        int maxEntries = 10000;
    };

    // Throws FormatException when the bytes are no readable ZIP archive, ArchiveLimitException
    // when they hold too many entries or declare sizes over the limits. The bytes are read in
    // place: a caller holding secrets may pass QByteArray::fromRawData over its own buffer.
    explicit BoundedArchive(QByteArray bytes);
    BoundedArchive(QByteArray bytes, Limits limits);
    ~BoundedArchive();
    BoundedArchive(const BoundedArchive &) = delete;
    BoundedArchive &operator=(const BoundedArchive &) = delete;

    QStringList entryNames() const;
    bool contains(const QString &name) const;
    // The uncompressed size the archive declares for the entry, -1 when there is no such entry.
    qint64 declaredSize(const QString &name) const;
    // The inflated entry; throws FormatException when it is missing or damaged,
    // ArchiveLimitException when it inflates over a cap.
    QByteArray read(const QString &name);
    // Inflates the entry into `out` (emptied first), never beyond the size it declares, and
    // throws FormatException unless it inflates to exactly that size or when it is missing or
    // damaged. On failure `out` keeps what was inflated so far, so a caller can wipe it; no
    // other copy is left behind.
    void readDeclared(const QString &name, QByteArray &out);
    // Inflated bytes handed out so far.
    qint64 totalRead() const { return m_totalRead; }

    // The next token of an untrusted XML document; a DTD is refused (FormatException), so no
    // entity is ever declared, let alone expanded, and a malformed document fails the same way.
    static QXmlStreamReader::TokenType readNextToken(QXmlStreamReader &reader);

private:
    struct Zip;
    std::unique_ptr<QuaZipFile> open(const QString &name);

    std::unique_ptr<Zip> m_zip;
    Limits m_limits;
    qint64 m_totalRead = 0;
};
