#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

#include <QXmlStreamReader>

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

    // Throws FormatException when the bytes are no readable ZIP archive or hold too many entries.
    explicit BoundedArchive(QByteArray bytes);
    BoundedArchive(QByteArray bytes, Limits limits);
    ~BoundedArchive();
    BoundedArchive(const BoundedArchive &) = delete;
    BoundedArchive &operator=(const BoundedArchive &) = delete;

    QStringList entryNames() const;
    bool contains(const QString &name) const;
    // The inflated entry; throws FormatException when it is missing, damaged or over a cap.
    QByteArray read(const QString &name);
    // Inflated bytes handed out so far.
    qint64 totalRead() const { return m_totalRead; }

    // The next token of an untrusted XML document; a DTD is refused (FormatException), so no
    // entity is ever declared, let alone expanded, and a malformed document fails the same way.
    static QXmlStreamReader::TokenType readNextToken(QXmlStreamReader &reader);

private:
    struct Zip;
    std::unique_ptr<Zip> m_zip;
    Limits m_limits;
    qint64 m_totalRead = 0;
};
