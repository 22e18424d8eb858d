// Bulk import at scale: matching 2,000 file names against a company's 20,000 customers against
// reading those customers with the client alone, and adding a 2,000-file tree (listing, reading
// and making the candidates) against listing and reading it with QDirIterator alone. Each
// measurement runs in its own process, so its peak memory is its own; the pairs run in turn
// after a warm-up pair. Needs MORVANE_BACKEND_ENV (a --test backend).
// Usage: bulk_import_bench [rounds]
#include "backend_client/backend_client.h"
#include "platform/platform.h"
#include "services/documents/document_folder_reader_io.h"
#include "services/documents/document_matching.h"
#include "services/documents/document_service.h"
#include "support/await.h"
#include "support/test_backend.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bulk_import_bench {

namespace {

// fileNames() names every tenth customer, so kFiles * 10 must stay within kCustomers: the last
// file, 1999, names customer 19990. A larger kFiles would name customers that were never inserted.
constexpr int kCustomers = 20000;
constexpr int kFiles = 2000;

// Reads the kernel's high-water mark of resident memory, so memory already freed by the time of
// the call still counts. Gives -1 where /proc or the line is missing.
long long peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line reads like "VmHWM:   51200 kB": the text after the colon is trimmed and its first
    // word, 51200, is the figure.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM"))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Four letters that tell customer n apart; the SQL below builds the same. After a "Q", no part
// of another name can fall inside a file name by chance.
QString word(int n)
{
    // Base 26 with the lowest digit first: 30 is 4 + 1 * 26, which gives "ebaa". Four letters stay
    // distinct up to 456,975, well above kCustomers.
    QString w;
    for (int i = 0; i < 4; ++i, n /= 26)
        w.append(QChar(u'a' + n % 26));
    return w;
}

// File 3 becomes "Contratto Qebaa Impianti 2023.pdf", which holds the name of customer 30, "Qebaa
// Impianti". The files carry no bytes, so the name is what there is to match on.
QList<PendingDocumentFile> fileNames()
{
    QList<PendingDocumentFile> files;
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("Contratto Q%1 Impianti %2.pdf").arg(word(i * 10)).arg(2020 + i % 5);
        files.append({name, QByteArray(), QStringLiteral("application/pdf"), QStringLiteral("bulk_upload"), std::nullopt,
                      std::nullopt});
    }
    return files;
}

// One measurement in this process: prints "<ms> <peak kB>".
int measureOne(const QString &kind, const QString &argument)
{
    // Started separately in each branch, because the customer kinds must first fill their company.
    // The peak, unlike the time, covers the whole process, that setup included.
    QElapsedTimer timer;
    if (kind == QLatin1String("match") || kind == QLatin1String("read")) {
        // Its own company of 20,000 customers, every tenth named in a file; not timed.
        TestBackend backend;
        const TestCompany company = backend.createCompany();
        // The four chr() terms must follow word() digit for digit; if the two drift apart, the
        // file names no longer name customers.
        backend.sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name, tax_code)"
                                   " select $1::uuid, 'company', 'Q' || chr(97 + n % 26) || chr(97 + n / 26 % 26)"
                                   " || chr(97 + n / 676 % 26) || chr(97 + n / 17576 % 26) || ' Impianti',"
                                   " 'CF' || lpad(n::text, 8, '0')"
                                   " from generate_series(0, $2::int - 1) n"),
                    {company.id, QString::number(kCustomers)});
        // A plain pointer into company, which therefore has to live until the end of this branch.
        BackendClient *client = company.owner.client.get();
        const QString companyId = company.id;
        const QList<PendingDocumentFile> files = fileNames();
        timer.start();
        if (kind == QLatin1String("match")) {
            DocumentService service(*client);
            const QList<BulkDocumentMatch> matches = awaitTask(service.matchFilesToCustomers(companyId, files), 600000);
            const auto matched = std::count_if(matches.begin(), matches.end(), [](const auto &m) { return m.customerId.has_value(); });
            // Goes to the error output because the parent parses standard output and accepts
            // exactly two fields there.
            std::fprintf(stderr, "matched %lld of %lld\n", static_cast<long long>(matched), static_cast<long long>(matches.size()));
        } else {
            QList<QJsonObject> rows;
            // A page shorter than 1000 ends the loop. With 20,000 customers the first 20 pages are
            // full, so a 21st, empty one is read before it stops. The order by id keeps the ranges
            // from overlapping or skipping rows between requests.
            for (int first = 0;; first += 1000) {
                const QList<QJsonObject> page = awaitTask(
                    client->from(QStringLiteral("customers"))
                        .select(QStringLiteral("id,first_name,last_name,company_name,tax_code,vat_number"))
                        .eq(QStringLiteral("company_id"), companyId)
                        .eq(QStringLiteral("active"), true)
                        .order(QStringLiteral("id"))
                        .range(first, first + 999)
                        .rows());
                rows.append(page);
                if (page.size() < 1000)
                    break;
            }
            if (rows.size() != kCustomers)
                return 1;
        }
    } else if (kind == QLatin1String("tree")) {
        // Listing and reading are timed together with making the candidates. The customer list
        // handed over is empty, so no search among customers weighs on this figure.
        timer.start();
        const QList<FolderDocumentFile> files = awaitTask(readDocumentsFromFolder(argument), 600000);
        QList<ImportCandidate> candidates;
        const QList<CustomerMatch> none;
        for (const FolderDocumentFile &file : files)
            candidates.append(document_matching::candidateFrom(
                file.bytes, file.name, file.relativePath, none, {},
                customerKeyFor(FolderImportMode::parentFolder, QStringLiteral("albero"), file.relativePath)));
        if (candidates.size() != kFiles)
            return 1;
    } else {
        timer.start();
        // Every file's bytes are kept until the end, so the floor's peak also includes the whole
        // tree, about 39 MB.
        QList<QByteArray> contents;
        QDirIterator it(argument, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile in(it.next());
            if (!in.open(QIODevice::ReadOnly))
                return 1;
            contents.append(in.readAll());
        }
        if (contents.size() != kFiles)
            return 1;
    }
    std::printf("%lld %lld\n", static_cast<long long>(timer.elapsed()), peakKb());
    return 0;
}

struct Sample
{
    double ms = 0;
    double peakKb = 0;
};

// Runs one measurement in a new process of the given program and parses the two numbers it prints.
// Empty output splits into a single field, so a child that printed nothing ends the bench just as
// a nonzero exit code does.
Sample runChild(const QString &program, const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, QStringList{QStringLiteral("--one")} + arguments);
    // 15 minutes, longer than the 10 that measureOne() gives its awaited match or folder read, so
    // that inner limit is reached first.
    child.waitForFinished(900000);
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitCode() != 0 || fields.size() != 2) {
        std::fprintf(stderr, "%s failed\n", qPrintable(arguments.first()));
        std::exit(1);
    }
    return {fields[0].toDouble(), fields[1].toDouble()};
}

// Takes a copy, so sorting leaves the caller's samples in order. An even count gives the upper
// middle value (the third of four), and the list must not be empty.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int benchMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Child mode, as started by runChild(): "--one", the kind and its argument, always four
    // entries with the program name. It has to be recognised before the rounds are read from
    // argv[1].
    if (argc == 4 && QByteArray(argv[1]) == "--one") {
        // An exception becomes exit code 1 with its text on the error output, which the parent
        // forwards and treats as a failed run.
        try {
            return measureOne(QString::fromLatin1(argv[2]), QString::fromLocal8Bit(argv[3]));
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    // At least one round, since median() needs a sample; text that is not a number counts as 0 and
    // so also gives one.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    // The tree: 40 customer folders of 50 files of 20 kB each.
    QTemporaryDir tree;
    const QByteArray bytes(20 * 1024, 'x');
    // The parent writes the tree once and the children only read it. File 41 lands in "Cliente 1"
    // as documento_41.pdf; each file closes at the end of its pass, so its bytes are written out
    // before a child starts.
    for (int i = 0; i < kFiles; ++i) {
        const QString folder = tree.path() + QStringLiteral("/Cliente %1").arg(i % 40);
        QDir().mkpath(folder);
        QFile out(folder + QStringLiteral("/documento_%1.pdf").arg(i));
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        out.write(bytes);
    }

    const QString program = QCoreApplication::applicationFilePath();
    std::printf("step                      ours ms  floor ms  time ratio  ours peak MB  floor peak MB  peak ratio  (medians of %d)\n",
                rounds);
    // Label, measured kind, floor kind, and the argument both receive. The "-" merely fills the
    // argument's place, as "match" and "read" don't use it.
    const QList<std::tuple<const char *, QString, QString, QString>> pairs{
        {"match 2000 x 20000", QStringLiteral("match"), QStringLiteral("read"), QStringLiteral("-")},
        {"add a 2000-file tree", QStringLiteral("tree"), QStringLiteral("iterate"), tree.path()},
    };
    for (const auto &[label, ours, floor, argument] : pairs) {
        runChild(program, {ours, argument}); // warm-up pair
        runChild(program, {floor, argument});
        QList<double> oursMs, floorMs, oursPeak, floorPeak;
        for (int i = 0; i < rounds; ++i) {
            const Sample a = runChild(program, {ours, argument});
            const Sample b = runChild(program, {floor, argument});
            oursMs.append(a.ms);
            floorMs.append(b.ms);
            oursPeak.append(a.peakKb / 1024);
            floorPeak.append(b.peakKb / 1024);
        }
        // Times are whole milliseconds, so a very quick floor can have a median of 0; dividing by
        // at least 1 keeps the ratio finite.
        std::printf("%-24s %9.0f %9.0f %11.2f %13.0f %14.0f %11.2f\n", label, median(oursMs), median(floorMs),
                    median(oursMs) / std::max(1.0, median(floorMs)), median(oursPeak), median(floorPeak),
                    median(oursPeak) / median(floorPeak));
    }
    return 0;
}

} // namespace bulk_import_bench
