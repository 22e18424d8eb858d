/*
 * Drives the customer search field the way a dialog does: a Host holds the field's inputs and a
 * list of what it reported, and each report is written back into the inputs and handed to the
 * field again. The helpers at the top build customers without a backend, and host() puts one field
 * in a themed window. The widget cases then send key and mouse events and read back the
 * suggestions, the text, the clear button and the reports. The window has to be active first,
 * because focus opens the suggestion list.
 */
#include "runner/test_entry.h"
#include "support/screenshots.h"
#include "theme/morvane_theme.h"
#include "widgets/customers/customer_search_field.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

// Lets Customer, and with it QList<Customer>, be a column type: QtTest keeps row values by their
// meta-type.
Q_DECLARE_METATYPE(Customer)

namespace {

template <typename Edit>
Customer::Fields fieldsWith(Edit edit)
{
    Customer::Fields fields;
    edit(fields);
    return fields;
}

// The five values set here win over the same members in extra; whatever else extra holds, even a
// company name, is kept. The "neri neri" row relies on that.
Customer person(const QString &id, const QString &first, const QString &last, Customer::Fields extra = {})
{
    extra.id = id;
    extra.companyId = QStringLiteral("c1");
    extra.customerType = QStringLiteral("private");
    extra.firstName = first;
    extra.lastName = last;
    return Customer(extra);
}

Customer company(const QString &id, const QString &name, Customer::Fields extra = {})
{
    extra.id = id;
    extra.companyId = QStringLiteral("c1");
    extra.customerType = QStringLiteral("company");
    extra.companyName = name;
    return Customer(extra);
}

// Forty people "Cliente 00" .. "Cliente 39", given in reverse so the field must sort.
QList<Customer> forty()
{
    QList<Customer> list;
    // Two digits with a leading zero make text order equal number order: "02" sorts before "10",
    // while a bare "2" would come after it.
    for (int i = 39; i >= 0; --i)
        list.append(person(QStringLiteral("p%1").arg(i), QStringLiteral("Cliente"), QStringLiteral("%1").arg(i, 2, 10, QChar(u'0'))));
    return list;
}

QStringList names(const QList<Customer> &customers)
{
    QStringList out;
    for (const Customer &customer : customers)
        out.append(customer.displayName());
    return out;
}

// The list is not in name order: by lower-cased name the ids run a, c, b, d. Province, country and
// notes hold words found in no other field, so a match on one of them can have no other cause.
QList<Customer> mixed()
{
    Customer::Fields rossi;
    rossi.email = QStringLiteral("Info@ACME-Allarmi.it");
    rossi.province = QStringLiteral("Provinciona");
    rossi.city = QStringLiteral("Milano");
    rossi.mobile = QStringLiteral("333 1234567");
    Customer::Fields verdi;
    verdi.notes = QStringLiteral("nota segreta");
    verdi.country = QStringLiteral("Svizzera");
    return {
        person(QStringLiteral("a"), QStringLiteral("Anna"), QStringLiteral("Rossi"), rossi),
        company(QStringLiteral("b"), QStringLiteral("Sicurezza VERDI Srl"), verdi),
        person(QStringLiteral("c"), QStringLiteral("bruno"), QStringLiteral("Bianchi")),
        company(QStringLiteral("d"), QStringLiteral("Zeta Impianti")),
    };
}

} // namespace

// The customer picker as a widget: which customers it offers for a text, in which order,
// and how it reports a choice to the dialog that keeps it.
class CustomerSearchFieldTest : public QObject
{
    Q_OBJECT

private:
    // A dialog stand-in that keeps the choice and places the field again, as the dialogs do.
    struct Host
    {
        // Owns the whole tree: field and next are plain pointers to widgets with this window as
        // parent, and they die with it.
        std::unique_ptr<QWidget> window;
        CustomerSearchField *field = nullptr;
        QLineEdit *next = nullptr; // the form's next field
        QList<std::optional<Customer>> reports;
        CustomerSearchField::Inputs inputs;

        // Hands the field a copy of inputs with the callback added; the first call creates the
        // field, later ones update it. The callback stores the chosen id and calls place() again,
        // so setInputs runs while the field is still inside its own report. It captures this,
        // hence the Host must stay at one address, which the unique_ptr from host() ensures.
        void place()
        {
            CustomerSearchField::Inputs next = inputs;
            next.onChanged = [this](std::optional<Customer> customer) {
                reports.append(customer);
                inputs.selectedCustomerId = customer ? std::optional<QString>(customer->id()) : std::nullopt;
                place();
            };
            if (!field) {
                field = new CustomerSearchField(next, window.get());
                window->layout()->addWidget(field);
            } else {
                field->setInputs(next);
            }
        }
    };

    // The window is shown last and given time to become active, since keyboard focus depends on
    // that. If it does not, there is a warning and the test goes on, so a later focus check may
    // fail for this reason.
    std::unique_ptr<Host> host(QList<Customer> customers, std::optional<QString> selected = std::nullopt,
                               bool enabled = true, bool dark = false)
    {
        auto made = std::make_unique<Host>();
        made->window = std::make_unique<QWidget>();
        (dark ? MorvaneTheme::dark() : MorvaneTheme::light()).applyTo(made->window.get());
        auto *layout = new QVBoxLayout(made->window.get());
        layout->setAlignment(Qt::AlignTop);
        made->window->resize(760, 520);
        made->inputs.customers = std::move(customers);
        made->inputs.selectedCustomerId = std::move(selected);
        made->inputs.enabled = enabled;
        made->inputs.label = QStringLiteral("Cliente *");
        made->place();
        // Created after the field, because Qt's default tab order follows the order of creation;
        // the Tab check expects this edit right after the clear button.
        made->next = new QLineEdit(made->window.get());
        layout->addWidget(made->next);
        made->window->show();
        made->window->activateWindow();
        if (!QTest::qWaitForWindowActive(made->window.get()))
            qWarning("window not active");
        return made;
    }

    static void type(CustomerSearchField *field, const QString &text)
    {
        field->lineEdit()->setFocus();
        QTest::keyClicks(field->lineEdit(), text);
    }

private slots:
    // Rows give the customers, the typed text and the display names expected, in order. An empty
    // expected list also means that no list may be shown.
    void offers_data()
    {
        QTest::addColumn<QList<Customer>>("customers");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");

        QStringList firstThirty;
        for (int i = 0; i < 30; ++i)
            firstThirty.append(QStringLiteral("Cliente %1").arg(i, 2, 10, QChar(u'0')));
        QTest::newRow("empty: first 30 of 40 in name order") << forty() << QString() << firstThirty;
        QTest::newRow("blank: the same") << forty() << QStringLiteral("   ") << firstThirty;
        // forty() counts down, so its first 31 are the numbers 39 to 09. Sorted, the first 30 run
        // from "Cliente 09" to "Cliente 38". Cutting before sorting would give 10 to 39 instead,
        // so this row also checks the order of the two steps.
        QList<Customer> thirtyOne = forty().mid(0, 31);
        QStringList firstThirtyOfThem = names(thirtyOne);
        std::sort(firstThirtyOfThem.begin(), firstThirtyOfThem.end());
        firstThirtyOfThem = firstThirtyOfThem.mid(0, 30);
        QTest::newRow("31 matches: 30") << thirtyOne << QStringLiteral("cliente") << firstThirtyOfThem;
        QTest::newRow("lower-case query, mixed-case company") << mixed() << QStringLiteral("verdi")
                                                              << QStringList{"Sicurezza VERDI Srl"};
        QTest::newRow("lower-case query, mixed-case e-mail") << mixed() << QStringLiteral("acme-allarmi")
                                                             << QStringList{"Anna Rossi"};
        // Neither name holds "neri neri" by itself; last name followed by company name gives "neri
        // neri sistemi", which does.
        QTest::newRow("query across last name and company name")
            << QList<Customer>{person(QStringLiteral("x"), QStringLiteral("Luca"), QStringLiteral("Neri"),
                                      fieldsWith([](auto &f) { f.companyName = QStringLiteral("Neri Sistemi"); }))}
            << QStringLiteral("neri neri") << QStringList{"Luca Neri"};
        QTest::newRow("province alone: nothing") << mixed() << QStringLiteral("provinciona") << QStringList{};
        QTest::newRow("country and notes: nothing") << mixed() << QStringLiteral("svizzera") << QStringList{};
        QTest::newRow("notes: nothing") << mixed() << QStringLiteral("segreta") << QStringList{};
        // Comparing the names as written would put "bruno" after "Zeta", as small letters have
        // higher code units than capitals.
        QTest::newRow("lower-cased code-unit order")
            << mixed() << QString() << QStringList{"Anna Rossi", "bruno Bianchi", "Sicurezza VERDI Srl", "Zeta Impianti"};
    }

    void offers()
    {
        QFETCH(QList<Customer>, customers);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        auto made = host(customers);
        type(made->field, query);
        if (query.isEmpty())
            made->field->lineEdit()->setFocus();
        QCOMPARE(names(made->field->suggestions()), expected);
        QCOMPARE(made->field->suggestionsShown(), !expected.isEmpty());
        if (!expected.isEmpty()) {
            QCOMPARE(made->field->suggestionList()->count(), expected.size());
            QVERIFY(made->field->suggestionList()->width() <= CustomerSearchField::kPopupMaxWidth);
            QVERIFY(made->field->suggestionList()->height() <= CustomerSearchField::kPopupMaxHeight);
        }
        // Typing to search is not a choice: with nobody selected it reports nothing, whether or
        // not something matched.
        QVERIFY(made->reports.isEmpty());
    }

    // Mobile is preferred to phone, so "02 1" is missing from the first row, and the e-mail loses
    // its outer blanks. A mobile of blanks counts as missing and lets the phone through. An
    // address is not part of the line.
    void detailLine_data()
    {
        QTest::addColumn<Customer>("customer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("mobile first, then e-mail and city")
            << person("a", "A", "B", fieldsWith([](auto &f) { f.email = " a@b.it "; f.phone = "02 1"; f.mobile = "333"; f.city = "Pavia"; }))
            << "333 • a@b.it • Pavia";
        QTest::newRow("phone without mobile") << person("a", "A", "B", fieldsWith([](auto &f) { f.phone = "02 1"; f.mobile = "  "; })) << "02 1";
        QTest::newRow("nothing: no second line") << person("a", "A", "B", fieldsWith([](auto &f) { f.address = "Via Po 1"; })) << "";
    }

    void detailLine()
    {
        QFETCH(Customer, customer);
        QFETCH(QString, expected);
        QCOMPARE(CustomerSearchField::detailLine(customer), expected);
    }

    void arrowsAndEnterChooseAndTheFieldStartsOver()
    {
        auto made = host(mixed());
        made->field->lineEdit()->setFocus();
        QVERIFY(made->field->suggestionsShown());
        // One Down gives the second suggestion, so the first is already current when the list
        // opens.
        QTest::keyClick(made->field->lineEdit(), Qt::Key_Down);
        QTest::keyClick(made->field->lineEdit(), Qt::Key_Return);
        // One report, even though the Host places the field again from within it: a choice set
        // from outside must not be reported back, or the two would call each other without end.
        QCOMPARE(made->reports.size(), 1);
        QVERIFY(made->reports.first());
        QCOMPARE(made->reports.first()->id(), QStringLiteral("c")); // "bruno Bianchi", the second in order
        // Placed again with the choice: its name, the list closed, the clear button; the focus
        // stays, so Tab goes on (the clear button, then the next field) instead of back into it.
        QCOMPARE(made->field->lineEdit()->text(), QStringLiteral("bruno Bianchi"));
        QVERIFY(made->field->lineEdit()->hasFocus());
        QVERIFY(!made->field->suggestionsShown());
        QVERIFY(made->field->clearButton()->isVisible());
        QVERIFY(made->field->clearButton()->isEnabled());
        QTest::keyClick(made->field->lineEdit(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), made->field->clearButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), made->next);
        QCOMPARE(made->field->lineEdit()->selectedText(), QString());
        QCOMPARE(made->reports.size(), 1);

        // An edit that leaves the chosen name reports none, and the field starts over empty.
        made->field->lineEdit()->setFocus();
        // Takes the last letter off "bruno Bianchi". The rest is no longer the chosen name, so the
        // field reports none and, placed again without an id, drops the remaining letters too.
        QTest::keyClick(made->field->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(made->reports.size(), 2);
        QVERIFY(!made->reports.last());
        QCOMPARE(made->field->lineEdit()->text(), QString());
        QVERIFY(!made->field->clearButton()->isVisible());
    }

    void clickChoosesAndClearReportsNone()
    {
        auto made = host(mixed());
        type(made->field, QStringLiteral("zeta"));
        QListWidget *list = made->field->suggestionList();
        QVERIFY(list && list->isVisible());
        // Item views take mouse events on their viewport, and visualItemRect answers in the
        // viewport's coordinates. "zeta" matches one customer, so row 0 is the one to click.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        QCOMPARE(made->reports.size(), 1);
        QCOMPARE(made->reports.first()->id(), QStringLiteral("d"));
        QTest::mouseClick(made->field->clearButton(), Qt::LeftButton);
        QCOMPARE(made->reports.size(), 2);
        QVERIFY(!made->reports.last());
        QCOMPARE(made->field->lineEdit()->text(), QString());
    }

    void unknownIdShowsAnEmptyFieldWithTheClearButton()
    {
        // No customer has this id, so there is no name to show, but the clear button still lets
        // the id be dropped.
        auto made = host(mixed(), QStringLiteral("gone"));
        QCOMPARE(made->field->lineEdit()->text(), QString());
        QVERIFY(made->field->clearButton()->isVisible());
        QCOMPARE(made->field->clearButton()->toolTip(), QStringLiteral("Rimuovi cliente"));
        // Any edit reports none: the id names nobody on the list.
        type(made->field, QStringLiteral("a"));
        QCOMPARE(made->reports.size(), 1);
        QVERIFY(!made->reports.first());
    }

    // A form that edits sets its customer before the customers are read: once they land the
    // field shows the name, and focusing it offers no list over the rest of the form.
    void aChoiceMadeBeforeTheListShowsItsNameWhenTheListLands()
    {
        // An id with an empty customer list has no name yet. The focus is set before the customers
        // arrive, so the checks below cover a list landing in a focused field.
        auto made = host({}, QStringLiteral("c"));
        made->field->lineEdit()->setFocus();
        QCOMPARE(made->field->lineEdit()->text(), QString());
        made->inputs.customers = mixed();
        made->place();
        QCOMPARE(made->field->lineEdit()->text(), QStringLiteral("bruno Bianchi"));
        QVERIFY(!made->field->suggestionsShown());
        QVERIFY(made->reports.isEmpty());
        // Cleared, the list offers every customer again.
        QTest::mouseClick(made->field->clearButton(), Qt::LeftButton);
        made->field->lineEdit()->setFocus();
        QVERIFY(made->field->suggestionsShown());
        QCOMPARE(made->field->suggestions().size(), mixed().size());
    }

    void disabledTakesNoInputAndIgnoresChoices()
    {
        auto made = host(mixed(), QStringLiteral("a"), false);
        QCOMPARE(made->field->lineEdit()->text(), QStringLiteral("Anna Rossi"));
        QVERIFY(made->field->clearButton()->isVisible());
        QVERIFY(!made->field->clearButton()->isEnabled());
        type(made->field, QStringLiteral("xyz"));
        QCOMPARE(made->field->lineEdit()->text(), QStringLiteral("Anna Rossi"));
        QVERIFY(!made->field->suggestionsShown()); // a locked choice offers no other
        QTest::keyClick(made->field->lineEdit(), Qt::Key_Return);
        QVERIFY(made->reports.isEmpty());
        // click() does nothing on a disabled button, so a report here would mean that the button
        // had been left enabled.
        made->field->clearButton()->click();
        QVERIFY(made->reports.isEmpty());
        QCOMPARE(made->field->lineEdit()->text(), QStringLiteral("Anna Rossi"));
    }

    // One picture per theme, from a window of its own with the list open; the short wait gives the
    // popup time to be painted.
    void pictures()
    {
        for (const bool dark : {false, true}) {
            auto made = host(mixed(), std::nullopt, true, dark);
            made->field->lineEdit()->setFocus();
            QVERIFY(made->field->suggestionsShown());
            QTest::qWait(30);
            QVERIFY(saveScreenshot(made->window.get(), dark ? QStringLiteral("customer_search_dark")
                                                            : QStringLiteral("customer_search_light")));
        }
    }
};

MORVANE_TEST_MAIN(CustomerSearchFieldTest)
#include "customer_search_field_test.moc"
