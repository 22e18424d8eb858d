/*
 * Turns names into initials and timestamps into local times.
 */
#include "widgets/communications/chat_text.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>


namespace ChatText {

namespace {

QString firstCharacter(const QString &word)
{
    // Cutting by grapheme keeps an "e" followed by a combining accent whole: the boundary is at 2,
    // not 1. An empty word has no next boundary and comes back as it is.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? word.left(end) : word;
}

} // namespace

QString initials(const QString &name)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = name.trimmed().split(blanks, Qt::SkipEmptyParts);
    QString result;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i)
        result += firstCharacter(words.at(i));
    return result.toUpper();
}

QString clock(qint64 milliseconds)
{
    // Moment 0 reads "01:00" where local time was UTC+1.
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC).toLocalTime().toString(QStringLiteral("HH:mm"));
}

} // namespace ChatText
