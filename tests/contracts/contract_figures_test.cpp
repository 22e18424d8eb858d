/*
 * Checks how rental rows turn into yearly and monthly revenue figures, and how contract rows turn
 * into the texts shown in a list, on a card and in a printed table. Input is written as JSON text,
 * parsed into objects and passed to functions that need no page instance, so the results can be
 * compared directly. Qt Test pairs a slot with the one of the same name ending in _data and runs
 * it once for each row added there. The class has no fields, so no test depends on another having
 * run first.
 */
#include "support/parse_json.h"

#include "models/contracts/assistance_contract_summary.h"
#include "models/contracts/rental_revenue_summary.h"
#include "models/customers/customer.h"
#include "pages/contracts/rental_contracts_page.h"
#include "runner/test_entry.h"
#include "widgets/contracts/assistance_contract_summary_card.h"
#include "widgets/text/text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Parses a JSON array into the row type the functions under test take. An element that is not an
// object becomes an empty object, and text that does not parse gives an empty list rather than an
// error, so a typo in a literal shows up as wrong counts.
QList<QJsonObject> rowsOf(const QByteArray &json)
{
    QList<QJsonObject> rows;
    for (const QJsonValue &value : QJsonDocument::fromJson(json).array())
        rows.append(value.toObject());
    return rows;
}

} // namespace

// The revenue and assistance figures, and the texts the rental list and its print make of a row.
class ContractFiguresTest final : public QObject
{
    Q_OBJECT

private slots:
    // Each fee is an amount per billing period. The expected cents are that fee times the periods
    // in a year, summed over the active rows. One fee of 100 per row keeps the multiplier readable
    // in the result.
    void revenue_data()
    {
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("missing");
        QTest::addColumn<qint64>("cents");
        // A row without a period is billed monthly: 100 × 12 = 1200.00, which is 120000 cents.
        QTest::newRow("no status counts as active") << QByteArray(R"([{"fee": 100}])") << 1 << 0 << qint64(120000);
        // Only the exact lowercase status counts, so "Active" is left out along with the other two
        // and nothing remains to sum.
        QTest::newRow("status is case-sensitive; drafts left out")
            << QByteArray(R"([{"status": "Active", "fee": 100}, {"status": "draft", "fee": 100},
                              {"status": "inactive", "fee": 100}])")
            << 0 << 0 << qint64(0);
        // Unlike the status, the period is trimmed and matched without regard to case. The comma
        // is read as a decimal separator: 80.50 × 4 quarters = 322.00, or 32200 cents.
        QTest::newRow("comma fee, blanks around the period")
            << QByteArray(R"([{"status": "active", "fee": "80,50", "billing_period": " Trimestrale "}])") << 1 << 0
            << qint64(32200);
        QTest::newRow("annuale") << QByteArray(R"([{"fee": 100, "billing_period": "annuale"}])") << 1 << 0
                                 << qint64(10000);
        QTest::newRow("yearly") << QByteArray(R"([{"fee": 100, "billing_period": "Yearly"}])") << 1 << 0
                                << qint64(10000);
        QTest::newRow("semestrale") << QByteArray(R"([{"fee": 100, "billing_period": "semestrale"}])") << 1 << 0
                                    << qint64(20000);
        // A year counts as 52 weeks here: 100 × 52 = 5200.00.
        QTest::newRow("settimanale") << QByteArray(R"([{"fee": 100, "billing_period": "settimanale"}])") << 1 << 0
                                     << qint64(520000);
        // Every two months means six bills a year, not two a month: 100 × 6 = 600.00.
        QTest::newRow("bimestrale") << QByteArray(R"([{"fee": 100, "billing_period": "bimestrale"}])") << 1 << 0
                                    << qint64(60000);
        QTest::newRow("quadrimestrale") << QByteArray(R"([{"fee": 100, "billing_period": "quadrimestrale"}])") << 1
                                        << 0 << qint64(30000);
        // Null and empty periods fall back to monthly just like an absent one, so the three rows
        // give 3 × 1200.00.
        QTest::newRow("mensile, empty and missing periods")
            << QByteArray(R"([{"fee": 100, "billing_period": "mensile"}, {"fee": 100, "billing_period": ""},
                              {"fee": 100, "billing_period": null}])")
            << 3 << 0 << qint64(360000);
        // All four rows are active, but only three lack a fee: text that is no number, null and an
        // absent key. A fee of 0 is a real value, so it must not be counted as missing.
        QTest::newRow("unreadable and missing fees") << QByteArray(R"([{"fee": "abc"}, {"fee": null}, {}, {"fee": 0}])")
                                                     << 4 << 3 << qint64(0);
        // 0.125 is 12.5 cents and has an exact binary form, so this is a true tie. Rounding half
        // to even would give 12.
        QTest::newRow("cents rounded half away from zero") << QByteArray(R"([{"fee": "0.125", "billing_period": "annuale"}])")
                                                           << 1 << 0 << qint64(13);
    }

    void revenue()
    {
        // The names and types fetched must match the columns added in revenue_data, as Qt looks
        // them up by string at run time.
        QFETCH(QByteArray, rows);
        QFETCH(int, active);
        QFETCH(int, missing);
        QFETCH(qint64, cents);
        // Kept in a variable so that it can be compared with a fresh parse after the summary has
        // been built.
        const QList<QJsonObject> input = rowsOf(rows);
        const RentalRevenueSummary summary = RentalRevenueSummary::fromRows(input);
        QCOMPARE(summary.activeCount(), active);
        QCOMPARE(summary.missingFeeCount(), missing);
        QCOMPARE(summary.annualCents(), cents);
        QVERIFY(input == rowsOf(rows)); // read, not changed
    }

    // The monthly value keeps its full precision and is cut to cents only when shown. A yearly fee
    // of 1 gives 0.08333 a month; rounding it early to 0.08 would fail the second comparison.
    void monthlyValueIsNotRoundedToCents()
    {
        QCOMPARE(RentalRevenueSummary::fromRows(rowsOf(R"([{"fee": 1200, "billing_period": "annuale"}])")).monthlyValue(),
                 100.0);
        QCOMPARE(RentalRevenueSummary::fromRows(rowsOf(R"([{"fee": 1, "billing_period": "annuale"}])")).monthlyValue(),
                 1.0 / 12.0);
        // The amount is followed by a non-breaking space and the euro sign, which keeps the two
        // together when a line wraps.
        QCOMPARE(RentalContractsPage::money(1.0 / 12.0), QStringLiteral("0,08\u00a0€"));
        QCOMPARE(RentalContractsPage::money(1234.5), QStringLiteral("1.234,50\u00a0€"));
    }

    void assistanceSummaryAndCard()
    {
        // The figures as the backend's statistics count them.
        const AssistanceContractSummary summary = AssistanceContractSummary::fromFigures(4, 1, 120063);
        // 120063 cents are split into 1200 and 63. The euro sign comes first here, whereas
        // RentalContractsPage::money puts it last.
        QCOMPARE(summary.totalLabel(), QStringLiteral("€ 1.200,63"));

        const QString note = QStringLiteral("Contratti attuali dei clienti attivi, indipendenti dai filtri periodo e "
                                            "tecnico. Valore contrattuale annuo, non incassi. Canoni non inseriti esclusi.");
        AssistanceContractSummaryCard card(summary, note);
        QCOMPARE(card.totalText()->text(), QStringLiteral("€ 1.200,63"));
        QCOMPARE(card.countText()->text(), QStringLiteral("4 contratti · 1 senza canone inserito"));
        QCOMPARE(card.noteText()->text(), note);
        // With nothing to count, both parts of the text and a zero total still appear instead of
        // an empty card.
        const AssistanceContractSummary none = AssistanceContractSummary::fromFigures(0, 0, 0);
        QCOMPARE(AssistanceContractSummaryCard(none, note).countText()->text(),
                 QStringLiteral("0 contratti · 0 senza canone inserito"));
        QCOMPARE(none.totalLabel(), QStringLiteral("€ 0,00"));
    }

    // "Cliente" is the fallback whenever no usable name is left, whether the customer is null or
    // its name fields are null or blank.
    void customerName_data()
    {
        QTest::addColumn<QByteArray>("customer");
        QTest::addColumn<QString>("name");
        QTest::newRow("company") << QByteArray(R"({"customer_type": "company", "company_name": "Rossi Srl"})")
                                 << QStringLiteral("Rossi Srl");
        QTest::newRow("company without a name") << QByteArray(R"({"customer_type": "company", "company_name": null})")
                                                << QStringLiteral("Cliente");
        QTest::newRow("private") << QByteArray(R"({"customer_type": "private", "first_name": "Anna", "last_name": "Verdi"})")
                                 << QStringLiteral("Anna Verdi");
        // A blank part is dropped together with the space that would join it, so the result has no
        // leading blank.
        QTest::newRow("private, one blank name")
            << QByteArray(R"({"customer_type": "private", "first_name": "  ", "last_name": "Verdi"})")
            << QStringLiteral("Verdi");
        QTest::newRow("private with blank names")
            << QByteArray(R"({"customer_type": "private", "first_name": " ", "last_name": null})")
            << QStringLiteral("Cliente");
        QTest::newRow("no customer") << QByteArray("null") << QStringLiteral("Cliente");
    }

    void customerName()
    {
        QFETCH(QByteArray, customer);
        QFETCH(QString, name);
        // The text null is not an object, so it cannot go through parseObject and is turned into a
        // JSON null by hand.
        const QJsonValue value = customer == "null" ? QJsonValue(QJsonValue::Null) : QJsonValue(parseObject(customer));
        QCOMPARE(RentalContractsPage::customerName(value), name);
    }

    // The expected ids are listed in input order, since the filter must keep the order of the rows
    // as well as choose them.
    void search_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found");
        // A search made only of blanks counts as no filter, not as a text to look for.
        QTest::newRow("empty finds all") << QStringLiteral("  ") << QStringList{"a", "b", "c"};
        QTest::newRow("a year") << QStringLiteral("2024") << QStringList{"a", "c"};
        // The match ignores case and reaches into the nested customer object.
        QTest::newRow("the customer's company name") << QStringLiteral("ROSSI") << QStringList{"a"};
        QTest::newRow("the number") << QStringLiteral("17") << QStringList{"b"};
        // Part of a word is enough. Row b has a null period and must simply not match.
        QTest::newRow("the period") << QStringLiteral("trimestr") << QStringList{"c"};
        QTest::newRow("nothing") << QStringLiteral("zzz") << QStringList{};
    }

    void search()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, found);
        const QList<QJsonObject> rows = rowsOf(R"([
            {"id": "a", "contract_number": 1, "contract_year": 2024, "title": "Allarme",
             "customers": {"customer_type": "company", "company_name": "Rossi Impianti"}},
            {"id": "b", "contract_number": 17, "contract_year": 2023, "title": "Telecamere", "billing_period": null,
             "customers": {"customer_type": "private", "first_name": "Anna", "last_name": "Verdi"}},
            {"id": "c", "contract_number": 3, "contract_year": 2024, "title": "Rete", "billing_period": "Trimestrale",
             "customers": null}])");
        QStringList ids;
        for (const QJsonObject &row : RentalContractsPage::filteredRows(rows, search))
            ids.append(row.value("id").toString());
        QCOMPARE(ids, found);
    }

    // The columns hold the result for a second argument of 1, 2 and 3. With 1 there are no lines,
    // with 2 everything is joined on one line, and with 3 the number and title stand apart from
    // the fee and dates.
    void detailLines_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QStringList>("one");
        QTest::addColumn<QStringList>("two");
        QTest::addColumn<QStringList>("three");
        const QByteArray full = R"({"contract_number": 7, "title": "Antifurto", "fee": 80.5,
            "billing_period": "trimestrale", "subscription_date": "2021-03-15", "first_billing_date": "2021-04-01"})";
        QTest::newRow("everything")
            << full << QStringList{}
            << QStringList{"7 • Antifurto • € 80.5 trimestrale • Sott. 15/03/2021 • 1ª fatt. 01/04/2021"}
            << QStringList{"7 • Antifurto", "€ 80.5 trimestrale • Sott. 15/03/2021 • 1ª fatt. 01/04/2021"};
        // A blank title vanishes along with its bullet. The missing period is left out here,
        // although printTable writes "mensile" for it.
        QTest::newRow("fee without a period, one date")
            << QByteArray(R"({"contract_number": 2, "title": " ", "fee": 100, "billing_period": null,
                             "first_billing_date": "2022-01-31"})")
            << QStringList{} << QStringList{"2 • € 100 • 1ª fatt. 31/01/2022"}
            << QStringList{"2", "€ 100 • 1ª fatt. 31/01/2022"};
        // A fee with no exact binary form reads as stored, not with seventeen digits.
        QTest::newRow("fee as stored")
            << QByteArray(R"({"fee": 45.9, "billing_period": "mensile"})") << QStringList{}
            << QStringList{"€ 45.9 mensile"} << QStringList{"€ 45.9 mensile"};
        // Without a fee or dates there is nothing for a second line, so no empty line is added and
        // both layouts agree.
        QTest::newRow("only a title") << QByteArray(R"({"title": "Rete", "fee": null})") << QStringList{}
                                      << QStringList{"Rete"} << QStringList{"Rete"};
        // "Noleggio" stands in when no part is left, but an argument of 1 still gives no lines at
        // all.
        QTest::newRow("nothing") << QByteArray(R"({"title": "", "contract_number": null})") << QStringList{}
                                 << QStringList{"Noleggio"} << QStringList{"Noleggio"};
    }

    void detailLines()
    {
        QFETCH(QByteArray, row);
        QFETCH(QStringList, one);
        QFETCH(QStringList, two);
        QFETCH(QStringList, three);
        QCOMPARE(RentalContractsPage::detailLines(parseObject(row), 1), one);
        QCOMPARE(RentalContractsPage::detailLines(parseObject(row), 2), two);
        QCOMPARE(RentalContractsPage::detailLines(parseObject(row), 3), three);
    }

    // The rows cover the gaps a printed table must fill: absent customer, year, fee and status, an
    // unreadable date, and statuses with and without a label of their own.
    void printTable()
    {
        const SectionPrintTable table = RentalContractsPage::printTable(rowsOf(R"([
            {"contract_number": 4, "contract_year": 2024, "title": "Allarme", "fee": 80.5, "billing_period": null,
             "subscription_date": "2024-02-29", "customers": {"customer_type": "company", "company_name": "Rossi"}},
            {"contract_number": 5, "contract_year": null, "title": "Rete", "fee": null, "status": "inactive",
             "subscription_date": "non una data"},
            {"contract_number": 6, "contract_year": 2020, "title": "Vecchio", "fee": 10, "billing_period": "annuale",
             "status": "cancelled"},
            {"contract_number": 7, "contract_year": 2021, "title": "Chiuso", "status": "closed"},
            {"contract_number": 8, "contract_year": 2021, "title": "Sospeso", "status": "suspended"}])"));
        QCOMPARE(table.columns(), (QStringList{"Contratto", "Cliente", "Canone / periodicità", "Sottoscrizione", "Stato"}));
        // One width for each of the five columns, in the same order, so a change to the columns
        // needs a matching change here.
        QCOMPARE(table.widths().value(), (QList<double>{2.4, 2.8, 2.0, 1.4, 1.2}));
        QCOMPARE(table.subtitle().value(), QStringLiteral("Elenco dei noleggi con i filtri applicati."));
        QVERIFY(!table.title());
        // A failed QCOMPARE leaves the test function, so the at() calls below are not reached with
        // too few rows.
        QCOMPARE(table.rows().size(), 5);
        // The printed defaults agree with the revenue rules: a null period reads as monthly and a
        // missing status as active.
        QCOMPARE(table.rows().at(0),
                 (QStringList{"4 2024 Allarme", "Rossi", "80.5 EUR / mensile", "29/02/2024", "Attivo"}));
        // A null year leaves no double space in the first cell, and a date that cannot be parsed
        // gives an empty cell instead of the raw text.
        QCOMPARE(table.rows().at(1), (QStringList{"5 Rete", "Cliente", "Canone non inserito", "", "inactive"}));
        QCOMPARE(table.rows().at(2).at(2), QStringLiteral("10 EUR / annuale"));
        QCOMPARE(table.rows().at(2).at(4), QStringLiteral("Annullato"));
        QCOMPARE(table.rows().at(3).at(4), QStringLiteral("Chiuso"));
        // A status without a label is printed as stored, as "inactive" is above, so an unknown
        // value stays visible.
        QCOMPARE(table.rows().at(4).at(4), QStringLiteral("suspended"));
    }
};

// The .moc include below has to come after the class, because the code generated for Q_OBJECT
// needs its full definition.
MORVANE_TEST_MAIN(ContractFiguresTest)
#include "contract_figures_test.moc"
