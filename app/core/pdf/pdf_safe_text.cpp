/*
 * Turns text into something the PDF fonts can show by running one fixed list of replacements over
 * it. A scan for anything outside ASCII comes first, and plain text is returned unchanged. Other
 * text goes through every rule in list order, each working on the result of the one before, and
 * the zero-width characters are taken out at the end. Characters that no rule names, such as a
 * correctly decoded "é", pass through as they are.
 */
#include "pdf/pdf_safe_text.h"

#include <QList>

#include <utility>

namespace {

// Builds a string from numeric code points, so the rules don't depend on how an editor shows or
// saves these characters. Each value is narrowed to a single UTF-16 unit, so only points up to
// 0xFFFF can be given here.
QString codePoints(std::initializer_list<char32_t> points)
{
    QString text;
    for (const char32_t point : points)
        text.append(QChar(static_cast<char16_t>(point)));
    return text;
}

// The order matters: mis-decoded sequences contain characters that the single-character
// rules would otherwise rewrite first.
const QList<std::pair<QString, QString>> &replacements()
{
    // Built on the first call and shared by all later ones. A new multi-character sequence belongs
    // above the single characters it contains: if 0x20AC became "EUR" first, the sequence E2 20AC
    // A2 would no longer match and would print as "âEUR¢" instead of "-".
    static const QList<std::pair<QString, QString>> rules = {
        {codePoints({0x00E2, 0x20AC, 0x00A2}), QStringLiteral("-")},
        {codePoints({0x00E2, 0x20AC, 0x201C}), QStringLiteral("-")},
        {codePoints({0x00E2, 0x20AC, 0x201D}), QStringLiteral("-")},
        {codePoints({0x00E2, 0x20AC, 0x00A6}), QStringLiteral("...")},
        {codePoints({0x00E2, 0x20AC, 0x2122}), QStringLiteral("'")},
        {codePoints({0x00E2, 0x20AC, 0x02DC}), QStringLiteral("'")},
        {codePoints({0x00E2, 0x20AC, 0x0153}), QStringLiteral("\"")},
        {codePoints({0x00E2, 0x20AC, 0x009D}), QStringLiteral("\"")},
        {codePoints({0x00C3, 0x00A0}), QStringLiteral("à")},
        {codePoints({0x00C3, 0x00A8}), QStringLiteral("è")},
        {codePoints({0x00C3, 0x00A9}), QStringLiteral("é")},
        {codePoints({0x00C3, 0x00AC}), QStringLiteral("ì")},
        {codePoints({0x00C3, 0x00B2}), QStringLiteral("ò")},
        {codePoints({0x00C3, 0x00B9}), QStringLiteral("ù")},
        {codePoints({0x00C3, 0x20AC}), QStringLiteral("À")},
        {codePoints({0x00C3, 0x02C6}), QStringLiteral("È")},
        {codePoints({0x00C3, 0x2030}), QStringLiteral("É")},
        {codePoints({0x00C3, 0x0152}), QStringLiteral("Ì")},
        {codePoints({0x00C3, 0x2019}), QStringLiteral("Ò")},
        {codePoints({0x00C3, 0x2122}), QStringLiteral("Ù")},
        {codePoints({0x20AC}), QStringLiteral("EUR")},
        {codePoints({0x00A0}), QStringLiteral(" ")},
        {codePoints({0x2022}), QStringLiteral("-")},
        {codePoints({0x00B7}), QStringLiteral("-")},
        {codePoints({0x2219}), QStringLiteral("-")},
        {codePoints({0x25E6}), QStringLiteral("-")},
        {codePoints({0x2013}), QStringLiteral("-")},
        {codePoints({0x2014}), QStringLiteral("-")},
        {codePoints({0x2212}), QStringLiteral("-")},
        {codePoints({0x201C}), QStringLiteral("\"")},
        {codePoints({0x201D}), QStringLiteral("\"")},
        {codePoints({0x201E}), QStringLiteral("\"")},
        {codePoints({0x2018}), QStringLiteral("'")},
        {codePoints({0x2019}), QStringLiteral("'")},
        {codePoints({0x2026}), QStringLiteral("...")},
        {codePoints({0x2192}), QStringLiteral("->")},
        {codePoints({0x2190}), QStringLiteral("<-")},
        {codePoints({0x2194}), QStringLiteral("<->")},
        {codePoints({0x2713}), QStringLiteral("OK")},
        {codePoints({0x2714}), QStringLiteral("OK")},
        {codePoints({0x2715}), QStringLiteral("X")},
        {codePoints({0x2716}), QStringLiteral("X")},
        {codePoints({0x00D7}), QStringLiteral("x")},
        {codePoints({0xFFFD}), QStringLiteral("?")},
    };
    return rules;
}

// True at the first character from 0x80 up. All sequences in the rules and all characters dropped
// at the end lie in that range, so a false answer means there is nothing to change.
bool needsWork(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return true;
    }
    return false;
}

} // namespace

QString pdfSafeText(const QString &text)
{
    if (!needsWork(text)) // most cells are plain ASCII; skip the rule passes for them
        return text;
    QString result = text;
    for (const auto &[sequence, replacement] : replacements())
        result.replace(sequence, replacement);
    // These are removed rather than replaced by a space, so the letters on both sides close up
    // into one word.
    result.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x200B && u <= 0x200D) || u == 0xFEFF;
    });
    return result;
}
