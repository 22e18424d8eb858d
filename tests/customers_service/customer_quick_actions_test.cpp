/*
 * Builds the customer quick-action widget from different argument sets and checks what its two
 * buttons and its selection marker show and do. The self-ticketing cases run from a data table,
 * with a fresh widget for each row whose button is inspected and then clicked. The map button and
 * the marker are checked in one function with two widgets, one without a map callback and one with
 * it. Counters captured by reference in the callbacks show that a click arrives exactly once.
 */
#include "runner/test_entry.h"
#include "widgets/customers/customer_quick_actions.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

class CustomerQuickActionsTest : public QObject
{
    Q_OBJECT

private slots:
    void ticketingToolTip_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("status"); // "-": none
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<int>("icon");
        const int active = int(CustomerQuickActions::TicketingIcon::Active);
        const int invited = int(CustomerQuickActions::TicketingIcon::Invited);
        const int inactive = int(CustomerQuickActions::TicketingIcon::Inactive);
        QTest::newRow("active") << true << "active" << "Self Ticketing attivo" << active;
        QTest::newRow("invited") << true << "invited" << "Self Ticketing: invito in attesa" << invited;
        QTest::newRow("other status") << true << "revoked" << "Attiva Self Ticketing" << inactive;
        QTest::newRow("no status") << true << "-" << "Attiva Self Ticketing" << inactive;
        QTest::newRow("read failed") << false << "-" << "Self Ticketing: stato non disponibile" << inactive;
        // The two inputs act separately: a failed read replaces the text, while the icon still
        // comes from the status alone.
        QTest::newRow("read failed, icon still follows status") << false << "active" << "Self Ticketing: stato non disponibile" << active;
    }

    void ticketingToolTip()
    {
        QFETCH(bool, known);
        QFETCH(QString, status);
        QFETCH(QString, toolTip);
        QFETCH(int, icon);
        int opened = 0;
        // The "-" cell turns into nullopt, so the widget receives no status at all rather than an
        // unknown text.
        const std::optional<QString> given = status == QLatin1String("-") ? std::nullopt : std::optional<QString>(status);
        CustomerQuickActions actions({.onOpenMap = {}, .onOpenSelfTicketing = [&opened] { ++opened; },
                                      .ticketingStatus = given, .ticketingStatusKnown = known, .selected = false});
        QToolButton *button = actions.selfTicketingButton();
        QVERIFY(button);
        QCOMPARE(button->toolTip(), toolTip);
        QCOMPARE(button->property("ticketingIcon").toInt(), icon);
        button->click();
        QCOMPARE(opened, 1);
    }

    void mapButtonAndMarker()
    {
        int maps = 0;
        CustomerQuickActions without({.onOpenMap = {}, .onOpenSelfTicketing = {}, .ticketingStatus = {},
                                      .ticketingStatusKnown = true, .selected = true});
        QVERIFY(!without.mapButton()->isEnabled());
        QCOMPARE(without.mapButton()->toolTip(), QStringLiteral("Indirizzo non disponibile"));
        // Without a callback the button does not exist: the accessor gives null, and the search by
        // object name proves that no hidden button is left in the widget.
        QVERIFY(!without.selfTicketingButton());
        QVERIFY(!without.findChild<QToolButton *>(QStringLiteral("customerSelfTicketingButton")));
        QCOMPARE(without.findChild<QLabel *>(QStringLiteral("customerSelectionMarker"))->property("selectedMarker").toBool(), true);

        CustomerQuickActions with({.onOpenMap = [&maps] { ++maps; }, .onOpenSelfTicketing = {}, .ticketingStatus = {},
                                   .ticketingStatusKnown = true, .selected = false});
        QVERIFY(with.mapButton()->isEnabled());
        QCOMPARE(with.mapButton()->toolTip(), QStringLiteral("Apri in Maps"));
        with.mapButton()->click();
        QCOMPARE(maps, 1);
        QCOMPARE(with.findChild<QLabel *>(QStringLiteral("customerSelectionMarker"))->property("selectedMarker").toBool(), false);
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp.
MORVANE_TEST_MAIN(CustomerQuickActionsTest)
#include "customer_quick_actions_test.moc"
