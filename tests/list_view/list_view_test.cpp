#include "runner/test_entry.h"
#include "widgets/lists/card_list_area.h"
#include "widgets/lists/card_list_model.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/lists/list_card.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(QList<int>)

namespace {

// A register the size of a small company's: rows with a name, a city and a type.
struct RegisterRow
{
    QString id;
    QString name;
    QString city;
    bool company;
};

const QList<RegisterRow> kRows = {
    {"r0", "Beta Impianti", "Torino", true}, {"r1", "anna Bianchi", "Roma", false}, {"r2", "Alfa", "Milano", true},
    {"r3", "alfa", "Torino", false}, // same name, other case: keeps its place after r2
    {"r4", "Carlo Torino", "Asti", false},   {"r5", "ALFA", "Bari", false},
};

void load(CardListModel &model, const QList<RegisterRow> &rows = kRows)
{
    model.setRows(
        rows, [](const RegisterRow &row) { return row.id; },
        [](const RegisterRow &row) {
            return CardListModel::searchKey({row.name, row.city});
        },
        [](const RegisterRow &row) { return row.name; });
}

} // namespace

class ListViewTest final : public QObject
{
    Q_OBJECT

private slots:
    void filterKeepsRowsInOrder_data();
    void filterKeepsRowsInOrder();
    void typedQueriesFindWhatAFreshFilterFinds_data();
    void typedQueriesFindWhatAFreshFilterFinds();
    void newRowsReplaceTheOldAtOnce();
    void selectionSurvivesFilterChange();
    void selectAllTakesOnlyVisibleRows();
    void statesShow();
    void densityChangesCardHeight_data();
    void densityChangesCardHeight();
    void scrollingBindsOnlyRowsOnScreen();
    void rowsOfTheirOwnHeight();
    void rowsTallerThanGuessedAreBuiltOnlyOnScreen();
    void aButtonReachedByTabComesIntoView();
    void aRowsOwnClickMayRebuildTheList();
    void aCardWithoutPictureLeavesNoGap();
    void aRowStillShownKeepsItsTrailingWidget();
    void aKeptTrailingWidgetIsPointedAtItsNewRow();

private:
    std::unique_ptr<CardListView> makeView(CardListModel &model);
};

void ListViewTest::filterKeepsRowsInOrder_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("companiesOnly");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QList<int>>("expected");
    // Equal keys (alfa, Alfa, ALFA) keep the order they came in, both ways.
    QTest::newRow("all, by lower-cased name") << "" << false << false << QList<int>{2, 3, 5, 1, 0, 4};
    QTest::newRow("all, descending") << "" << false << true << QList<int>{4, 0, 1, 2, 3, 5};
    QTest::newRow("name or city, any case") << "TORINO" << false << false << QList<int>{3, 0, 4};
    QTest::newRow("blanks around are dropped") << "  bari " << false << false << QList<int>{5};
    QTest::newRow("a query never spans two fields") << "impianti torino" << false << false << QList<int>{};
    QTest::newRow("row test and query together") << "alfa" << true << false << QList<int>{2};
    QTest::newRow("row test, descending") << "" << true << true << QList<int>{0, 2};
    QTest::newRow("nothing matches") << "zeta" << false << false << QList<int>{};
}

void ListViewTest::filterKeepsRowsInOrder()
{
    QFETCH(QString, query);
    QFETCH(bool, companiesOnly);
    QFETCH(bool, descending);
    QFETCH(QList<int>, expected);
    CardListModel model;
    load(model);
    if (companiesOnly)
        model.setRowTest([](int row) { return kRows[row].company; });
    model.setDescending(descending);
    model.setQuery(query);
    QCOMPARE(model.visibleRows(), expected);
    // Clearing the query gives back every row the test lets through, in order.
    model.setQuery(QString());
    QCOMPARE(model.visibleRows().size(), companiesOnly ? 2 : kRows.size());
}

void ListViewTest::typedQueriesFindWhatAFreshFilterFinds_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<bool>("descending");
    // Each step is what the field holds after a key; a query that holds the one before looks only
    // at the rows still shown, any other looks at every row again.
    QTest::newRow("typing on") << QStringList{"a", "al", "alf", "alfa"} << false;
    QTest::newRow("typing on, descending") << QStringList{"t", "to", "tor"} << true;
    // "i" is found first in "impianti", "in" only later, in "torino".
    QTest::newRow("the longer query found further on") << QStringList{"i", "in", "ino"} << false;
    QTest::newRow("a key taken back") << QStringList{"to", "tor", "to", "t"} << false;
    QTest::newRow("a key put in front") << QStringList{"orino", "torino"} << false;
    QTest::newRow("another text of the same length") << QStringList{"alfa", "asti"} << false;
    QTest::newRow("cleared and typed again") << QStringList{"bari", "", "b"} << false;
}

void ListViewTest::typedQueriesFindWhatAFreshFilterFinds()
{
    QFETCH(QStringList, typed);
    QFETCH(bool, descending);
    CardListModel model;
    load(model);
    model.setDescending(descending);
    for (const QString &query : typed) {
        model.setQuery(query);
        CardListModel fresh;
        load(fresh);
        fresh.setDescending(descending);
        fresh.setQuery(query);
        QCOMPARE(model.visibleRows(), fresh.visibleRows());
    }
    // A row test changed and told: the next key narrows what that test lets through.
    model.setRowTest([](int row) { return kRows[row].company; });
    model.setQuery(typed.constLast() + QStringLiteral("i"));
    CardListModel fresh;
    load(fresh);
    fresh.setDescending(descending);
    fresh.setRowTest([](int row) { return kRows[row].company; });
    fresh.setQuery(typed.constLast() + QStringLiteral("i"));
    QCOMPARE(model.visibleRows(), fresh.visibleRows());
}

void ListViewTest::newRowsReplaceTheOldAtOnce()
{
    CardListModel model;
    load(model);
    model.setQuery(QStringLiteral("alfa"));
    model.toggleSelected(QStringLiteral("r2"));
    model.toggleSelected(QStringLiteral("r4"));
    QSignalSpy visible(&model, &CardListModel::visibleRowsChanged);
    // A reload: r4 is gone, a new row matches the query that stays typed.
    load(model, {{"r2", "Alfa", "Milano", true}, {"r9", "Alfa Nuova", "Genova", true}, {"r0", "Beta", "Torino", true}});
    QCOMPARE(visible.count(), 1);
    QCOMPARE(model.visibleRows(), (QList<int>{0, 1}));
    QCOMPARE(model.selection(), QSet<QString>{QStringLiteral("r2")});
}

void ListViewTest::selectionSurvivesFilterChange()
{
    CardListModel model;
    load(model);
    std::unique_ptr<CardListView> view = makeView(model);
    view->setSelectable(true);
    // Select two rows by their check boxes, as a user does.
    for (ListCard *card : view->visibleCards())
        if (card->row() == 0 || card->row() == 1)
            card->check()->click();
    QCOMPARE(model.selection(), (QSet<QString>{QStringLiteral("r0"), QStringLiteral("r1")}));

    model.setQuery(QStringLiteral("beta"));
    QCOMPARE(view->visibleCards().size(), 1);
    QVERIFY(view->visibleCards().first()->check()->isChecked());
    QCOMPARE(model.selection().size(), 2); // anna is hidden, still selected

    model.setQuery(QString());
    int checked = 0;
    for (ListCard *card : view->visibleCards()) {
        QCOMPARE(card->check()->isChecked(), card->row() == 0 || card->row() == 1);
        checked += card->check()->isChecked();
    }
    QCOMPARE(checked, 2);
}

void ListViewTest::selectAllTakesOnlyVisibleRows()
{
    CardListModel model;
    load(model);
    model.toggleSelected(QStringLiteral("r1")); // selected, then hidden by the filter
    model.setRowTest([](int row) { return kRows[row].company; });
    model.toggleSelectAllVisible();
    QCOMPARE(model.selection(), (QSet<QString>{"r0", "r1", "r2"}));
    // All visible rows selected: the same action unselects them, the hidden one stays.
    model.toggleSelectAllVisible();
    QCOMPARE(model.selection(), QSet<QString>{"r1"});
    // Some visible selected: the action completes the selection instead of clearing it.
    model.toggleSelected(QStringLiteral("r2"));
    model.toggleSelectAllVisible();
    QCOMPARE(model.selection(), (QSet<QString>{"r0", "r1", "r2"}));
}

void ListViewTest::statesShow()
{
    CardListModel model;
    CardListView::Names names;
    names.empty = QStringLiteral("nothingHere");
    CardListView view(&model, names);
    view.setDescribe([](int row) {
        ListCard::Content content;
        content.title = kRows[row].name;
        return content;
    });
    view.setEmptyText(QStringLiteral("Nessun impianto presente."));
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    view.setLoading(true);
    QVERIFY(view.findChild<QProgressBar *>(names.progress)->isVisible());
    load(model); // rows that land during loading stay behind the progress
    QCOMPARE(view.state(), CardListView::State::Loading);
    QVERIFY(view.visibleCards().isEmpty());

    view.setLoading(false);
    QCOMPARE(view.state(), CardListView::State::List);
    QCOMPARE(view.visibleCards().size(), kRows.size());

    model.setQuery(QStringLiteral("zeta"));
    auto *empty = view.findChild<Text *>(names.empty);
    QVERIFY(empty && empty->isVisible());
    QCOMPARE(empty->literal(), QStringLiteral("Nessun impianto presente."));

    view.setError(QStringLiteral("Errore caricamento impianti: rete assente"));
    auto *error = view.findChild<Text *>(names.error);
    QVERIFY(error && error->isVisible());
    QVERIFY(!empty->isVisible());
    QCOMPARE(error->literal(), QStringLiteral("Errore caricamento impianti: rete assente"));

    view.setError(QString());
    model.setQuery(QString());
    QCOMPARE(view.state(), CardListView::State::List);
}

void ListViewTest::densityChangesCardHeight_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("wide: complete lines side by side") << 1200;
    QTest::newRow("narrow") << 420;
}

void ListViewTest::densityChangesCardHeight()
{
    QFETCH(int, width);
    CardListModel model;
    load(model);
    std::unique_ptr<CardListView> view = makeView(model);
    view->resize(width, 600);
    view->setNarrow(width < 700);
    QHash<ListDensity, int> heights;
    QHash<ListDensity, int> lines;
    for (ListDensity density : {ListDensity::Compact, ListDensity::Medium, ListDensity::Complete}) {
        view->setDensity(density);
        QCoreApplication::processEvents();
        ListCard *card = view->visibleCards().first();
        heights.insert(density, card->height());
        int shown = 0;
        for (Text *text : card->findChildren<Text *>())
            shown += text->isVisibleTo(card) && !text->text().isEmpty();
        lines.insert(density, shown);
    }
    QCOMPARE(lines[ListDensity::Compact], 1);
    QCOMPARE(lines[ListDensity::Medium], 2);
    QCOMPARE(lines[ListDensity::Complete], 3);
    QVERIFY(heights[ListDensity::Compact] < heights[ListDensity::Medium]);
    QVERIFY(heights[ListDensity::Medium] < heights[ListDensity::Complete]);
    // Cards follow one another without overlapping.
    const QList<ListCard *> cards = view->visibleCards();
    for (int i = 1; i < cards.size(); ++i)
        QVERIFY(cards[i]->y() >= cards[i - 1]->y() + cards[i - 1]->height());
    // A line shown at every density adds height to each.
    view->setFixedLines(1);
    QCoreApplication::processEvents();
    QVERIFY(view->visibleCards().first()->height() > heights[ListDensity::Complete]);
}

void ListViewTest::scrollingBindsOnlyRowsOnScreen()
{
    QList<RegisterRow> many;
    for (int i = 0; i < 5000; ++i)
        many.append({QStringLiteral("id%1").arg(i), QStringLiteral("Cliente %1").arg(i, 5, 10, QLatin1Char('0')),
                     QStringLiteral("Torino"), false});
    CardListModel model;
    load(model, many);
    int described = 0;
    CardListView view(&model, {});
    view.setDescribe([&](int row) {
        ++described;
        ListCard::Content content;
        content.title = many[row].name;
        return content;
    });
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const int onScreen = int(view.visibleCards().size());
    QVERIFY(onScreen > 0 && onScreen < 20);
    QScrollBar *bar = view.area()->verticalScrollBar();
    described = 0;
    bar->setValue(bar->maximum());
    QVERIFY(described <= onScreen + 2);
    const QList<ListCard *> cards = view.visibleCards();
    QCOMPARE(cards.last()->row(), 4999);
    QCOMPARE(cards.last()->findChild<Text *>(QStringLiteral("listCardTitle"))->literal(),
             QStringLiteral("Cliente 04999"));
}

// Rows the page draws itself, each as high as it needs: only those on screen are made, they
// follow one another without gaps or overlaps, and a row that grows moves the ones below.
void ListViewTest::rowsOfTheirOwnHeight()
{
    QList<RegisterRow> many;
    for (int i = 0; i < 300; ++i)
        many.append({QStringLiteral("id%1").arg(i), QStringLiteral("Riga %1").arg(i, 3, 10, QLatin1Char('0')),
                     QString(), false});
    CardListModel model;
    load(model, many);
    QSet<int> tall;
    int made = 0;
    CardListView view(&model, {});
    view.setRowWidget([&](int row, QWidget *parent) {
        ++made;
        auto *widget = new QWidget(parent);
        widget->setObjectName(many[row].id);
        widget->setFixedHeight(tall.contains(row) ? 150 : 30 + (row % 3) * 20);
        return widget;
    });
    view.resize(500, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(!view.area()->visibleRowWidgets().isEmpty());
    const auto placed = [&view] {
        const QList<std::pair<int, QWidget *>> shown = view.area()->visibleRowWidgets();
        for (int i = 1; i < shown.size(); ++i) {
            const QWidget *above = shown[i - 1].second;
            if (shown[i].first != shown[i - 1].first + 1
                || shown[i].second->y() != above->y() + above->height() + CardListArea::kCardSpacing)
                return false;
        }
        return true;
    };
    QVERIFY(placed());
    QVERIFY(view.area()->visibleRowWidgets().size() < 20);
    QVERIFY(made < 40);

    const QList<std::pair<int, QWidget *>> before = view.area()->visibleRowWidgets();
    const int secondTop = before.at(1).second->y();
    tall.insert(0);
    view.rebind();
    const QList<std::pair<int, QWidget *>> after = view.area()->visibleRowWidgets();
    QCOMPARE(after.first().second->height(), 150);
    QCOMPARE(after.at(1).second->y(), secondTop + 150 - before.first().second->height());
    QVERIFY(placed());

    QScrollBar *bar = view.area()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QTRY_COMPARE(view.area()->visibleRowWidgets().last().first, 299);
    QVERIFY(placed());
    QVERIFY(view.findChild<QWidget *>(QStringLiteral("id299")));
    QVERIFY(!view.findChild<QWidget *>(QStringLiteral("id0"))); // gone with the rows off screen
}

// Rows far taller than the height guessed for rows not yet measured: only those that reach into
// the view are built (each may be costly: a card of many widgets).
void ListViewTest::rowsTallerThanGuessedAreBuiltOnlyOnScreen()
{
    QList<RegisterRow> many;
    for (int i = 0; i < 50; ++i)
        many.append({QStringLiteral("id%1").arg(i), QStringLiteral("Riga %1").arg(i), QString(), false});
    CardListModel model;
    load(model, many);
    QSet<int> made;
    CardListView view(&model, {});
    view.setRowWidget([&](int row, QWidget *parent) {
        made.insert(row);
        auto *widget = new QWidget(parent);
        widget->setFixedHeight(200);
        return widget;
    });
    view.resize(500, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(!view.area()->visibleRowWidgets().isEmpty());
    QCOMPARE(view.area()->viewport()->height(), 400);
    // 0–200 and 208–408 reach into the 400 px view; the third would start below it.
    QCOMPARE(made, (QSet<int>{0, 1}));
    QCOMPARE(view.area()->visibleRowWidgets().size(), 2);
}

// Tab moves to a row's button half below the view: the list scrolls it wholly into view.
void ListViewTest::aButtonReachedByTabComesIntoView()
{
    QList<RegisterRow> rows;
    for (int i = 0; i < 10; ++i)
        rows.append({QStringLiteral("id%1").arg(i), QStringLiteral("Riga %1").arg(i), QString(), false});
    CardListModel model;
    load(model, rows);
    CardListView view(&model, {});
    view.setRowWidget([&](int row, QWidget *parent) {
        auto *widget = new QWidget(parent);
        widget->setFixedHeight(150);
        auto *button = new QPushButton(QStringLiteral("Apri"), widget);
        button->setObjectName(rows[row].id);
        button->setGeometry(10, 110, 80, 30);
        return widget;
    });
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Rows at 0 and 158: the second row's button spans 268–298, across the lower edge at 280.
    view.resize(400, 280);
    QTRY_COMPARE(view.area()->viewport()->height(), 280);
    auto *first = view.findChild<QPushButton *>(QStringLiteral("id0"));
    QVERIFY(first);
    first->setFocus();
    QCOMPARE(view.area()->verticalScrollBar()->value(), 0);
    QTest::keyClick(first, Qt::Key_Tab);
    auto *second = view.findChild<QPushButton *>(QStringLiteral("id1"));
    QVERIFY(second && second->hasFocus());
    const QRect shown(second->mapTo(view.area()->viewport(), QPoint(0, 0)), second->size());
    QVERIFY(view.area()->verticalScrollBar()->value() > 0);
    QVERIFY(view.area()->viewport()->rect().contains(shown));
}

// A button inside a row that rebuilds the list (an expansion, a busy mark) survives its own click.
void ListViewTest::aRowsOwnClickMayRebuildTheList()
{
    CardListModel model;
    load(model);
    CardListView view(&model, {});
    int clicks = 0;
    view.setRowWidget([&](int row, QWidget *parent) {
        auto *button = new QPushButton(kRows[row].name, parent);
        button->setObjectName(QStringLiteral("rowButton") + kRows[row].id);
        QObject::connect(button, &QPushButton::clicked, &view, [&] {
            ++clicks;
            view.rebind();
        });
        return button;
    });
    view.resize(500, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QPushButton *first = nullptr;
    QTRY_VERIFY((first = view.findChild<QPushButton *>(QStringLiteral("rowButtonr2"))));
    QTest::mouseClick(first, Qt::LeftButton);
    QCOMPARE(clicks, 1);
    QPushButton *again = view.findChild<QPushButton *>(QStringLiteral("rowButtonr2"));
    QVERIFY(again && again != first && again->isVisible());
    QCOMPARE(view.findChildren<QPushButton *>(QStringLiteral("rowButtonr2")).size(), 1);
}

// A list whose rows have no picture starts the text where the picture would be; a card bound
// again to a row with one shows it again (cards are reused as the list scrolls).
void ListViewTest::aCardWithoutPictureLeavesNoGap()
{
    ListCard card({}, {}, nullptr);
    card.resize(600, card.sizeHint().height());
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QPixmap round(40, 40);
    round.fill(Qt::blue);
    const auto titleLeft = [&card](const QPixmap &picture) {
        ListCard::Content content;
        content.title = QStringLiteral("Commessa 1");
        content.picture = picture;
        card.bind(0, content);
        card.layout()->activate();
        return card.findChild<Text *>(QStringLiteral("listCardTitle"))->x();
    };
    const int withPicture = titleLeft(round);
    QVERIFY(card.findChild<QLabel *>(QStringLiteral("listCardPicture"))->isVisible());
    const int without = titleLeft(QPixmap());
    QVERIFY(!card.findChild<QLabel *>(QStringLiteral("listCardPicture"))->isVisible());
    QVERIFY2(without <= withPicture - 40, qPrintable(QStringLiteral("%1 vs %2").arg(without).arg(withPicture)));
    QCOMPARE(titleLeft(round), withPicture);
}

std::unique_ptr<CardListView> ListViewTest::makeView(CardListModel &model)
{
    CardListView::Names names;
    names.card.details = {QStringLiteral("city"), QStringLiteral("kind")};
    auto view = std::make_unique<CardListView>(&model, names);
    view->setDescribe([](int row) {
        ListCard::Content content;
        content.title = kRows[row].name;
        content.details = {{kRows[row].city, QStringLiteral("◉")},
                           {kRows[row].company ? QStringLiteral("Azienda") : QStringLiteral("Privato"), {}}};
        content.fixed = {QStringLiteral("Canone non inserito")};
        return content;
    });
    view->resize(900, 700);
    view->show();
    [&] { QVERIFY(QTest::qWaitForWindowExposed(view.get())); }();
    return view;
}

MORVANE_TEST_MAIN(ListViewTest)
#include "list_view_test.moc"

// A row that stays on screen while the search narrows the list keeps its card's trailing widget
// (nothing is built for it again); a changed key or a widget without a key gets a new one, and each
// widget stays beside its own row's title.
void ListViewTest::aRowStillShownKeepsItsTrailingWidget()
{
    CardListModel model;
    load(model);
    QHash<QString, int> version;
    int built = 0;
    bool keyed = true;
    CardListView view(&model, {});
    view.setDescribe([&](int row) {
        ListCard::Content content;
        content.title = kRows[row].name;
        const QString id = kRows[row].id;
        content.trailing = [&built, id](QWidget *parent) {
            ++built;
            return new QPushButton(id, parent);
        };
        if (keyed)
            content.trailingKey = id + u'|' + QString::number(version.value(id));
        return content;
    });
    view.resize(600, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The card names its trailing widget itself: found by what the widget shows.
    const auto trailingOf = [&view](const QString &id) -> QPushButton * {
        for (QPushButton *button : view.findChildren<QPushButton *>())
            if (button->text() == id)
                return button;
        return nullptr;
    };
    const auto shownBeside = [&view](const QString &id) {
        for (ListCard *card : view.visibleCards()) {
            auto *button = card->findChild<QPushButton *>();
            if (button && button->isVisible() && button->text() == id)
                return card->findChild<Text *>(QStringLiteral("listCardTitle"))->literal();
        }
        return QString();
    };
    QCOMPARE(int(view.visibleCards().size()), int(kRows.size()));
    QPointer<QPushButton> alfa = trailingOf(QStringLiteral("r2"));
    QVERIFY(alfa);
    built = 0;

    // "alfa" keeps r2, r3 and r5, which move up: their widgets go with them.
    model.setQuery(QStringLiteral("alfa"));
    QCOMPARE(int(view.visibleCards().size()), 3);
    QCOMPARE(built, 0);
    QCOMPARE(trailingOf(QStringLiteral("r2")), alfa.data());
    QCOMPARE(shownBeside(QStringLiteral("r2")), QStringLiteral("Alfa"));
    QCOMPARE(shownBeside(QStringLiteral("r5")), QStringLiteral("ALFA"));

    // Back to every row: each widget stands beside its own row's title, whichever card it is on.
    model.setQuery(QString());
    QVERIFY(built <= 3);
    QCOMPARE(trailingOf(QStringLiteral("r2")), alfa.data());
    for (const RegisterRow &row : kRows)
        QCOMPARE(shownBeside(row.id), row.name);

    // A changed key (the row's data or rights changed) makes its widget again.
    built = 0;
    version[QStringLiteral("r2")] = 1;
    view.rebind();
    QCOMPARE(built, 1);
    QTRY_VERIFY(!alfa);

    // Without a key every binding makes its widget, as before.
    keyed = false;
    built = 0;
    view.rebind();
    QCOMPARE(built, int(kRows.size()));
}

void ListViewTest::aKeptTrailingWidgetIsPointedAtItsNewRow()
{
    CardListModel model;
    load(model);
    int built = 0;
    CardListView view(&model, {});
    view.setDescribe([&](int row) {
        ListCard::Content content;
        content.title = kRows[row].name;
        content.trailing = [&built](QWidget *parent) {
            ++built;
            return new QPushButton(parent);
        };
        // One look for every row: the widget stays on its card and is told the row it now serves.
        content.trailingKey = QStringLiteral("same");
        content.rebindTrailing = [id = kRows[row].id](QWidget *widget) {
            static_cast<QPushButton *>(widget)->setText(id);
        };
        return content;
    });
    view.resize(600, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const auto checkEachCard = [&view] {
        for (ListCard *card : view.visibleCards())
            QCOMPARE(card->findChild<QPushButton *>()->text(), kRows[card->row()].id);
    };
    QCOMPARE(built, int(kRows.size()));
    checkEachCard();
    // "torino" moves r3, r0 and r4 onto the first three cards, each under another row than before.
    model.setQuery(QStringLiteral("torino"));
    QCOMPARE(int(view.visibleCards().size()), 3);
    checkEachCard();
    model.setQuery(QString());
    checkEachCard();
    QCOMPARE(built, int(kRows.size()));
}
