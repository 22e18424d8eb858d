#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

// A company logo ready for upload: checked for size and type, a PDF turned into a PNG.
class CompanyLogoImage final
{
public:
    static constexpr qsizetype kMaxBytes = 5 * 1024 * 1024;

    CompanyLogoImage(QByteArray bytes, QString extension, QString contentType)
        : m_bytes(std::move(bytes)), m_extension(std::move(extension)), m_contentType(std::move(contentType))
    {}

    // Size first (1 byte to 5 MiB), then the type by extension (any case, dots ignored).
    // The first page of a PDF is rendered at 144 dpi on white and stored as PNG. Failures are
    // FormatException with the Italian text shown to the user.
    static QCoro::Task<CompanyLogoImage> prepare(QByteArray bytes, QString extension);

    // The extension lower-cased and without dots.
    static QString normalizedExtension(const QString &extension);

    const QByteArray &bytes() const { return m_bytes; }
    const QString &extension() const { return m_extension; }
    const QString &contentType() const { return m_contentType; }

private:
    QByteArray m_bytes;
    QString m_extension;
    QString m_contentType;
};
