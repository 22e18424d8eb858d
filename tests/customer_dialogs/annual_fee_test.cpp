/*
 * Feeds typed text to parseAnnualFee and numbers to validateAnnualFee and annualFeeText, then
 * compares the results with fixed values. Qt Test runs parse() and text() once for each row added
 * by the slot of the same name ending in _data. The rows keep two refusals apart: text that does
 * not have the form of a fee, and a well-formed amount outside the bounds.
 */
#include "models/contracts/assistance_contract_summary.h"
#include "runner/test_entry.h"
#include "utils/app_exception.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <optional>

// Fees as typed and as shown: the Italian thousands form, two decimals at most, the bounds.
class AnnualFeeTest final : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("fee"); // invalid: none; a string: the error message
        const QVariant none;
        const QString invalid = QStringLiteral("Inserisci un canone valido, ad esempio 1.200,50.");
        const QString outOfRange = QStringLiteral("Il canone deve essere positivo o zero, con massimo due decimali.");
        QTest::newRow("empty") << QString() << none;
        QTest::newRow("blanks") << QStringLiteral("   ") << none;
        QTest::newRow("whole") << QStringLiteral(" 1200 ") << QVariant(1200.0);
        QTest::newRow("comma") << QStringLiteral("1200,5") << QVariant(1200.5);
        // What follows the dot decides its meaning: two digits make it a decimal point, exactly
        // three make it a thousands separator. So "1.20" is 1.2 but "1.200" is 1200.
        QTest::newRow("dot") << QStringLiteral("1200.50") << QVariant(1200.5);
        QTest::newRow("thousands") << QStringLiteral("1.200,50") << QVariant(1200.5);
        QTest::newRow("millions") << QStringLiteral("1.234.567") << QVariant(1234567.0);
        QTest::newRow("one thousands group") << QStringLiteral("1.200") << QVariant(1200.0);
        QTest::newRow("dot with two decimals") << QStringLiteral("1.20") << QVariant(1.2);
        QTest::newRow("zero") << QStringLiteral("0") << QVariant(0.0);
        QTest::newRow("largest") << QStringLiteral("9999999999,99") << QVariant(9999999999.99);
        QTest::newRow("three decimals after a comma") << QStringLiteral("12,345") << QVariant(invalid);
        QTest::newRow("three decimals") << QStringLiteral("1.200,555") << QVariant(invalid);
        QTest::newRow("group of two") << QStringLiteral("1.20,50") << QVariant(invalid);
        QTest::newRow("negative") << QStringLiteral("-5") << QVariant(invalid);
        // A comma only starts decimals, so this is three decimals and is refused, not read as
        // 1200.
        QTest::newRow("comma before three digits") << QStringLiteral("1,200") << QVariant(invalid);
        QTest::newRow("blank inside") << QStringLiteral("1 200") << QVariant(invalid);
        QTest::newRow("four decimals") << QStringLiteral("1.2345") << QVariant(invalid);
        QTest::newRow("letters") << QStringLiteral("dodici") << QVariant(invalid);
        QTest::newRow("euro sign") << QStringLiteral("€ 12") << QVariant(invalid);
        // Digits outside 0-9 are refused, although Unicode classes them as digits.
        QTest::newRow("other digits") << QStringLiteral("١٢") << QVariant(invalid);
        // One cent above the largest accepted fee; the text is well formed, so the message is the
        // one about bounds.
        QTest::newRow("too large") << QStringLiteral("10000000000") << QVariant(outOfRange);
    }

    void parse()
    {
        QFETCH(QString, typed);
        QFETCH(QVariant, fee);
        // The expected value's type picks the branch; an invalid QVariant is not a string, so the
        // "none" rows go on to the comparison below.
        if (fee.typeId() == QMetaType::QString) {
            try {
                parseAnnualFee(typed);
                QFAIL("accepted");
            } catch (const FormatException &error) {
                QCOMPARE(error.message(), fee.toString());
            }
            return;
        }
        const std::optional<double> parsed = parseAnnualFee(typed);
        QCOMPARE(parsed.has_value(), fee.isValid());
        if (parsed)
            QCOMPARE(*parsed, fee.toDouble());
    }

    void validate()
    {
        QVERIFY(!validateAnnualFee(std::nullopt));
        QCOMPARE(*validateAnnualFee(0.1 + 0.2), 0.1 + 0.2); // whole cents within the tolerance, kept as given
        QCOMPARE(*validateAnnualFee(10.05), 10.05);
        // NaN compares false with any bound, so tests for "below zero" and "above the maximum"
        // would not stop it by themselves.
        for (double bad : {-0.01, 1.005, 10.005, 9999999999.991, std::nan(""), std::numeric_limits<double>::infinity()})
            QVERIFY_THROWS_EXCEPTION(FormatException, validateAnnualFee(bad));
    }

    void text_data()
    {
        QTest::addColumn<QVariant>("fee");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QVariant() << QStringLiteral("Canone non inserito");
        QTest::newRow("zero") << QVariant(0.0) << QStringLiteral("€ 0,00");
        QTest::newRow("hundreds") << QVariant(999.9) << QStringLiteral("€ 999,90");
        QTest::newRow("thousands") << QVariant(1200.5) << QStringLiteral("€ 1.200,50");
        QTest::newRow("millions") << QVariant(1234567.0) << QStringLiteral("€ 1.234.567,00");
        // Formatting applies no bounds: validateAnnualFee refuses a negative fee, yet it still
        // gets a text.
        QTest::newRow("negative") << QVariant(-1234.0) << QStringLiteral("€ -1.234,00");
        QTest::newRow("rounded to the cent") << QVariant(10.126) << QStringLiteral("€ 10,13");
        // Rounding has to come before grouping: 999.999 becomes 1000.00, which then needs a
        // separator that 999 did not.
        QTest::newRow("rounded up to a new group") << QVariant(999.999) << QStringLiteral("€ 1.000,00");
        QTest::newRow("millions with a third decimal") << QVariant(1234567.891) << QStringLiteral("€ 1.234.567,89");
    }

    void text()
    {
        QFETCH(QVariant, fee);
        QFETCH(QString, text);
        QCOMPARE(annualFeeText(fee.isValid() ? std::optional<double>(fee.toDouble()) : std::nullopt), text);
    }
};

MORVANE_TEST_GUILESS_MAIN(AnnualFeeTest)
#include "annual_fee_test.moc"
