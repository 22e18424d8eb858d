// The customer search field over 20,000 customers: one keystroke until the suggestions are
// shown, against its floor, a plain substring scan over the same lower-cased texts built
// once (stopping at 30 matches too), in the same run, in turn. For scale it also times the
// same keystroke's work done from scratch (sort and texts rebuilt on each keystroke).
// Every sample must show, or find, the customers its query matches.
// Run by hand: bin/customer_search_field_bench (offscreen platform).
#include "bench_checks.h"
#include "paired_timing.h"
#include "widgets/customers/customer_search_field.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

namespace customer_search_field_bench {

namespace {

QList<Customer> customers(int count)
{
    QList<Customer> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        Customer::Fields fields;
        fields.id = QStringLiteral("id%1").arg(i);
        fields.companyId = QStringLiteral("c");
        const bool company = i % 4 == 0;
        fields.customerType = company ? QStringLiteral("company") : QStringLiteral("private");
        if (company)
            fields.companyName = QStringLiteral("Impianti %1 Srl").arg((i * 7919) % count, 5, 10, QChar(u'0'));
        fields.firstName = QStringLiteral("Nome%1").arg(i % 997);
        fields.lastName = QStringLiteral("Cognome%1").arg((i * 31) % count, 5, 10, QChar(u'0'));
        fields.email = QStringLiteral("cliente%1@example.it").arg(i);
        fields.mobile = QStringLiteral("333 %1").arg(1000000 + i);
        fields.address = QStringLiteral("Via Roma %1").arg(i % 200);
        fields.city = i % 3 ? QStringLiteral("Milano") : QStringLiteral("Pavia");
        fields.postalCode = QStringLiteral("20%1").arg(i % 1000, 3, 10, QChar(u'0'));
        list.append(Customer(fields));
    }
    return list;
}

QList<Customer> scan(const QList<Customer> &sorted, const QStringList &texts, const QString &query)
{
    QList<Customer> out;
    for (qsizetype i = 0; i < texts.size() && out.size() < CustomerSearchField::kMaxSuggestions; ++i) {
        if (texts.at(i).contains(query))
            out.append(sorted.at(i));
    }
    return out;
}

} // namespace

int benchMain(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QList<Customer> list = customers(20000);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    CustomerSearchField::Inputs inputs;
    inputs.customers = list;
    inputs.label = QStringLiteral("Cliente *");
    auto *field = new CustomerSearchField(inputs, &window);
    layout->addWidget(field);
    window.resize(760, 520);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    field->lineEdit()->setFocus();

    // The floor's texts, built once, in the same order the field offers.
    QList<Customer> sorted = list;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Customer &a, const Customer &b) {
        return a.displayName().toLower() < b.displayName().toLower();
    });
    QStringList texts;
    for (const Customer &customer : sorted)
        texts.append(CustomerSearchField::searchText(customer));

    // Keystrokes whose query matches few customers, so both scan every text; each finds some
    // (11676 is customer 4's company number), and every sample must show or find exactly those.
    const QStringList queries{QStringLiteral("cognome00123"), QStringLiteral("cliente1999"), QStringLiteral("333 1019"),
                              QStringLiteral("impianti 11676")};
    QList<qsizetype> matches;
    for (const QString &query : queries) {
        matches.append(scan(sorted, texts, query).size());
        bench::check(matches.last() > 0, "customer_search_field_bench", QStringLiteral("\"%1\" finds nothing").arg(query));
    }
    const auto checkFound = [&](int query, qsizetype found, const char *who) {
        bench::check(found == matches.at(query), "customer_search_field_bench",
                     QStringLiteral("%1 gave %2 customers for \"%3\", not %4")
                         .arg(QString::fromLatin1(who))
                         .arg(found)
                         .arg(queries.at(query))
                         .arg(matches.at(query)));
    };
    int next = 0;
    int shown = 0;
    auto keystroke = [&] {
        const int query = next++ % queries.size();
        field->lineEdit()->setText(queries.at(query).chopped(1));
        const double ms = bench::timeMs([&] { QTest::keyClick(field->lineEdit(), queries.at(query).back().toLatin1()); });
        checkFound(query, field->suggestions().size(), "the field");
        shown += field->suggestions().size();
        return ms;
    };
    int found = 0;
    // The floor: the same scan over the prepared texts, the queries in turn from the first.
    const auto makeFloor = [&] {
        return [&, next = 0]() mutable {
            const int query = next++ % queries.size();
            qsizetype scanned = 0;
            const double ms = bench::timeMs([&] { scanned = scan(sorted, texts, queries.at(query)).size(); });
            checkFound(query, scanned, "the scan");
            found += scanned;
            return ms;
        };
    };
    auto floor = makeFloor();
    std::printf("CustomerSearchField over %lld customers: keystroke to suggestions shown (A) vs substring scan (B)\n",
                static_cast<long long>(list.size()));
    bench::print(bench::alternate(5, 40, keystroke, floor), "field keystroke", "substring scan");

    // The same keystroke with the sort and texts rebuilt each time, as a from-scratch field would.
    int fromScratchNext = 0;
    auto fromScratch = [&] {
        const int queryIndex = fromScratchNext++ % queries.size();
        const QString query = queries.at(queryIndex);
        qsizetype scanned = 0;
        const double ms = bench::timeMs([&] {
            QList<Customer> again = list;
            std::stable_sort(again.begin(), again.end(), [](const Customer &a, const Customer &b) {
                return a.displayName().toLower() < b.displayName().toLower();
            });
            QStringList againTexts;
            againTexts.reserve(again.size());
            for (const Customer &customer : again)
                againTexts.append(CustomerSearchField::searchText(customer));
            scanned = scan(again, againTexts, query).size();
        });
        checkFound(queryIndex, scanned, "the rebuilt scan");
        found += scanned;
        return ms;
    };
    auto floor2 = makeFloor();
    std::printf("rebuilt on every keystroke (A) vs substring scan (B)\n");
    bench::print(bench::alternate(2, 10, fromScratch, floor2), "rebuild + scan", "substring scan");
    std::printf("(%d suggestions shown, %d found)\n", shown, found);
    return 0;
}

} // namespace customer_search_field_bench
