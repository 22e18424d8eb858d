// The password safe's import: a 5 MB CSV of 2,000 entries and a 2,000-row workbook read from disk,
// parsed and planned, against reading the same file with QFile::readAll (for the workbook also
// inflating each of its parts with QuaZip). Times run in turn after a warm-up pair; each side's
// peak memory is measured once more in a process of its own (VmHWM).
// Usage: safe_import_bench [pairs], or safe_import_bench --one ours|floor <file> for one process.
#include "bench_checks.h"
#include "paired_timing.h"

#include "models/safe/safe_import_table.h"
#include "services/safe/safe_import_parser.h"

#include "../tests/documents/workbook_files.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <cstdio>
#include <cstdlib>

namespace safe_import_bench {

namespace {

constexpr int kEntries = 2000;

long long peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM"))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

QByteArray csvFile()
{
    // About 2.6 kB a row (5.1 MB): 2,000 entries fill the 5 MB a file may have.
    QByteArray text = "title,username,password,url,notes\n";
    for (int n = 0; n < kEntries; ++n)
        text += "\"Voce " + QByteArray::number(n) + ", casa\",utente" + QByteArray::number(n) + ",\"p\"\"w"
                + QByteArray::number(n) + "\",https://example.com/" + QByteArray::number(n) + ",\""
                + QByteArray(2500, 'n') + "\"\n";
    return text;
}

QByteArray workbookFile()
{
    QByteArray rows = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                      "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c></row>";
    for (int n = 0; n < kEntries; ++n) {
        const QByteArray r = QByteArray::number(n + 2);
        rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>Voce " + QByteArray::number(n)
                + "</t></is></c><c r=\"B" + r + "\" t=\"inlineStr\"><is><t>utente" + QByteArray::number(n)
                + "</t></is></c><c r=\"C" + r + "\" t=\"inlineStr\"><is><t>pw" + QByteArray::number(n)
                + "</t></is></c><c r=\"D" + r + "\"><v>" + QByteArray::number(n * 7) + "</v></c></row>";
    }
    return WorkbookFiles::workbook(
        {{QStringLiteral("Password"), rows}},
        {QStringLiteral("title"), QStringLiteral("username"), QStringLiteral("password"), QStringLiteral("notes")});
}

// Ours: the file read, parsed and planned; answers the planned entries.
int ours(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    QByteArray bytes = file.readAll();
    const SafeImportTable table = SafeImportParser::parse(path, bytes);
    bytes.fill('\0');
    return int(table.plan(table.suggestedMapping(), {}).entries.size());
}

// The floor: the same bytes read, and a workbook's parts inflated; answers the bytes seen.
qint64 floor(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    QByteArray bytes = file.readAll();
    qint64 seen = bytes.size();
    if (path.endsWith(QLatin1String(".xlsx"))) {
        QBuffer buffer(&bytes);
        QuaZip zip(&buffer);
        zip.open(QuaZip::mdUnzip);
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            QuaZipFile part(&zip);
            part.open(QIODevice::ReadOnly);
            seen += part.readAll().size();
        }
    }
    return seen;
}

long long peakInProcess(const QString &side, const QString &path)
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--one"), side, path});
    const bool finished = process.waitForFinished(600000);
    bool read = false;
    const long long kb = QString::fromUtf8(process.readAllStandardOutput()).trimmed().toLongLong(&read);
    bench::check(finished && process.exitCode() == 0 && read, "safe_import_bench",
                 QStringLiteral("the %1 run over %2 failed").arg(side, path));
    return kb;
}

} // namespace

int benchMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--one") {
        const QString path = QString::fromLocal8Bit(argv[3]);
        const long long before = peakKb();
        const bool done = std::string(argv[2]) == "ours" ? ours(path) == kEntries : floor(path) > 0;
        std::printf("%lld\n", peakKb() - before);
        return done ? 0 : 1;
    }
    const int pairs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("export.csv"));
    const QString xlsx = dir.filePath(QStringLiteral("export.xlsx"));
    for (const auto &[path, bytes] : {std::pair{csv, csvFile()}, std::pair{xlsx, workbookFile()}}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
    }
    for (const QString &path : {csv, xlsx}) {
        std::printf("%s, %lld bytes, %d entries planned\n", qPrintable(QFileInfo(path).fileName()),
                    QFileInfo(path).size(), ours(path));
        // Every sample must plan every entry, or see at least the file's bytes.
        const qint64 bytes = QFileInfo(path).size();
        const bench::Paired times = bench::alternate(
            1, pairs,
            [&path] {
                int planned = 0;
                const double ms = bench::timeMs([&] { planned = ours(path); });
                bench::check(planned == kEntries, "safe_import_bench",
                             QStringLiteral("%1 entries planned of %2").arg(planned).arg(kEntries));
                return ms;
            },
            [&path, bytes] {
                qint64 seen = 0;
                const double ms = bench::timeMs([&] { seen = floor(path); });
                bench::check(seen >= bytes, "safe_import_bench",
                             QStringLiteral("the floor saw %1 bytes of %2").arg(seen).arg(bytes));
                return ms;
            });
        bench::print(times, "read, parse and plan", "read (and inflate)");
        const long long oursKb = peakInProcess(QStringLiteral("ours"), path);
        const long long floorKb = peakInProcess(QStringLiteral("floor"), path);
        std::printf("  peak memory above the start: ours %lld kB, floor %lld kB, ratio %.2f\n\n", oursKb, floorKb,
                    floorKb > 0 ? double(oursKb) / double(floorKb) : 0.0);
    }
    return 0;
}

} // namespace safe_import_bench
