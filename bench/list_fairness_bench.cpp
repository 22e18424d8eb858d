// Another company's small reads while clients of two other companies each open a long list: N
// reader processes (each a client of its own, as N computers would be), half in one company and
// half in the other, read the interventions page's list of `rows` rows through the service the
// page calls (its lanes) or one page after another (the read before its lanes), while this process
// reads a third company's customers page (200 customers, one request) one call after another. The
// figures are that company's answered share, median and worst time, against the same read with no
// load in the same run, and the readers' own times and refusals.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env.
//   list_fairness_bench [clients] [rows] [rounds]   (6, 100,000, 2: lanes 4 and 1 in turn each round)
//   list_fairness_bench --reader <lanes> <rows> <company id> <e-mail>   (a reader; its password and
//   its approved device's credential and label in MORVANE_BENCH_PASSWORD, MORVANE_BENCH_DEVICE and
//   MORVANE_BENCH_DEVICE_LABEL, kept off the command line)
#include "bench_checks.h"
#include "list_rows.h"

#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "backend_client/read_paged_each.h"
#include "services/customers/customer_service.h"
#include "services/devices/app_device_access_service.h"
#include "services/interventions/intervention_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace list_fairness_bench {

namespace {

constexpr const char *kBench = "list_fairness_bench";
// A reader's whole read, which takes minutes with every core busy.
constexpr int kReadDeadlineMs = 600000;
// What a reader's exit code says: a read the server refused is a figure, anything else a fault.
constexpr int kRefused = 3;

// One reader: signs in on the member's approved device, says "ready", reads its list when told
// "go", prints its time.
int reader(int lanes, int rows, const QString &companyId, const QString &email)
{
    const QString password = qEnvironmentVariable("MORVANE_BENCH_PASSWORD");
    const QString device = qEnvironmentVariable("MORVANE_BENCH_DEVICE");
    const QString label = qEnvironmentVariable("MORVANE_BENCH_DEVICE_LABEL");
    bench::check(
        !password.isEmpty() && !device.isEmpty() && !label.isEmpty(), kBench,
        QStringLiteral("a reader needs MORVANE_BENCH_PASSWORD, MORVANE_BENCH_DEVICE and MORVANE_BENCH_DEVICE_LABEL"));
    TestBackend backend;
    awaitTask(BackendClient::initialize(backend.url(), backend.anonKey(), AuthOptions{}));
    BackendClient &client = BackendClient::instance();
    backend.signIn(client, email, password, TestDevice::None);
    // The member's device, approved when the company was made: this session registers it again.
    const QJsonValue registered =
        awaitTask(client
                      .rpc(QStringLiteral("app_device_command"),
                           {{QStringLiteral("action"), QStringLiteral("register")},
                            {QStringLiteral("input"),
                             QJsonObject{{QStringLiteral("company_id"), companyId},
                                         {QStringLiteral("platform"), QString(AppDeviceAccessService::platformName)},
                                         {QStringLiteral("credential"), device},
                                         {QStringLiteral("label"), label}}}})
                      .execute());
    const QString state = registered.toObject().value(QLatin1String("state")).toString();
    bench::check(state == QLatin1String("approved"), kBench,
                 QStringLiteral("the reader's device is %1, not approved").arg(state));
    std::printf("ready\n");
    std::fflush(stdout);
    std::string go;
    std::getline(std::cin, go);
    bench::check(go == "go", kBench, QStringLiteral("the reader was not told to go"));

    InterventionService interventions(client);
    qsizetype read = 0;
    QElapsedTimer clock;
    clock.start();
    try {
        if (lanes > 1) {
            read = awaitTask(interventions.getInterventions(companyId), kReadDeadlineMs).size();
        } else {
            QList<Intervention> records;
            std::function<void(const QList<QJsonObject> &)> take = [&records](const QList<QJsonObject> &page) {
                for (const QJsonObject &row : page)
                    records.append(Intervention::fromMap(row));
            };
            awaitTask(readPagedEach(bench::interventionsQuery(client, companyId), 1000, take), kReadDeadlineMs);
            read = records.size();
        }
    } catch (const PostgrestException &error) {
        std::fprintf(stderr, "refused after %lld ms: %d %s\n", clock.elapsed(), error.status(),
                     qPrintable(error.message()));
        return kRefused;
    }
    bench::check(read == rows, kBench, QStringLiteral("the reader read %1 rows of %2").arg(read).arg(rows));
    std::printf("%lld\n", clock.elapsed());
    return 0;
}

struct Member
{
    QString companyId;
    QString email;
    QString password;
    AppDeviceCredential device;
};

struct Probes
{
    std::vector<double> answeredMs;
    int asked = 0;
    QString firstFailure;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5)));
}

// One small read of the quiet company, timed; a failure is counted, not thrown.
void probe(CustomerService &customers, const QString &companyId, int expected, Probes &into)
{
    ++into.asked;
    QElapsedTimer clock;
    clock.start();
    try {
        const qsizetype read = awaitTask(customers.getCustomers(companyId), 60000).size();
        bench::check(read == expected, kBench,
                     QStringLiteral("the small read held %1 customers of %2").arg(read).arg(expected));
        into.answeredMs.push_back(double(clock.nsecsElapsed()) / 1e6);
    } catch (const std::exception &error) {
        if (into.firstFailure.isEmpty())
            into.firstFailure =
                QStringLiteral("after %1 ms: %2").arg(clock.elapsed()).arg(QString::fromUtf8(error.what()));
    }
}

void printProbes(const char *what, const Probes &probes)
{
    std::printf("  %-34s %4zu/%-4d answered  median %8.1f ms  p99 %8.1f ms  worst %8.1f ms%s%s\n", what,
                probes.answeredMs.size(), probes.asked, percentile(probes.answeredMs, 0.5),
                percentile(probes.answeredMs, 0.99), percentile(probes.answeredMs, 1.0),
                probes.firstFailure.isEmpty() ? "" : "  first failure ", qPrintable(probes.firstFailure));
}

// The quiet company's reads with nothing else running, `count` of them.
Probes unloaded(CustomerService &customers, const QString &companyId, int expected, int count)
{
    Probes probes;
    for (int i = 0; i < count; ++i)
        probe(customers, companyId, expected, probes);
    return probes;
}

struct Loaded
{
    Probes probes;
    std::vector<double> readMs;
    int refused = 0;
    QString firstRefusal;
};

// Starts the readers, waits until each is signed in, sets them going and probes until the first
// of them has ended (every reader reads all the while), then waits for the rest.
Loaded loaded(CustomerService &customers, const QString &companyId, int expected, const QList<Member> &readers,
              int lanes, int rows)
{
    std::vector<std::unique_ptr<QProcess>> children;
    for (const Member &member : readers) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MORVANE_BENCH_PASSWORD"), member.password);
        environment.insert(QStringLiteral("MORVANE_BENCH_DEVICE"), member.device.credential);
        environment.insert(QStringLiteral("MORVANE_BENCH_DEVICE_LABEL"), member.device.label);
        child->setProcessEnvironment(environment);
        child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--reader"), QString::number(lanes),
                                                               QString::number(rows), member.companyId, member.email});
        bench::check(child->waitForStarted(), kBench,
                     QStringLiteral("a reader did not start: %1").arg(child->errorString()));
        children.push_back(std::move(child));
    }
    const auto said = [](QProcess &child) {
        return QString::fromUtf8(child.readAllStandardError().trimmed().right(2000));
    };
    for (auto &child : children) {
        bench::waitFor(kBench, QStringLiteral("reader signed in"), [&] {
            if (child->state() == QProcess::NotRunning)
                bench::fail(kBench, QStringLiteral("a reader ended before it read: %1").arg(said(*child)));
            return child->canReadLine();
        });
        bench::check(child->readLine().trimmed() == "ready", kBench,
                     QStringLiteral("a reader said something else than ready"));
    }
    for (auto &child : children)
        child->write("go\n");

    Loaded result;
    const auto anyEnded = [&] {
        return std::any_of(children.begin(), children.end(),
                           [](const auto &child) { return child->state() == QProcess::NotRunning; });
    };
    while (!anyEnded())
        probe(customers, companyId, expected, result.probes);
    for (auto &child : children) {
        if (child->state() != QProcess::NotRunning && !child->waitForFinished(kReadDeadlineMs))
            bench::fail(kBench, QStringLiteral("a reader did not end within %1 s").arg(kReadDeadlineMs / 1000));
        if (child->exitStatus() == QProcess::NormalExit && child->exitCode() == kRefused) {
            ++result.refused;
            if (result.firstRefusal.isEmpty())
                result.firstRefusal = said(*child);
            continue;
        }
        if (child->exitStatus() != QProcess::NormalExit || child->exitCode() != 0)
            bench::fail(kBench, QStringLiteral("a reader failed: %1").arg(said(*child)));
        bool ok = false;
        const double ms = QString::fromUtf8(child->readAllStandardOutput()).trimmed().toDouble(&ok);
        bench::check(ok, kBench, QStringLiteral("a reader printed no time"));
        result.readMs.push_back(ms);
    }
    return result;
}

void printLoaded(int lanes, int clients, const Loaded &run)
{
    const QString what = QStringLiteral("%1 readers, %2 lane%3:").arg(clients).arg(lanes).arg(lanes > 1 ? "s" : "");
    printProbes(qPrintable(what), run.probes);
    std::printf("  %-34s %zu/%d read all, median %.1f s, longest %.1f s%s%s\n", "  their reads:", run.readMs.size(),
                clients, percentile(run.readMs, 0.5) / 1000, percentile(run.readMs, 1.0) / 1000,
                run.refused ? "; first refusal: " : "", qPrintable(run.firstRefusal));
}

} // namespace

int benchMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--reader") {
        bench::check(argc == 6, kBench, QStringLiteral("a reader takes lanes, rows, company and e-mail"));
        return reader(std::atoi(argv[2]), std::atoi(argv[3]), QString::fromUtf8(argv[4]), QString::fromUtf8(argv[5]));
    }
    const int clients = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
    const int rows = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
    constexpr int kQuietRows = 200;
    constexpr int kUnloadedProbes = 40;

    TestBackend backend;
    awaitTask(BackendClient::initialize(backend.url(), backend.anonKey(), AuthOptions{}));
    // The readers sign in as the owner and the administrator of two busy companies in turn.
    QList<Member> readers;
    for (int company = 0; company < 2; ++company) {
        const TestCompany busy = backend.createCompany();
        bench::seedListRows(backend, busy.id, rows);
        const TestMember *const members[] = {&busy.owner, &busy.admin};
        for (int i = company; i < clients; i += 2) {
            const TestMember &member = *members[(i / 2) % 2];
            readers.append({busy.id, member.user.email, member.user.password, member.deviceCredential});
        }
    }
    const TestCompany quiet = backend.createCompany();
    bench::seedListRows(backend, quiet.id, kQuietRows);
    backend.signIn(BackendClient::instance(), quiet.owner.user.email, quiet.owner.user.password);
    CustomerService customers(BackendClient::instance());

    unloaded(customers, quiet.id, kQuietRows, 5); // warm-up
    std::printf("%d readers of %d interventions in two companies; another company's read of %d customers\n", clients,
                rows, kQuietRows);
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d\n", round);
        printProbes("no load:", unloaded(customers, quiet.id, kQuietRows, kUnloadedProbes));
        for (const int lanes : {4, 1})
            printLoaded(lanes, clients, loaded(customers, quiet.id, kQuietRows, readers, lanes, rows));
        std::fflush(stdout);
    }
    return 0;
}

} // namespace list_fairness_bench
