// A search keystroke on the documents page over 5,000 documents: the time from the key to the
// list and the toolbar redrawn, median and worst of a typed query. A run fails unless the page read
// every document and every key reached its search field. Each measurement runs in a
// fresh process on a company that process makes and fills; with a second bench binary (the same
// source built from another revision) the two run in turn, A B A B, and the report pairs them.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env.
//   documents_page_bench [pairs] [other documents_page_bench]
#include "bench_child.h"
#include "bench_typing.h"
#include "paired_timing.h"
#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "pages/documents/documents_page.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/section/unified_section_actions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace documents_page_bench {

namespace {

constexpr int kDocuments = 5000;
const QString kQuery = QStringLiteral("contratto manutenzione 12");

// One measurement in this process. Prints "keys <median ms> <max ms>"; fails unless the page read
// every document and its list shows what the query finds.
int measure()
{
    // A company of its own: the test administration approves this process's devices only for
    // companies it made itself.
    TestBackend backend;
    const TestCompany company = backend.createCompany();
    backend.sql(QStringLiteral(
                    "insert into public.documents (company_id, document_area, title, category, description, file_name,"
                    " storage_path, mime_type, file_size, source_type, created_at)"
                    " select $1::uuid, 'customer',"
                    " (array['Contratto manutenzione ', 'Preventivo impianto ', 'Fattura ', 'Certificazione '])[1 + i % 4] || i,"
                    " (array['contratto', 'preventivo', 'fattura', 'certificazione'])[1 + i % 4],"
                    " 'Documento di prova numero ' || i, 'documento_' || i || '.pdf', $1 || '/bench/' || i,"
                    " 'application/pdf', 1000 + i, 'upload', now() - (i || ' seconds')::interval"
                    " from generate_series(1, $2::int) as i"),
                {company.id, QString::number(kDocuments)});
    awaitTask(BackendClient::initialize(backend.url(), backend.anonKey(), AuthOptions{}));
    backend.signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new Navigator;
    layout->addWidget(navigator);
    new MessageHost(&window);
    window.resize(1100, 800);
    window.show();
    QCoreApplication::processEvents();

    SectionRequest request;
    request.unassignedOnly = true;
    request.titleSuffix = QStringLiteral("Senza cliente");
    auto *page = qobject_cast<DocumentsPage *>(SectionRegistry::instance().create(
        QStringLiteral("documents"), Company(company.id, QStringLiteral("Bench"), QStringLiteral("owner")), request));
    bench::check(page != nullptr, "documents_page_bench", QStringLiteral("no documents page"));
    navigator->setFirstPage(page);
    bench::waitFor("documents_page_bench", QStringLiteral("list of documents"), [&] {
        return page->error()
            || (!page->isLoading() && page->documents().size() >= kDocuments && page->list()
                && !page->list()->visibleCards().isEmpty());
    });
    bench::check(!page->error(), "documents_page_bench", QStringLiteral("the page failed: %1").arg(page->error().value_or(QString())));
    QCoreApplication::processEvents(); // the first paint and the toolbar
    bench::check(page->documents().size() == kDocuments, "documents_page_bench",
                 QStringLiteral("read %1 documents, not %2").arg(page->documents().size()).arg(kDocuments));

    // The page's own search, from its own toolbar (the window holds others).
    QTest::mouseClick(page->toolbar()->searchButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    // Each key's time takes in the list and the deferred toolbar.
    const std::vector<double> keys = bench::typeTimed("documents_page_bench", page->searchField(), kQuery);
    // The query finds the maintenance contracts whose number starts with 12: the list shows them.
    bench::check(!page->list()->visibleCards().isEmpty(), "documents_page_bench", QStringLiteral("the query found nothing"));
    std::printf("keys %.3f %.3f\n", bench::median(keys), *std::max_element(keys.begin(), keys.end()));
    return 0;
}

// Runs one measurement of `binary`: the key median and maximum. The first run that fails ends the bench.
std::pair<double, double> run(const QString &binary)
{
    const QStringList fields =
        bench::runChild("documents_page_bench", binary, binary, {QStringLiteral("measure")}).simplified().split(u' ');
    bench::check(fields.value(0) == QLatin1String("keys") && fields.size() == 3, "documents_page_bench",
                 QStringLiteral("the run of %1 printed \"%2\"").arg(binary, fields.join(u' ')));
    return {fields.value(1).toDouble(), fields.value(2).toDouble()};
}

} // namespace

int benchMain(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 2 && args[1] == QLatin1String("measure"))
        return measure();

    const int pairs = args.size() > 1 ? std::max(1, args[1].toInt()) : 5;
    const QString self = QCoreApplication::applicationFilePath();
    const QString other = args.size() > 2 ? args[2] : self;

    // A (this binary) and B (the other, or this one again) in turn, after a warm-up pair.
    std::vector<double> worstA, worstB;
    const auto measureWith = [&](const QString &binary, std::vector<double> &worst) {
        const auto [median, max] = run(binary);
        worst.push_back(max);
        return median;
    };
    const bench::Paired medians = bench::alternate(
        1, pairs, [&] { return measureWith(self, worstA); }, [&] { return measureWith(other, worstB); });
    std::printf("%d documents, query \"%s\" typed key by key; per run the median key, %d pairs\n", kDocuments,
                qPrintable(kQuery), pairs);
    bench::print(medians, "A " + self.toStdString(), "B " + other.toStdString());
    std::printf("  worst key: A max %.2f ms, B max %.2f ms\n", *std::max_element(worstA.begin(), worstA.end()),
                *std::max_element(worstB.begin(), worstB.end()));
    return 0;
}

} // namespace documents_page_bench
