/*
 * Feeds JSON rows to Customer::fromMap and checks the record that comes out. The display name is
 * tested through a table of company and person rows, the optional contract columns through a
 * second table, and malformed rows through a third one that expects a FormatException. Together
 * the tables draw the line between values that quietly read as absent and values that make the
 * whole row fail.
 */
#include "models/customers/customer.h"
#include "runner/test_entry.h"
#include "support/parse_json.h"
#include "utils/app_exception.h"

#include <QTest>

class CustomerRecordTest : public QObject
{
    Q_OBJECT

private slots:
    void displayName_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("expected");
        // The object is left open here: each row appends its remaining members and the closing
        // brace.
        const QByteArray head = R"({"id":"1","company_id":"c",)";
        QTest::newRow("company name trimmed") << head + R"("customer_type":"company","company_name":"  Rossi Srl  "})" << "Rossi Srl";
        QTest::newRow("company name blank") << head + R"("customer_type":"company","company_name":"   "})" << "Azienda senza nome";
        QTest::newRow("company name null") << head + R"("customer_type":"company","company_name":null})" << "Azienda senza nome";
        // A blank first name is dropped together with the separator, so the result does not start
        // with a space.
        QTest::newRow("last name alone, no leading blank") << head + R"("customer_type":"private","first_name":"  ","last_name":"Bianchi"})" << "Bianchi";
        // The trailing blank of "Anna " is kept and the join adds one more, which gives two spaces
        // before "Verdi".
        QTest::newRow("names joined as stored") << head + R"("customer_type":"private","first_name":"Anna ","last_name":"Verdi"})" << "Anna  Verdi";
        QTest::newRow("private with company name only") << head + R"("customer_type":"private","company_name":"Rossi Srl"})" << "Cliente senza nome";
        QTest::newRow("unknown type named as a person") << head + R"("customer_type":"ente","first_name":"Luca","company_name":"X"})" << "Luca";
        // Only the exact text "company" selects the company name. "Company" falls into the person
        // branch, where company_name is ignored and the last name is used.
        QTest::newRow("type is case-sensitive") << head + R"("customer_type":"Company","company_name":"X","last_name":"Neri"})" << "Neri";
    }

    void displayName()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, expected);
        QCOMPARE(Customer::fromMap(parseObject(row)).displayName(), expected);
    }

    void fromMap_values_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<bool>("hasFee");
        QTest::addColumn<double>("fee");
        QTest::addColumn<QDate>("startDate"); // invalid: none
        QTest::addColumn<bool>("contract");
        QTest::newRow("fee integer") << QByteArray(R"("assistance_contract_annual_fee":1200)") << true << 1200.0 << QDate() << false;
        QTest::newRow("fee decimal") << QByteArray(R"("assistance_contract_annual_fee":1200.5)") << true << 1200.5 << QDate() << false;
        QTest::newRow("fee as text") << QByteArray(R"("assistance_contract_annual_fee":"1200.50")") << true << 1200.5 << QDate() << false;
        // An unreadable date gives no value and the row still loads, whereas an unreadable fee
        // text makes fromMap throw.
        QTest::newRow("date text no date reads null") << QByteArray(R"("assistance_contract_start_date":"domani")") << false << 0.0 << QDate() << false;
        QTest::newRow("calendar date") << QByteArray(R"("assistance_contract_start_date":"2024-03-01")") << false << 0.0 << QDate(2024, 3, 1) << false;
        QTest::newRow("local date-time") << QByteArray(R"("assistance_contract_start_date":"2024-03-01T00:00:00")") << false << 0.0 << QDate(2024, 3, 1) << false;
        QTest::newRow("contract flag null") << QByteArray(R"("has_assistance_contract":null)") << false << 0.0 << QDate() << false;
        QTest::newRow("contract flag true") << QByteArray(R"("has_assistance_contract":true)") << false << 0.0 << QDate() << true;
    }

    void fromMap_values()
    {
        QFETCH(QByteArray, extra);
        QFETCH(bool, hasFee);
        QFETCH(double, fee);
        QFETCH(QDate, startDate);
        QFETCH(bool, contract);
        // The fixed part ends in a comma, so extra must hold exactly one or more complete members
        // and no brace.
        const Customer customer = Customer::fromMap(parseObject(R"({"id":"1","company_id":"c","customer_type":"private",)" + extra + "}"));
        QCOMPARE(customer.assistanceContractAnnualFee().has_value(), hasFee);
        // The comparison above has already returned on a mismatch, so the optional holds a value
        // whenever hasFee is true.
        if (hasFee)
            QCOMPARE(*customer.assistanceContractAnnualFee(), fee);
        QCOMPARE(customer.assistanceContractStartDate().has_value(), startDate.isValid());
        if (startDate.isValid())
            QCOMPARE(customer.assistanceContractStartDate()->date(), startDate);
        QCOMPARE(customer.hasAssistanceContract(), contract);
    }

    void partialEmbeddedRow()
    {
        const Customer customer = Customer::fromMap(parseObject(
            R"({"id":"1","company_id":"c","customer_type":"private","last_name":"Rossi","city":"Milano"})"));
        QCOMPARE(customer.city(), std::optional<QString>(QStringLiteral("Milano")));
        // Columns that the row does not carry read as absent, and the contract flag as false; only
        // the identifying columns are required.
        QVERIFY(!customer.email());
        QVERIFY(!customer.hasAssistanceContract());
        QVERIFY(!customer.assistanceContractAnnualFee());
    }

    void fromMap_fails_data()
    {
        QTest::addColumn<QByteArray>("row");
        // Each row breaks a single rule: a required column is absent or null, or a column holds
        // the wrong JSON type. Numbers are not turned into texts, nor texts into flags.
        QTest::newRow("no id") << QByteArray(R"({"company_id":"c","customer_type":"private"})");
        QTest::newRow("type null") << QByteArray(R"({"id":"1","company_id":"c","customer_type":null})");
        QTest::newRow("id a number") << QByteArray(R"({"id":7,"company_id":"c","customer_type":"private"})");
        QTest::newRow("fee text not a number") << QByteArray(R"({"id":"1","company_id":"c","customer_type":"private","assistance_contract_annual_fee":"mille"})");
        QTest::newRow("text column a number") << QByteArray(R"({"id":"1","company_id":"c","customer_type":"private","city":12})");
        QTest::newRow("flag a text") << QByteArray(R"({"id":"1","company_id":"c","customer_type":"private","has_assistance_contract":"yes"})");
    }

    void fromMap_fails()
    {
        QFETCH(QByteArray, row);
        QVERIFY_THROWS_EXCEPTION(FormatException, Customer::fromMap(parseObject(row)));
    }
};

MORVANE_TEST_GUILESS_MAIN(CustomerRecordTest)
#include "customer_record_test.moc"
