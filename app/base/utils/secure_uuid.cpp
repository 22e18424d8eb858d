/*
 * Builds random version-4 UUIDs as text and checks the shape of UUID text; the two functions share
 * no state.
 */
#include "utils/secure_uuid.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <array>

namespace secure_uuid {

QString v4()
{
    std::array<quint32, 4> words{};
    // The system generator reads the operating system's cryptographic source, never a seeded one.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    std::array<unsigned char, 16> bytes{};
    // Each 32-bit word gives four bytes, lowest first: byte 5 is bits 8 to 15 of words[1]. The
    // masks below then overwrite six of the 128 random bits, so a byte 6 of 0xab becomes 0x4b.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(words[i / 4] >> (8 * (i % 4)));
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes.data()), 16).toHex());
    return hex.mid(0, 8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) + u'-' + hex.mid(20);
}

bool isUuid(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return form.match(text).hasMatch();
}

} // namespace secure_uuid
