#include "services/documents/workbook_number_format.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

// The format code with colours, conditions, locale tags, padding and fill markers removed and
// quoted or escaped literals marked: literal characters are kept as they are in `literal`.
struct Section
{
    QString code;        // placeholders and separators only, literals as '\x01'
    QStringList literals; // in order of their markers
};

Section cleanSection(const QString &raw)
{
    Section section;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c == u'"') {
            const qsizetype end = raw.indexOf(u'"', i + 1);
            const qsizetype stop = end < 0 ? raw.size() : end;
            section.literals.append(raw.mid(i + 1, stop - i - 1));
            section.code.append(QChar(1));
            i = stop;
        } else if (c == u'\\' && i + 1 < raw.size()) {
            section.literals.append(raw.at(i + 1));
            section.code.append(QChar(1));
            ++i;
        } else if (c == u'_' && i + 1 < raw.size()) {
            section.literals.append(QStringLiteral(" "));
            section.code.append(QChar(1));
            ++i;
        } else if (c == u'*' && i + 1 < raw.size()) {
            ++i;
        } else if (c == u'[') {
            const qsizetype end = raw.indexOf(u']', i + 1);
            const QString tag = raw.mid(i + 1, (end < 0 ? raw.size() : end) - i - 1);
            const QString lower = tag.toLower();
            // Elapsed hours, minutes or seconds stay; colours, conditions and locales go.
            if (lower == u"h" || lower == u"hh" || lower == u"m" || lower == u"mm" || lower == u"s" || lower == u"ss")
                section.code.append(QStringLiteral("[") + lower + QStringLiteral("]"));
            else if (tag.startsWith(u'$')) {
                const QString symbol = tag.mid(1).section(u'-', 0, 0);
                if (!symbol.isEmpty()) {
                    section.literals.append(symbol);
                    section.code.append(QChar(1));
                }
            }
            i = end < 0 ? raw.size() : end;
        } else {
            section.code.append(c);
        }
    }
    return section;
}

QStringList splitSections(const QString &code)
{
    QStringList sections;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == u'"')
            quoted = !quoted;
        if (c == u'\\' && i + 1 < code.size()) {
            current.append(c).append(code.at(++i));
            continue;
        }
        if (c == u';' && !quoted) {
            sections.append(current);
            current.clear();
            continue;
        }
        current.append(c);
    }
    sections.append(current);
    return sections;
}

bool isDateCode(const QString &code)
{
    for (const QChar c : code) {
        const QChar lower = c.toLower();
        if (lower == u'y' || lower == u'd' || lower == u'h' || lower == u's' || lower == u'm' || c == u'[')
            return true;
    }
    return false;
}

QString fillLiterals(QString text, const QStringList &literals)
{
    QString out;
    qsizetype next = 0;
    for (const QChar c : text) {
        if (c == QChar(1))
            out.append(next < literals.size() ? literals.at(next++) : QString());
        else
            out.append(c);
    }
    return out;
}

QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString formatDate(double value, const Section &section, bool date1904)
{
    const QString &code = section.code;
    qint64 days = qint64(std::floor(value));
    qint64 seconds = qint64(std::llround((value - double(days)) * 86400.0));
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    QDate date;
    if (date1904)
        date = QDate(1904, 1, 1).addDays(days);
    else if (days < 60) // serial 1 is 1 January 1900
        date = QDate(1899, 12, 31).addDays(days);
    else // the 1900 system counts a 29 February 1900 that never was
        date = QDate(1899, 12, 30).addDays(days);
    const qint64 totalSeconds = days * 86400 + seconds;
    const bool twelveHour = code.contains(QStringLiteral("AM/PM"), Qt::CaseInsensitive)
                            || code.contains(QStringLiteral("A/P"), Qt::CaseInsensitive);
    const int hour = int(seconds / 3600);
    const int minute = int((seconds % 3600) / 60);
    const int second = int(seconds % 60);
    const QLocale italian(QLocale::Italian);

    QString out;
    bool lastWasHour = false;
    for (qsizetype i = 0; i < code.size();) {
        const QChar c = code.at(i);
        const QChar lower = c.toLower();
        qsizetype run = 1;
        while (i + run < code.size() && code.at(i + run).toLower() == lower)
            ++run;
        if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i);
            const QString tag = code.mid(i + 1, end - i - 1);
            if (tag.startsWith(u'h'))
                out.append(QString::number(totalSeconds / 3600));
            else if (tag.startsWith(u'm'))
                out.append(QString::number(totalSeconds / 60));
            else
                out.append(QString::number(totalSeconds));
            lastWasHour = tag.startsWith(u'h');
            i = end + 1;
            continue;
        }
        if (code.mid(i, 5).compare(QStringLiteral("AM/PM"), Qt::CaseInsensitive) == 0) {
            out.append(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
            i += 5;
            continue;
        }
        if (code.mid(i, 3).compare(QStringLiteral("A/P"), Qt::CaseInsensitive) == 0) {
            out.append(hour < 12 ? QStringLiteral("A") : QStringLiteral("P"));
            i += 3;
            continue;
        }
        if (lower == u'y') {
            out.append(run <= 2 ? twoDigits(date.year() % 100) : QString::number(date.year()));
        } else if (lower == u'd') {
            if (run == 1)
                out.append(QString::number(date.day()));
            else if (run == 2)
                out.append(twoDigits(date.day()));
            else
                out.append(italian.dayName(date.dayOfWeek(), run == 3 ? QLocale::ShortFormat : QLocale::LongFormat));
        } else if (lower == u'h') {
            const int shown = twelveHour ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
            out.append(run == 1 ? QString::number(shown) : twoDigits(shown));
        } else if (lower == u's') {
            out.append(run == 1 ? QString::number(second) : twoDigits(second));
        } else if (lower == u'm') {
            // Minutes right after hours or right before seconds; months otherwise.
            qsizetype ahead = i + run;
            while (ahead < code.size() && !code.at(ahead).isLetter() && code.at(ahead) != u'[')
                ++ahead;
            const bool minutes = run <= 2 && (lastWasHour || (ahead < code.size() && code.at(ahead).toLower() == u's'));
            if (minutes)
                out.append(run == 1 ? QString::number(minute) : twoDigits(minute));
            else if (run == 1)
                out.append(QString::number(date.month()));
            else if (run == 2)
                out.append(twoDigits(date.month()));
            else if (run == 3)
                out.append(italian.monthName(date.month(), QLocale::ShortFormat));
            else if (run == 4)
                out.append(italian.monthName(date.month(), QLocale::LongFormat));
            else
                out.append(italian.monthName(date.month(), QLocale::LongFormat).left(1));
        } else if (c == u'0' && !out.isEmpty() && out.back() == u'.') {
            out.chop(1); // fractions of a second are not shown
        } else {
            out.append(QString(run, c));
        }
        if (lower.isLetter())
            lastWasHour = lower == u'h';
        i += run;
    }
    return fillLiterals(out, section.literals);
}

QString groupThousands(const QString &digits)
{
    QString out;
    const qsizetype length = digits.size();
    for (qsizetype i = 0; i < length; ++i) {
        if (i > 0 && (length - i) % 3 == 0)
            out.append(u',');
        out.append(digits.at(i));
    }
    return out;
}

QString formatNumber(double value, const Section &section, bool negativeSection)
{
    QString code = section.code;
    const bool percent = code.contains(u'%');
    if (percent)
        value *= 100.0;
    const qsizetype first = code.indexOf(QRegularExpression(QStringLiteral("[0#?]")));
    if (first < 0)
        return fillLiterals(code, section.literals);
    qsizetype last = first;
    for (qsizetype i = first; i < code.size(); ++i)
        if (code.at(i) == u'0' || code.at(i) == u'#' || code.at(i) == u'?' || code.at(i) == u'.' || code.at(i) == u',')
            last = i;
        else
            break;
    QString pattern = code.mid(first, last - first + 1);
    // Trailing commas scale by thousands.
    while (pattern.endsWith(u',')) {
        pattern.chop(1);
        value /= 1000.0;
    }
    const qsizetype dot = pattern.indexOf(u'.');
    const int decimals = dot < 0 ? 0 : int(pattern.size() - dot - 1);
    const bool grouped = pattern.left(dot < 0 ? pattern.size() : dot).contains(u',');
    const int minimumIntegers = int((dot < 0 ? pattern : pattern.left(dot)).count(u'0'));
    const double magnitude = std::fabs(value);
    QString fixed = QString::number(magnitude, 'f', decimals);
    QString integers = fixed.section(u'.', 0, 0);
    const QString fraction = decimals > 0 ? fixed.section(u'.', 1, 1) : QString();
    if (integers == u"0" && minimumIntegers == 0)
        integers.clear();
    while (integers.size() < minimumIntegers)
        integers.prepend(u'0');
    QString number = grouped ? groupThousands(integers) : integers;
    if (decimals > 0)
        number += u'.' + fraction;
    const bool isZero = fixed.count(u'0') + fixed.count(u'.') == fixed.size();
    if (value < 0 && !negativeSection && !isZero)
        number.prepend(u'-');
    QString out = code.left(first) + number + code.mid(last + 1);
    return fillLiterals(out, section.literals);
}

} // namespace

QString WorkbookNumberFormat::builtInCode(int id)
{
    switch (id) {
    case 1: return QStringLiteral("0");
    case 2: return QStringLiteral("0.00");
    case 3: return QStringLiteral("#,##0");
    case 4: return QStringLiteral("#,##0.00");
    case 9: return QStringLiteral("0%");
    case 10: return QStringLiteral("0.00%");
    case 14: return QStringLiteral("dd/mm/yyyy");
    case 15: return QStringLiteral("d-mmm-yy");
    case 16: return QStringLiteral("d-mmm");
    case 17: return QStringLiteral("mmm-yy");
    case 18: return QStringLiteral("h:mm AM/PM");
    case 19: return QStringLiteral("h:mm:ss AM/PM");
    case 20: return QStringLiteral("h:mm");
    case 21: return QStringLiteral("h:mm:ss");
    case 22: return QStringLiteral("dd/mm/yyyy h:mm");
    case 37: return QStringLiteral("#,##0 ;(#,##0)");
    case 38: return QStringLiteral("#,##0 ;(#,##0)");
    case 39: return QStringLiteral("#,##0.00;(#,##0.00)");
    case 40: return QStringLiteral("#,##0.00;(#,##0.00)");
    case 45: return QStringLiteral("mm:ss");
    case 46: return QStringLiteral("[h]:mm:ss");
    case 47: return QStringLiteral("mm:ss.0");
    default: return {};
    }
}

QString WorkbookNumberFormat::general(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("#NUM!");
    if (value == std::floor(value) && std::fabs(value) < 1e11)
        return QString::number(qint64(value));
    QString text = QString::number(value, 'g', 11);
    text.replace(QStringLiteral("e+"), QStringLiteral("E+"));
    text.replace(QStringLiteral("e-"), QStringLiteral("E-"));
    return text;
}

QString WorkbookNumberFormat::format(double value, int id, const QString &code, bool date1904)
{
    const QString effective = code.isEmpty() ? builtInCode(id) : code;
    if (effective.isEmpty() || effective.compare(QStringLiteral("General"), Qt::CaseInsensitive) == 0
        || effective == u"@" || !std::isfinite(value))
        return general(value);
    const QStringList sections = splitSections(effective);
    bool negativeSection = false;
    QString chosen = sections.first();
    if (value < 0 && sections.size() > 1 && !sections.at(1).isEmpty()) {
        chosen = sections.at(1);
        negativeSection = true;
    } else if (value == 0 && sections.size() > 2 && !sections.at(2).isEmpty()) {
        chosen = sections.at(2);
    }
    const Section section = cleanSection(chosen);
    if (section.code.compare(QStringLiteral("General"), Qt::CaseInsensitive) == 0)
        return general(value);
    if (section.code.contains(QStringLiteral("E+"), Qt::CaseInsensitive)
        || section.code.contains(QStringLiteral("E-"), Qt::CaseInsensitive)) {
        const qsizetype dot = section.code.indexOf(u'.');
        const qsizetype exponent = section.code.indexOf(u'E', 0, Qt::CaseInsensitive);
        const int decimals = dot < 0 || dot > exponent ? 0 : int(exponent - dot - 1);
        QString text = QString::number(value, 'E', decimals);
        return text;
    }
    if (isDateCode(section.code)) {
        // Past 31 December 9999 (and NaN) there is no date to show, as in the spreadsheet itself.
        constexpr double kLastDateSerial = 2958465;
        if (value < 0 || !(value < kLastDateSerial + 1))
            return general(value);
        return formatDate(value, section, date1904);
    }
    if (section.code.contains(u'?') && section.code.contains(u'/'))
        return general(value); // fractions are shown as plain numbers
    return formatNumber(negativeSection ? std::fabs(value) : value, section, negativeSection);
}
