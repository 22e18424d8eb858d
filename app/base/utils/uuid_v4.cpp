/*
 * Generates random version-4 UUIDs, writing the digits straight into one string, and checks text
 * for the UUID shape.
 */
#include "utils/uuid_v4.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <array>

QString newUuidV4()
{
    // QRandomGenerator::system() reads the operating system's cryptographic source.
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(words[i / 4] >> (8 * (i % 4)));
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static const char digits[] = "0123456789abcdef";
    QString text;
    // 16 bytes give 32 digits, and four hyphens make 36, so the string grows without a second
    // allocation.
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A hyphen goes before bytes 4, 6, 8 and 10, which cuts the digits into groups of 8, 4, 4,
        // 4 and 12.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.append(QLatin1Char('-'));
        text.append(QLatin1Char(digits[bytes[i] >> 4]));
        text.append(QLatin1Char(digits[bytes[i] & 0x0F]));
    }
    return text;
}

bool isUuid(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return pattern.match(text).hasMatch();
}
