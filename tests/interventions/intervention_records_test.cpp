/*
 * Turns JSON rows into Intervention records with fromMap() and checks what is read, what is
 * replaced by a fallback, what is refused and what is calculated from it. Nearly every row is
 * baseRow() with a few keys changed or removed, so a table names just its differences and leans on
 * the base figures for the rest. The last tests call the status labels, the time texts, the
 * paragraph cutter and the report's file name directly, without a row. No test keeps state for
 * another.
 */
#include "support/parse_json.h"

#include "models/interventions/intervention.h"
#include "models/interventions/intervention_status.h"
#include "models/interventions/intervention_time.h"
#include "pdf/intervention_pdf_builder.h"
#include "runner/test_entry.h"
#include "services/interventions/intervention_service.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

#include <cmath>

namespace {

// A complete, valid row; each case changes what it is about.
QJsonObject baseRow()
{
    // The tables count on these figures. Call cost 50 and material 20 make a taxable 70 before
    // labour, at 40 an hour and 22% VAT. There is no worked_hours, scheduled_at, started_at or
    // completed_at, and some cases rely on their absence.
    return QJsonObject{
        {"id", "i-1"},
        {"company_id", "c-1"},
        {"customer_id", "k-1"},
        {"status", "scheduled"},
        {"request_received_at", "2025-03-04T08:30:00.000Z"},
        {"created_at", "2025-03-01T10:00:00.000Z"},
        {"scheduled_duration_minutes", 90},
        {"description", "Sirena guasta"},
        {"call_cost", 50},
        {"material_cost", 20},
        {"hourly_rate", 40},
        {"vat_rate", 22},
        {"under_warranty", false},
        {"show_costs", true},
        {"updated_at", "2025-03-04T08:30:00.123456+00:00"},
    };
}

// Works on its own copy of the row. A change replaces the value under its key or adds the key;
// removals come after, so a key named in both ends up missing. That lets a table tell a null value
// from a missing key.
QJsonObject changed(QJsonObject row, const QJsonObject &changes, const QStringList &removed = {})
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        row.insert(it.key(), it.value());
    for (const QString &key : removed)
        row.remove(key);
    return row;
}

// Keeps the milliseconds and the offset written in the text, so 09:30:00.5+01:00 stays a +01:00
// time and the conversion to UTC is left to the code under test.
QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

} // namespace

// The record read from backend rows, its derived values, and the pure helpers the report and the
// service share.
class InterventionRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the full set of expected values, not just the one it is about, so a fallback
    // that disturbs another field fails too.
    void readsFallbacks_data()
    {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("requestReceivedAt");
        QTest::addColumn<int>("duration");
        QTest::addColumn<double>("vatRate");
        QTest::addColumn<double>("callCost");
        // Held as text so that one column can tell "no value" from a stored 0.
        QTest::addColumn<QString>("workedHours"); // "none" or the number

        const QString asStored = QStringLiteral("2025-03-04T08:30:00.000Z");
        QTest::newRow("as stored") << QJsonObject() << QStringList() << "scheduled" << asStored << 90 << 22.0 << 50.0
                                   << "none";
        // A null request time takes created_at, 1 March instead of 4 March.
        QTest::newRow("no request date: the creation time")
            << parseObject(R"({"request_received_at": null})") << QStringList() << "scheduled"
            << "2025-03-01T10:00:00.000Z" << 90 << 22.0 << 50.0 << "none";
        // One key is null and the other is missing. The expected 60 differs from the base row's
        // 90, so it can come only from the default duration.
        QTest::newRow("empty status and duration")
            << parseObject(R"({"status": null})") << QStringList{"scheduled_duration_minutes"} << "scheduled"
            << asStored << 60 << 22.0 << 50.0 << "none";
        // An empty text counts as no status, just like null.
        QTest::newRow("empty status text") << parseObject(R"({"status": ""})") << QStringList() << "scheduled"
                                           << asStored << 90 << 22.0 << 50.0 << "none";
        // 45.9 becomes 45; rounding would give 46.
        QTest::newRow("fractional duration truncated")
            << parseObject(R"({"scheduled_duration_minutes": 45.9})") << QStringList() << "scheduled" << asStored << 45
            << 22.0 << 50.0 << "none";
        // The base row holds 22 as well, but the key is removed here, so this 22 is the default
        // rate.
        QTest::newRow("vat missing") << QJsonObject() << QStringList{"vat_rate"} << "scheduled" << asStored << 90
                                     << 22.0 << 50.0 << "none";
        QTest::newRow("vat empty") << parseObject(R"({"vat_rate": null})") << QStringList() << "scheduled" << asStored
                                   << 90 << 22.0 << 50.0 << "none";
        // A rate that cannot be read falls back to 22, not to 0 as an unreadable charge does
        // below.
        QTest::newRow("vat no number") << parseObject(R"({"vat_rate": "esente"})") << QStringList() << "scheduled"
                                       << asStored << 90 << 22.0 << 50.0 << "none";
        // Money and rates may arrive as numeric text; 10 differs from the default, which shows
        // that the text was really read.
        QTest::newRow("vat as text") << parseObject(R"({"vat_rate": "10"})") << QStringList() << "scheduled" << asStored
                                     << 90 << 10.0 << 50.0 << "none";
        QTest::newRow("charge as text") << parseObject(R"({"call_cost": "12.5"})") << QStringList() << "scheduled"
                                        << asStored << 90 << 22.0 << 12.5 << "none";
        // Unlike the VAT rate, a charge has no default to return to and becomes 0.
        QTest::newRow("charge unreadable") << parseObject(R"({"call_cost": "dodici"})") << QStringList() << "scheduled"
                                           << asStored << 90 << 22.0 << 0.0 << "none";
        QTest::newRow("worked hours 0") << parseObject(R"({"worked_hours": 0})") << QStringList() << "scheduled"
                                        << asStored << 90 << 22.0 << 50.0 << "0";
        // Reads as a stored 0, not as "none": something was entered, so the field does not count
        // as empty.
        QTest::newRow("worked hours unreadable") << parseObject(R"({"worked_hours": "tante"})") << QStringList()
                                                 << "scheduled" << asStored << 90 << 22.0 << 50.0 << "0";
        QTest::newRow("worked hours empty") << parseObject(R"({"worked_hours": null})") << QStringList() << "scheduled"
                                            << asStored << 90 << 22.0 << 50.0 << "none";
        // Kept as it is, not mapped to "scheduled", so a status this code does not know is not
        // shown as another one.
        QTest::newRow("unknown status kept") << parseObject(R"({"status": "sospeso"})") << QStringList() << "sospeso"
                                             << asStored << 90 << 22.0 << 50.0 << "none";
    }

    void readsFallbacks()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(QStringList, removed);
        const Intervention intervention = Intervention::fromMap(changed(baseRow(), changes, removed));
        QTEST(intervention.status(), "status");
        QTEST(intervention_time::utcIso(intervention.requestReceivedAt()), "requestReceivedAt");
        QTEST(intervention.scheduledDurationMinutes(), "duration");
        QTEST(intervention.vatRate(), "vatRate");
        QTEST(intervention.callCost(), "callCost");
        // An absent value becomes "none" and 0 becomes "0", matching the texts of the table.
        QFETCH(QString, workedHours);
        QCOMPARE(intervention.workedHours() ? QString::number(*intervention.workedHours()) : QStringLiteral("none"),
                 workedHours);
        QCOMPARE(intervention.showCosts(), true);
        // The update stamp stays the exact text of the row. A QDateTime holds milliseconds only,
        // so reading it would turn .123456 into .123.
        QCOMPARE(intervention.updatedAt(), std::optional<QString>("2025-03-04T08:30:00.123456+00:00"));
    }

    // The other side of the fallbacks: null or missing is forgiven for some keys, but a value of
    // the wrong type is refused. Each row breaks one thing in an otherwise valid row, so the
    // refusal can have no other cause.
    void refusesMalformedRows_data()
    {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QStringList>("removed");
        QTest::newRow("id a number") << parseObject(R"({"id": 7})") << QStringList();
        QTest::newRow("company missing") << QJsonObject() << QStringList{"company_id"};
        QTest::newRow("customer null") << parseObject(R"({"customer_id": null})") << QStringList();
        // The creation time is the fallback for the request time; with both null there is nothing
        // left to take.
        QTest::newRow("no request nor creation time")
            << parseObject(R"({"request_received_at": null, "created_at": null})") << QStringList();
        QTest::newRow("request time not ISO") << parseObject(R"({"request_received_at": "ieri"})") << QStringList();
        QTest::newRow("planned time a number") << parseObject(R"({"scheduled_at": 1741077000})") << QStringList();
        QTest::newRow("notice stamp not ISO") << parseObject(R"({"report_notified_at": "presto"})") << QStringList();
        // Stricter than vat_rate and call_cost, which accept numbers written as text.
        QTest::newRow("duration as text") << parseObject(R"({"scheduled_duration_minutes": "60"})") << QStringList();
        // Only a JSON boolean will do: neither the text "true" nor, in the next case, the number 1
        // is converted.
        QTest::newRow("warranty as text") << parseObject(R"({"under_warranty": "true"})") << QStringList();
        QTest::newRow("show costs a number") << parseObject(R"({"show_costs": 1})") << QStringList();
        QTest::newRow("site a number") << parseObject(R"({"site_id": 5})") << QStringList();
        QTest::newRow("system a boolean") << parseObject(R"({"system_id": true})") << QStringList();
        QTest::newRow("validator a number") << parseObject(R"({"validated_by": 3})") << QStringList();
        QTest::newRow("technician name a number") << parseObject(R"({"technician_name": 3})") << QStringList();
        // A null or empty status becomes "scheduled", but a number is refused.
        QTest::newRow("status a number") << parseObject(R"({"status": 2})") << QStringList();
        QTest::newRow("description an object") << parseObject(R"({"description": {}})") << QStringList();
    }

    // Passes only for FormatException or a type derived from it; a row that is read without
    // complaint, or fails with another exception, fails the test.
    void refusesMalformedRows()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(QStringList, removed);
        QVERIFY_THROWS_EXCEPTION(FormatException, Intervention::fromMap(changed(baseRow(), changes, removed)));
    }

    void readsEmbeddedRecords_data()
    {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QString>("customerName");
        QTest::addColumn<QString>("customerEmail");
        QTest::addColumn<QString>("customerAddress");
        QTest::addColumn<QString>("systemName");
        QTest::addColumn<QString>("systemLocation");
        QTest::addColumn<QString>("technicianName");
        // Marks an absent optional, so that an empty text returned in its place would not match.
        const QString none = QStringLiteral("(none)");

        QTest::newRow("nothing embedded") << QJsonObject() << none << none << none << none << none << none;
        // A company name of spaces counts as missing, so the name comes from the person: " Anna "
        // is trimmed and the null last name adds no trailing space. The blank email is absent, not
        // empty.
        QTest::newRow("company without its name: the person")
            << parseObject(R"({"customers": {"customer_type": "company", "company_name": "  ", "first_name": " Anna ",
                                        "last_name": null, "email": "  "}})")
            << "Anna" << none << none << none << none << none;
        // The postal code is a JSON number here and is still written out as 10100. The empty
        // province is left out together with its separator.
        QTest::newRow("company with its name") << parseObject(
            R"({"customers": {"customer_type": "company", "company_name": " Alfa Srl ", "first_name": "Anna",
                                        "email": " info@alfa.it ", "address": "Via Po 3", "postal_code": 10100,
                                        "city": "Torino", "province": ""}})")
                                               << "Alfa Srl"
                                               << "info@alfa.it"
                                               << "Via Po 3 • 10100 • Torino" << none << none << none;
        // The company name is filled in but ignored, because the type decides which name is used.
        QTest::newRow("private person") << parseObject(
            R"({"customers": {"customer_type": "private", "company_name": "Alfa",
                                                                    "first_name": "Anna", "last_name": "Rossi"}})")
                                        << "Anna Rossi" << none << none << none << none << none;
        QTest::newRow("system location skips the blank postal code")
            << parseObject(R"({"systems": {"name": " Allarme ", "address": "Via Roma 1", "postal_code": "",
                                      "city": "Torino", "province": "TO"}})")
            << none << none << none << "Allarme" << "Via Roma 1 • Torino • TO" << none;
        // A text, an array and a number where an object belongs are read as nothing embedded. They
        // do not make the whole row fail, as a wrongly typed plain field does.
        QTest::newRow("embedded values that are no records")
            << parseObject(R"({"customers": "Rossi", "systems": [1], "sites": 4})") << none << none << none << none
            << none << none;
        QTest::newRow("technician name only when the row has it")
            << parseObject(R"({"technician_name": "Luca"})") << none << none << none << none << none << "Luca";
    }

    void readsEmbeddedRecords()
    {
        QFETCH(QJsonObject, changes);
        const Intervention intervention = Intervention::fromMap(changed(baseRow(), changes));
        // Gives an absent optional the same "(none)" the table uses.
        const auto shown = [](const std::optional<QString> &value) { return value.value_or(QStringLiteral("(none)")); };
        QTEST(shown(intervention.customerName()), "customerName");
        QTEST(shown(intervention.customerEmail()), "customerEmail");
        QTEST(shown(intervention.customerAddress()), "customerAddress");
        QTEST(shown(intervention.systemName()), "systemName");
        QTEST(shown(intervention.systemLocation()), "systemLocation");
        QTEST(shown(intervention.technicianName()), "technicianName");
    }

    // Unless a case says otherwise the charges are 50 + 20 = 70 and the labour is hours x 40. VAT
    // at 22% of 70 is 15.4, hence the total of 85.4 wherever the hours are 0.
    void derivesHoursAndCosts_data()
    {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<double>("hours");
        QTest::addColumn<double>("labor");
        QTest::addColumn<double>("taxable");
        QTest::addColumn<double>("vat");
        QTest::addColumn<double>("total");

        // 09:29:59 counts as 09:29, so 89 minutes and not 90. At 60 an hour the labour is 89, the
        // taxable 89 + 70 = 159, the VAT 34.98.
        QTest::newRow("89 whole minutes") << parseObject(R"({"started_at": "2025-03-04T08:00:00.000Z",
                                                       "completed_at": "2025-03-04T09:29:59.000Z", "hourly_rate": 60})")
                                          << 89.0 / 60 << 89.0 << 159.0 << 34.98 << 193.98;
        // The seconds are dropped from each time before subtracting. The real span is 1 h 59 min
        // 20 s, which would give 119 whole minutes; 08:21 less 06:21 gives 120, in step with the
        // times a reader sees.
        QTest::newRow("the minutes shown: 06:21 to 08:21") << parseObject(R"({"started_at": "2025-03-04T06:21:40.000Z",
                                                       "completed_at": "2025-03-04T08:21:00.000Z", "hourly_rate": 60})")
                                                           << 2.0 << 120.0 << 190.0 << 41.8 << 231.8;
        QTest::newRow("end equal to start") << parseObject(R"({"started_at": "2025-03-04T08:00:00.000Z",
                                                         "completed_at": "2025-03-04T08:00:00.000Z"})")
                                            << 0.0 << 0.0 << 70.0 << 15.4 << 85.4;
        // Reversed times count as 0 hours. A span of -1 hour would take 40 off the taxable amount.
        QTest::newRow("end before start") << parseObject(R"({"started_at": "2025-03-04T09:00:00.000Z",
                                                       "completed_at": "2025-03-04T08:00:00.000Z"})")
                                          << 0.0 << 0.0 << 70.0 << 15.4 << 85.4;
        // A stored 0 is a value, not a gap to fill: the two hours between start and end, worth 80,
        // are not charged.
        QTest::newRow("worked hours 0 win over start and end")
            << parseObject(R"({"worked_hours": 0, "started_at": "2025-03-04T08:00:00.000Z",
                         "completed_at": "2025-03-04T10:00:00.000Z"})")
            << 0.0 << 0.0 << 70.0 << 15.4 << 85.4;
        QTest::newRow("50 + 20 + 40 x 1.5 at 22%")
            << parseObject(R"({"worked_hours": 1.5})") << 1.5 << 60.0 << 130.0 << 28.6 << 158.6;
        // The labour stays readable at 60 while the taxable amount, the VAT and the total all
        // become 0; hiding the costs, in the next case, does the same.
        QTest::newRow("warranty zeroes the totals, not the labour")
            << parseObject(R"({"worked_hours": 1.5, "under_warranty": true})") << 1.5 << 60.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("costs hidden") << parseObject(R"({"worked_hours": 1.5, "show_costs": false})") << 1.5 << 60.0
                                      << 0.0 << 0.0 << 0.0;
    }

    void derivesHoursAndCosts()
    {
        QFETCH(QJsonObject, changes);
        const Intervention intervention = Intervention::fromMap(changed(baseRow(), changes));
        // Values such as 89 / 60 or 22% have no exact binary form, so the results are compared
        // within a margin far below a cent.
        const auto near = [](double a, double b) { return std::abs(a - b) < 1e-9; };
        QFETCH(double, hours);
        QFETCH(double, labor);
        QFETCH(double, taxable);
        QFETCH(double, vat);
        QFETCH(double, total);
        QVERIFY2(near(intervention.effectiveWorkedHours(), hours), qPrintable(QString::number(intervention.effectiveWorkedHours())));
        QVERIFY2(near(intervention.laborCost(), labor), qPrintable(QString::number(intervention.laborCost())));
        QVERIFY2(near(intervention.taxableTotal(), taxable), qPrintable(QString::number(intervention.taxableTotal())));
        QVERIFY2(near(intervention.vatAmount(), vat), qPrintable(QString::number(intervention.vatAmount())));
        QVERIFY2(near(intervention.totalWithVat(), total), qPrintable(QString::number(intervention.totalWithVat())));
    }

    // The end is the planned start plus the planned duration: 14:00+01:00 is 13:00 UTC, and 90
    // minutes later it is 14:30 UTC.
    void plannedEnd()
    {
        const Intervention planned = Intervention::fromMap(
            changed(baseRow(),
                    parseObject(R"({"scheduled_at": "2025-03-04T14:00:00+01:00", "scheduled_duration_minutes": 90})")));
        QCOMPARE(intervention_time::utcIso(*planned.scheduledEndAt()), QStringLiteral("2025-03-04T14:30:00.000Z"));
        // The base row has a duration of 90 but no planned start, so there is no end either.
        QVERIFY(!Intervention::fromMap(baseRow()).scheduledEndAt());
    }

    void statusLabels()
    {
        // In the order InterventionStatus::values() returns them; changing that order breaks this
        // test as well as the completed list below.
        const QStringList labels{"In attesa di programmazione", "Programmato", "In corso", "Da validare", "Chiuso",
                                 "Annullato"};
        QStringList shown;
        for (const QString &status : InterventionStatus::values())
            shown.append(InterventionStatus::label(status));
        QCOMPARE(shown, labels);
        // An unknown status is its own label, in keeping with fromMap(), which lets such a status
        // through.
        QCOMPARE(InterventionStatus::label(QStringLiteral("sospeso")), QStringLiteral("sospeso"));
        QStringList completed;
        for (const QString &status : InterventionStatus::values()) {
            // Cancelled does not count as completed, although the closed list view shows it next
            // to "closed".
            if (Intervention::fromMap(changed(baseRow(), QJsonObject{{"status", status}})).isTechnicallyCompleted())
                completed.append(status);
        }
        // The extra parentheses keep the preprocessor from splitting the braced list at its comma
        // into a third macro argument.
        QCOMPARE(completed, (QStringList{"awaiting_validation", "closed"}));
    }

    void timeTexts()
    {
        // Milliseconds and "Z" whatever zone the time carries.
        QCOMPARE(intervention_time::utcIso(utc("2025-03-04T09:30:00.5+01:00")), QStringLiteral("2025-03-04T08:30:00.500Z"));
        // Built in the machine's own zone, so the expected text holds wherever the test runs. The
        // 59 seconds are there to show that the text cuts them off and does not round up to 09:06.
        const QDateTime local(QDate(2025, 3, 4), QTime(9, 5, 59), QTimeZone::systemTimeZone());
        QCOMPARE(intervention_time::date(local), QStringLiteral("04/03/2025 09:05"));
        // The same moment carried in UTC must still be shown in local time.
        QCOMPARE(intervention_time::date(local.toUTC()), QStringLiteral("04/03/2025 09:05"));
    }

    void reportParagraphs_data()
    {
        QTest::addColumn<QString>("text");
        // A length cannot be negative, so -1 is free to mark the step from one line to the next.
        QTest::addColumn<QList<int>>("lengths"); // of the pieces, line after line, -1 between lines
        QTest::addColumn<bool>("restStartsWithSpace");

        // 650 + 1 + 349 = 1000 characters with the space at index 650. The cut falls before the
        // space, which opens the second piece: 1 + 349 = 350.
        QString spaced = QString(650, u'a') + u' ' + QString(349, u'b');
        QTest::newRow("cut at the last space before 700") << spaced << QList<int>{650, 350} << true;
        QTest::newRow("no space: cut at 700") << QString(900, u'x') << QList<int>{700, 200} << false;
        // The space at index 150 comes too early to cut at, as the first piece would be very
        // short, so the 900 characters split into 700 and 200.
        QString early = QString(150, u'a') + u' ' + QString(749, u'b');
        QTest::newRow("space before 200: cut at 700") << early << QList<int>{700, 200} << false;
        QTest::newRow("exactly 700 stays whole") << QString(700, u'x') << QList<int>{700} << false;
        // "\r\n" and "\n" both end a line and the "\r" is not counted in the 3 of "uno". The empty
        // line survives as one piece of length 0.
        QTest::newRow("lines and an empty one") << QStringLiteral("uno\r\n\ndue") << QList<int>{3, -1, 0, -1, 3} << false;
    }

    // paragraphs() returns a list of lines, each a list of pieces. They are flattened into one
    // list of lengths so that a single comparison covers both levels.
    void reportParagraphs()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, lengths);
        QFETCH(bool, restStartsWithSpace);
        const QList<QStringList> lines = InterventionPdfBuilder::paragraphs(text);
        QList<int> got;
        for (const QStringList &line : lines) {
            if (!got.isEmpty())
                got.append(-1);
            for (const QString &piece : line)
                got.append(int(piece.size()));
        }
        QCOMPARE(got, lengths);
        // Only a first line that was cut has a rest to look at; for the others the column has no
        // effect. The space must stay with the rest, so that joining the pieces gives the text
        // back.
        if (lines.first().size() > 1)
            QCOMPARE(lines.first().at(1).startsWith(u' '), restStartsWithSpace);
    }

    void reportFileNames()
    {
        // A run of other characters becomes a single underscore: " & " is three characters and
        // gives one. The dots of "S.r.l." are apart, so each gives its own, the last one included.
        QCOMPARE(InterventionService::reportFileName(QStringLiteral("Rossi & Figli S.r.l.")),
                 QStringLiteral("Rapportino_Rossi_Figli_S_r_l_.pdf"));
        // Letters outside the plain alphabet are replaced too, while "_" and "-" are kept. The "ò"
        // gives one underscore and the one already there stays, hence two in a row.
        QCOMPARE(InterventionService::reportFileName(QStringLiteral("Niccolò_B-2")), QStringLiteral("Rapportino_Niccol__B-2.pdf"));
        QCOMPARE(InterventionService::reportFileName(std::nullopt), QStringLiteral("Rapportino_cliente.pdf"));
    }
};

MORVANE_TEST_GUILESS_MAIN(InterventionRecordsTest)
#include "intervention_records_test.moc"
