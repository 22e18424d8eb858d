/*
 * Table-driven checks of the updater's text handling: reading the command line and process ids,
 * formatting log lines and building the installer's parameter string. Qt Test runs a _data slot
 * first, then calls the slot of the same name once per row, where QFETCH reads that row's columns.
 * Parsed options are flattened to one string, so a single comparison covers keys, values and
 * order.
 */
#include "updater.h"
#include "updater_log.h"
#include "updater_options.h"

#include <QTest>

using namespace morvane::updater;

namespace {

std::vector<std::string> tokensOf(const QStringList &arguments)
{
    // ParseOptions skips the first token as the program path. Without this entry a row's first
    // argument would be lost, and "--pid 42" would yield nothing.
    std::vector<std::string> tokens{"/tmp/morvane_updater"};
    for (const QString &argument : arguments)
        tokens.push_back(argument.toStdString());
    return tokens;
}

// Joins the pairs in iteration order, so the expected strings depend on it: they list keys sorted,
// "--PID" before "--pid" because upper case comes first in ASCII.
QString render(const UpdaterOptions &options)
{
    QStringList pairs;
    for (const auto &[key, value] : options)
        pairs << QString::fromStdString(key) + QLatin1Char('=') + QString::fromStdString(value);
    return pairs.join(QLatin1Char('|'));
}

} // namespace

class UpdaterOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void parseOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing") << QStringList{} << "";
        QTest::newRow("pairs in any order") << QStringList{"--pid", "42", "--app", "/opt/Morvane"} << "--app=/opt/Morvane|--pid=42";
        QTest::newRow("last option without value is dropped") << QStringList{"--pid", "42", "--log"} << "--pid=42";
        QTest::newRow("later value wins") << QStringList{"--log", "a.log", "--log", "b.log"} << "--log=b.log";
        QTest::newRow("value may look like an option") << QStringList{"--log", "--pid", "7"} << "--log=--pid";
        // "-p" does not count as an option; if it did, it would take "--pid" as its value and
        // leave "9" over.
        QTest::newRow("stray tokens skipped one by one") << QStringList{"x", "-p", "--pid", "9"} << "--pid=9";
        QTest::newRow("bare -- is an option") << QStringList{"--", "v"} << "--=v";
        QTest::newRow("unknown option kept") << QStringList{"--silent", "1"} << "--silent=1";
        QTest::newRow("empty value kept") << QStringList{"--pid", ""} << "--pid=";
        QTest::newRow("case matters") << QStringList{"--PID", "1", "--pid", "2"} << "--PID=1|--pid=2";
    }

    void parseOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QCOMPARE(render(ParseOptions(tokensOf(arguments))), expected);
    }

    void programPathIsNeverAnOption()
    {
        // Built without tokensOf, so "--pid" sits in the program's place and is skipped; "5" alone
        // is no option.
        const std::vector<std::string> tokens{"--pid", "5"};
        QVERIFY(ParseOptions(tokens).empty());
    }

    void parseProcessId_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expected"); // -1: refused
        QTest::newRow("plain") << "4242" << qint64(4242);
        QTest::newRow("zero") << "0" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("digits then letters") << "12ab" << qint64(-1);
        QTest::newRow("letters only") << "abc" << qint64(-1);
        QTest::newRow("leading blank") << " 42" << qint64(42);
        QTest::newRow("leading tab and newline") << "\t\n42" << qint64(42);
        QTest::newRow("trailing blank") << "42 " << qint64(-1);
        QTest::newRow("only blanks") << "  " << qint64(-1);
        QTest::newRow("plus sign") << "+17" << qint64(17);
        // An accepted value, 2^32 - 1. The refusal marker is a 64-bit -1, so the comparison cannot
        // confuse the two.
        QTest::newRow("minus wraps like the C library") << "-1" << qint64(4294967295);
        QTest::newRow("sign without digits") << "-" << qint64(-1);
        QTest::newRow("largest") << "4294967295" << qint64(4294967295);
        QTest::newRow("overflow saturates") << "99999999999" << qint64(4294967295);
        QTest::newRow("leading zeros") << "007" << qint64(7);
        QTest::newRow("many zeros") << "000" << qint64(-1);
    }

    void parseProcessId()
    {
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        // The qualified name is needed: inside the class, parseProcessId alone means this slot and
        // hides the function under test.
        const auto pid = morvane::updater::parseProcessId(text.toStdString());
        QCOMPARE(pid ? qint64(*pid) : qint64(-1), expected);
    }

    void logLine_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("millis");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("padded fields") << 2026 << 5 << "MORVANE riavviato."
                                       << QByteArray("[2026-01-02 03:04:05.005] MORVANE riavviato.\r\n");
        QTest::newRow("accented and Cyrillic text stays UTF-8")
            << 2026 << 120 << QString::fromUtf8("Installer: /tmp/Città/Обновление.exe")
            << QByteArray("[2026-01-02 03:04:05.120] Installer: /tmp/Citt\xc3\xa0/\xd0\x9e\xd0\xb1\xd0\xbd\xd0\xbe\xd0\xb2\xd0\xbb\xd0\xb5\xd0\xbd\xd0\xb8\xd0\xb5.exe\r\n");
        QTest::newRow("small year padded to four") << 987 << 999 << "x" << QByteArray("[0987-01-02 03:04:05.999] x\r\n");
    }

    void logLine()
    {
        QFETCH(int, year);
        QFETCH(int, millis);
        QFETCH(QString, message);
        QFETCH(QByteArray, expected);
        // Different single-digit values from month to second expose swapped fields and missing
        // zero padding.
        LocalTime time{unsigned(year), 1, 2, 3, 4, 5, unsigned(millis)};
        // 10 characters of date, a blank, 8 of time, a dot and 3 of milliseconds make 23.
        QCOMPARE(formatLogTimestamp(time).size(), std::size_t(23));
        QCOMPARE(QByteArray::fromStdString(formatLogLine(time, message.toStdString())), expected);
    }

    void installerParameters_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("expected");
        QTest::newRow("path as it stands") << "C:\\Users\\Ànna\\Temp\\setup log.txt"
                                           << "/SILENT /NORESTART /LOG=\"C:\\Users\\Ànna\\Temp\\setup log.txt\"";
        // Both quotes get a backslash and so stay inside the /LOG value; the backslash before
        // "evil" has no quote after it and stays single.
        QTest::newRow("a quote cannot add switches") << "x\" /DIR=\"C:\\evil"
                                                     << "/SILENT /NORESTART /LOG=\"x\\\" /DIR=\\\"C:\\evil\"";
        // The backslash before the quote becomes two, and a third escapes the quote itself.
        QTest::newRow("backslashes before a quote doubled") << "a\\\"b" << "/SILENT /NORESTART /LOG=\"a\\\\\\\"b\"";
        // Only the last backslash is doubled, because the closing quote follows it.
        QTest::newRow("trailing backslash does not eat the closing quote") << "C:\\logs\\"
                                                                           << "/SILENT /NORESTART /LOG=\"C:\\logs\\\\\"";
    }

    void installerParameters()
    {
        QFETCH(QString, log);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(morvane::updater::installerParameters(log.toStdString())), expected);
    }
};

QTEST_GUILESS_MAIN(UpdaterOptionsTest)
#include "updater_options_test.moc"
