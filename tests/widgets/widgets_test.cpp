/*
 * Drives the application's widgets in real Qt windows and checks what a user would see: geometry,
 * focus, drawn pixels, texts and the results that awaited pages and dialogs hand back. Each test
 * builds its own window, waits until it is exposed or active, sends input or changes state, then
 * looks at the outcome, if need be after the event loop has run. Pages and dialogs report through
 * coroutines, so their results are kept where the test can read them, with processEvents() between
 * the close and the check. State shared by the whole process (the root navigator, the preferences,
 * the default locale, the application theme) is put back by the test that changes it. Readability
 * is judged by contrast ratios computed from grabbed pixels.
 */
#include "runner/test_entry.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/screenshots.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "platform/platform.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "theme/morvane_theme.h"
#include "pages/safe/safe_widgets.h"
#include "widgets/calendar/marked_month_grid.h"
#include "widgets/controls/date_picker_dialog.h"
#include "widgets/controls/dialog_buttons.h"
#include "widgets/controls/focus_ring.h"
#include "widgets/controls/label_column.h"
#include "widgets/controls/menu_placement.h"
#include "widgets/controls/submit_on_enter.h"
#include "widgets/controls/text_lines_height.h"
#include "widgets/controls/wheel_guard.h"
#include "widgets/home/dashboard_status_strip.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QHash>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QDialog>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QScopeGuard>

#include <memory>
#include <tuple>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// The text doubles as the object name, so a test can tell which page is on top from
// currentPage()->objectName(). The label has no parent: it belongs to the navigator or layout it
// is handed to.
QLabel *page(const QString &name)
{
    auto *label = new QLabel(name);
    label->setObjectName(name);
    return label;
}

// A wheel turn as the window system delivers it: spontaneous, so QApplication passes an ignored
// one on to the parents as it does for the user's mouse.
void turnWheel(QWidget *target, int delta)
{
    // The event carries the position twice, in the target's own coordinates and in global ones.
    // The angle delta counts eighths of a degree, so 120 is one notch of a usual mouse (15
    // degrees), and the -120 the tests pass turns towards the user, which scrolls down. The pixel
    // delta stays null, so the angle delta is what counts.
    const QPointF local(target->rect().center());
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // QEvent has no public setter for this flag; Qt Test's helper class reaches it. It has to be
    // set before notify(), which looks at it when the target ignores the wheel.
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(target, &event);
}

// processEvents() leaves deleteLater() requests waiting, so a test that checks whether an object
// is gone must ask for this event type by name. The null receiver means the requests of all
// objects in this thread.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Relative luminance as WCAG defines it: each sRGB channel is scaled to 0..1 and made linear, then
// weighted by how bright the eye sees it. The weights add up to 1, so black gives 0 and white
// gives 1.
double relativeLuminance(QRgb colour)
{
    const auto channel = [](int value) {
        const double v = value / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) + 0.0722 * channel(qBlue(colour));
}

// The contrast of a control's text with its background: the most frequent colour is the
// background, the pixel furthest from it is the core of a glyph.
double strongestContrast(const QImage &picture)
{
    // RGB32 has no transparency, so pixels of the same red, green and blue are counted as one
    // colour.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    // Starts below any real count, so the first colour met is taken as background at once. Of two
    // equally frequent colours the first in the hash's order wins, and that order is arbitrary.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            std::tie(background, most) = std::pair(it.key(), it.value());
    const double behind = relativeLuminance(background);
    // 1.0 is the contrast of a colour with itself, so a picture of a single colour, or an empty
    // one, gives 1.0 and falls short of any threshold.
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ink = relativeLuminance(it.key());
        // The lighter one goes on top, so dark text on light and light text on dark are measured
        // alike. Black on white gives (1 + 0.05) / (0 + 0.05) = 21, the largest ratio there is.
        // How often a colour occurs matters for the background alone; one pixel is enough to count
        // here.
        best = std::max(best, (std::max(ink, behind) + 0.05) / (std::min(ink, behind) + 0.05));
    }
    return best;
}

// Runs `task` detached and keeps its result where the test can look, like a page awaiting a push.
struct PushWatch
{
    // Shared with the coroutine, so the result has a place to go even when the watch is destroyed
    // first; a copy of a watch looks at the same result. The outer optional tells "not completed
    // yet" from "completed with an invalid QVariant", which is what an empty pop gives.
    std::shared_ptr<std::optional<QVariant>> result = std::make_shared<std::optional<QVariant>>();

    void watch(QCoro::Task<QVariant> task)
    {
        // The task and the result are passed as parameters, not captured: parameters are moved
        // into the coroutine's frame, while captures would die with this temporary lambda at the
        // end of the statement. The returned task is dropped on purpose, as a QCoro coroutine
        // starts at once and goes on without its task object.
        [](QCoro::Task<QVariant> task, std::shared_ptr<std::optional<QVariant>> result) -> QCoro::Task<> {
            *result = co_await std::move(task);
        }(std::move(task), result);
    }
    bool done() const { return result->has_value(); }
    // The marker text keeps a push that is still waiting apart from one that completed empty,
    // whose value is an invalid QVariant, and it shows up readably when a QCOMPARE fails.
    QVariant value() const { return result->value_or(QVariant(QStringLiteral("<not completed>"))); }
};

} // namespace

// Qt Test runs the private slots one by one. A slot whose name ends in _data fills a table for the
// slot of the same name without that ending, which then runs once per row and reads the columns
// with QFETCH; the column names and types in the two must match exactly.
class WidgetsTest : public QObject
{
    Q_OBJECT

private slots:
    // A disabled save button keeps its label readable in both themes: the dark theme's translucent
    // divider, drawn solid, made its background as light as its label.
    void dialogButtons_disabledSaveReadable_data()
    {
        QTest::addColumn<ThemeMode>("mode");
        QTest::newRow("light") << ThemeMode::Light;
        QTest::newRow("dark") << ThemeMode::Dark;
    }

    void dialogButtons_disabledSaveReadable()
    {
        QFETCH(ThemeMode, mode);
        // The theme is kept in a variable because it is needed twice: to style the dialog, and
        // later for the text colour that the drawn background is compared with.
        const MorvaneThemeData theme = MorvaneTheme::forMode(mode);
        QDialog dialog;
        theme.applyTo(&dialog);
        auto *row = new QHBoxLayout(&dialog);
        const DialogButtons buttons = DialogButtons::make(&dialog, &dialog, QStringLiteral("Salva"));
        row->addWidget(buttons.save);
        buttons.save->setEnabled(false);
        dialog.resize(240, 80);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The whole dialog is grabbed, not the button alone, so a translucent fill is measured
        // over what really lies behind it.
        const QImage shot = dialog.grab().toImage();
        // One point of the button's fill: 24 pixels in from its left edge at half height, moved
        // into dialog coordinates. The image is in device pixels, so at a ratio of 2 the point
        // (40, 30) is read at (80, 60).
        const QColor background = shot.pixelColor(buttons.save->mapTo(&dialog, QPoint(24, buttons.save->height() / 2))
                                                   * shot.devicePixelRatio());
        const auto luminance = [](const QColor &c) {
            const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double a = luminance(background);
        // The label's colour is taken from the theme, not from the picture, so the edges of the
        // glyphs, which blend into the background, can't lower the result.
        const double b = luminance(theme.onSurface);
        const double contrast = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        // The ratio is the same whichever of the two is lighter, so one bound serves both themes.
        // On failure the message gives the background's colour and the ratio reached.
        QVERIFY2(contrast >= 3.0, qPrintable(background.name() + QStringLiteral(" ") + QString::number(contrast)));
    }

    // A text area sized for its lines shows them whole under the theme's padding and border, with
    // focus (a thicker border) or without: the chat's composer showed only the tops of the letters.
    void textLinesHeight_showsWholeLines_data()
    {
        QTest::addColumn<ThemeMode>("mode");
        QTest::addColumn<int>("lines");
        QTest::newRow("light, one line") << ThemeMode::Light << 1;
        QTest::newRow("dark, three lines") << ThemeMode::Dark << 3;
    }

    void textLinesHeight_showsWholeLines()
    {
        QFETCH(ThemeMode, mode);
        QFETCH(int, lines);
        QWidget window;
        MorvaneTheme::forMode(mode).applyTo(&window);
        auto *column = new QVBoxLayout(&window);
        auto *edit = new QPlainTextEdit(&window);
        column->addWidget(edit);
        column->addStretch();
        // One word per line: with three lines the text is the word three times with two line
        // breaks between, so no line is long enough to wrap at this window's width.
        edit->setPlainText(QStringList(lines, QStringLiteral("Buongiorno")).join(u'\n'));
        edit->setFixedHeight(textLinesHeight(edit, lines));
        window.resize(320, 300);
        window.show();
        window.activateWindow();
        // Active, not just exposed: a widget gets the keyboard focus only in the active window,
        // and the second half of the test depends on it.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // What the text itself takes: its lines plus the document's margin above and below. With a
        // line spacing of 18 and a margin of 4, three lines need 3 * 18 + 2 * 4 = 62 pixels.
        const int needed = lines * edit->fontMetrics().lineSpacing() + 2 * int(edit->document()->documentMargin());
        // The viewport is what remains of the fixed height once the border and padding are taken
        // off, so this is the room the letters really have. The widget's own height would pass
        // even with the lines cut.
        QVERIFY2(edit->viewport()->height() >= needed, qPrintable(QString::number(edit->viewport()->height())));
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        QVERIFY2(edit->viewport()->height() >= needed, qPrintable(QString::number(edit->viewport()->height())));
    }

    // Over an editor without focus the wheel scrolls the form; once the user chose the editor it
    // steps the value as usual.
    void wheelChangesOnlyAFocusedEditor_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"combo", "editable combo", "spin", "double spin", "date", "time", "date time"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void wheelChangesOnlyAFocusedEditor()
    {
        QFETCH(QString, kind);
        // Runs again for each row on the same application object, so installing the guard has to
        // stand being repeated.
        installWheelGuard(*qApp);
        QScrollArea area;
        area.setWidgetResizable(true);
        auto *form = new QWidget;
        auto *layout = new QVBoxLayout(form);
        // This field is there to hold the focus, so that the editor under test starts without it.
        auto *name = new QLineEdit;
        layout->addWidget(name);
        layout->addSpacing(300);
        QWidget *editor = nullptr;
        // Reads the editor's value as text, which lets the checks below treat all kinds alike. The
        // lambdas keep a plain pointer to the editor, which lives as long as the scroll area.
        std::function<QString()> value;
        // Takes in both "combo" and "editable combo"; the prefix then decides whether it can be
        // edited.
        if (kind.endsWith(QStringLiteral("combo"))) {
            auto *box = new QComboBox;
            box->addItems({QStringLiteral("Pianificato"), QStringLiteral("In corso"), QStringLiteral("Annullato")});
            box->setEditable(kind.startsWith(QStringLiteral("editable")));
            // The middle one of three entries, so a step is possible both ways. At either end an
            // unchanged value could just mean that there was nowhere to go.
            box->setCurrentIndex(1);
            editor = box;
            value = [box] { return box->currentText(); };
        } else if (kind == QStringLiteral("spin")) {
            auto *box = new QSpinBox;
            box->setValue(5);
            editor = box;
            value = [box] { return box->text(); };
        } else if (kind == QStringLiteral("double spin")) {
            auto *box = new QDoubleSpinBox;
            box->setValue(2.5);
            editor = box;
            value = [box] { return box->text(); };
        } else {
            QDateTimeEdit *box = kind == QStringLiteral("date") ? new QDateEdit(QDate(2026, 3, 15))
                                 : kind == QStringLiteral("time") ? new QTimeEdit(QTime(10, 30))
                                                                  : new QDateTimeEdit(QDateTime(QDate(2026, 3, 15), QTime(10, 30)));
            editor = box;
            value = [box] { return box->text(); };
        }
        layout->addWidget(editor);
        // Together with the 300 above, this makes the form more than 1200 pixels tall in an area
        // 400 high, so the scroll bar has a range to move in.
        layout->addSpacing(900);
        area.setWidget(form);
        area.resize(300, 400);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        name->setFocus();
        QTRY_VERIFY(name->hasFocus());
        const QString before = value();
        QWidget *target = editor;
        // In an editable combo box the line edit covers the text part, so that child, not the box,
        // is what the mouse is over.
        if (auto *box = qobject_cast<QComboBox *>(editor); box && box->lineEdit())
            target = box->lineEdit();

        // Without focus three things must hold after the turn: the value is the same, the editor
        // has not taken the focus, and the form has moved down from 0. The last one shows that the
        // wheel was passed on and not just swallowed.
        turnWheel(target, -120);
        QCOMPARE(value(), before);
        QVERIFY(!editor->hasFocus());
        QVERIFY(area.verticalScrollBar()->value() > 0);

        editor->setFocus();
        // An editable combo box hands its focus to the line edit inside it, so a focused
        // descendant counts as well.
        QTRY_VERIFY(editor->hasFocus() || editor->isAncestorOf(QApplication::focusWidget()));
        turnWheel(target, -120);
        // Only that the value changed is checked, not which way: the same turn lowers a number but
        // moves a combo box to a later entry.
        QVERIFY(value() != before);
    }

    // Over a page's month grid the wheel scrolls the page, whether or not a day was clicked
    // first: the month and the chosen day stay (the day's list under the grid showed one day
    // while the grid had turned months away).
    void monthGrid_wheelScrollsThePage()
    {
        QScrollArea area;
        area.setWidgetResizable(true);
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        // The callback answers 0 for every day, so all days of the grid are treated alike.
        auto *grid = new MarkedMonthGrid({.firstDay = QDate(2024, 1, 1), .lastDay = QDate(2035, 12, 31)},
                                         [](QDate) { return 0; });
        grid->setMinimumHeight(280);
        // Neither in the first nor in the last month of the allowed range, so the range itself
        // can't be what stops the grid from turning its month.
        grid->setSelectedDate(QDate(2026, 12, 22));
        layout->addWidget(grid);
        layout->addSpacing(900);
        area.setWidget(page);
        area.resize(500, 400);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // The name Qt gives the table inside its calendar widget. The wheel is sent to that
        // table's viewport, which is what lies under the mouse.
        auto *days = grid->findChild<QAbstractItemView *>(QStringLiteral("qt_calendar_calendarview"));
        QVERIFY(days);
        // Both rounds share one page, and the second goes on from where the first had scrolled to.
        // That is why the position is read anew each time and the page has 900 spare pixels below
        // the grid.
        for (const bool clickedFirst : {false, true}) {
            if (clickedFirst) {
                days->setFocus();
                QTRY_VERIFY(days->hasFocus());
            }
            const int before = area.verticalScrollBar()->value();
            turnWheel(days->viewport(), -120);
            QCOMPARE(grid->monthShown(), 12);
            QCOMPARE(grid->selectedDate(), QDate(2026, 12, 22));
            QVERIFY2(area.verticalScrollBar()->value() > before, clickedFirst ? "after a click" : "at first");
        }
    }

    void navigator_pushCompletesWithThePoppedResult()
    {
        Navigator navigator;
        navigator.setFirstPage(page(QStringLiteral("home")));
        QVERIFY(!navigator.canPop());

        // A QPointer turns null when its object is destroyed, so the test can see that the popped
        // page was deleted without touching freed memory.
        QPointer<QWidget> edit = page(QStringLiteral("edit"));
        PushWatch watch;
        watch.watch(navigator.push(edit));
        QCOMPARE(navigator.currentPage(), edit.data());
        QVERIFY(navigator.canPop());
        QCOMPARE(navigator.depth(), 2);

        navigator.pop(QVariant(true));
        QVERIFY(!watch.done()); // not inside pop(): the popping page's handler finishes first
        QCoreApplication::processEvents();
        QVERIFY(watch.done());
        QCOMPARE(watch.value(), QVariant(true));
        QCOMPARE(navigator.currentPage()->objectName(), QStringLiteral("home"));
        // The page's deletion is checked after the deferred deletes have been carried out; the
        // event processing above does not guarantee them.
        flushDeletes();
        QVERIFY(edit.isNull());
    }

    void navigator_popOnFirstPageDoesNothing()
    {
        Navigator navigator;
        QPointer<QWidget> home = page(QStringLiteral("home"));
        navigator.setFirstPage(home);
        navigator.pop(QVariant(1));
        navigator.popToFirst();
        // Carries out any deletion that was asked for, so a first page wrongly scheduled to go
        // would be gone before the next check.
        flushDeletes();
        QVERIFY(!home.isNull());
        QCOMPARE(navigator.currentPage(), home.data());
        QCOMPARE(navigator.depth(), 1);
    }

    void navigator_popToFirstCompletesEveryPushEmpty()
    {
        Navigator navigator;
        navigator.setFirstPage(page(QStringLiteral("home")));
        QList<QPointer<QWidget>> pages;
        // Constructs three separate watches, each with its own result. Copies of one watch would
        // share a single result, and the first push to complete would make all three look done.
        QList<PushWatch> watches(3);
        for (int i = 0; i < 3; ++i) {
            pages.append(page(QStringLiteral("page%1").arg(i)));
            watches[i].watch(navigator.push(pages.last()));
        }
        // A single call ends all three pushes. Each completes, so no awaiting code is left
        // hanging, and each gets an invalid value because nobody picked a result.
        navigator.popToFirst();
        QCoreApplication::processEvents();
        flushDeletes();
        for (int i = 0; i < 3; ++i) {
            QVERIFY(watches[i].done());
            QVERIFY(!watches[i].value().isValid());
            QVERIFY(pages[i].isNull());
        }
        QCOMPARE(navigator.currentPage()->objectName(), QStringLiteral("home"));
        QVERIFY(!navigator.canPop());
    }

    void navigator_nestedResultsGoToTheirOwnPush()
    {
        Navigator navigator;
        navigator.setFirstPage(page(QStringLiteral("home")));
        PushWatch outer, inner;
        outer.watch(navigator.push(page(QStringLiteral("list"))));
        inner.watch(navigator.push(page(QStringLiteral("detail"))));
        navigator.pop(QStringLiteral("from detail"));
        QCoreApplication::processEvents();
        // The result belongs to the page that was on top, so the later push gets it while the
        // earlier one goes on waiting for its own.
        QCOMPARE(inner.value(), QVariant(QStringLiteral("from detail")));
        QVERIFY(!outer.done());
        QCOMPARE(navigator.currentPage()->objectName(), QStringLiteral("list"));
        // A number this time, after a text: the result is a QVariant, and whatever the page gives
        // comes out unchanged.
        navigator.pop(42);
        QCoreApplication::processEvents();
        QCOMPARE(outer.value(), QVariant(42));
    }

    void navigator_replacingFirstPageKeepsPushedPagesOnTop()
    {
        Navigator navigator;
        QPointer<QWidget> signIn = page(QStringLiteral("signIn"));
        navigator.setFirstPage(signIn);
        PushWatch watch;
        QPointer<QWidget> settings = page(QStringLiteral("settings"));
        watch.watch(navigator.push(settings));
        QPointer<QWidget> home = page(QStringLiteral("home"));
        // Swaps the bottom page while another lies above it: the old first page is deleted, the
        // pushed one stays current, and the new one appears only after the pop.
        navigator.setFirstPage(home);
        flushDeletes();
        QVERIFY(signIn.isNull());
        QCOMPARE(navigator.currentPage(), settings.data());
        navigator.pop();
        QCOMPARE(navigator.currentPage(), home.data());
        QCOMPARE(navigator.firstPage(), home.data());
    }

    void navigator_destroyedWhilePushedCompletesEmpty()
    {
        // On the heap so that it can be destroyed in the middle of the test with the push still
        // open. The watch holds its result separately and can be read afterwards.
        auto navigator = std::make_unique<Navigator>();
        navigator->setFirstPage(page(QStringLiteral("home")));
        PushWatch watch;
        watch.watch(navigator->push(page(QStringLiteral("detail"))));
        navigator.reset();
        QCoreApplication::processEvents();
        QVERIFY(watch.done());
        QVERIFY(!watch.value().isValid());
    }

    void navigator_ofFindsTheNearestOne()
    {
        Navigator root;
        auto *shell = new QWidget;
        auto *inner = new Navigator(shell);
        auto *button = new QPushButton(QStringLiteral("Salva"));
        inner->setFirstPage(button);
        root.setFirstPage(shell);
        QCOMPARE(Navigator::of(button), inner);
        // The search from a navigator starts above it: the inner one gives the outer one, not
        // itself. The outermost has nothing above and gives null.
        QCOMPARE(Navigator::of(inner), &root);
        QCOMPARE(Navigator::of(&root), nullptr);
    }

    void navigator_backGesturesCloseThePushedPage_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QString>("focus"); // what holds the focus when the gesture comes
        // Three gestures with two states of focus make six rows; the list row below is the
        // seventh.
        for (const QString &gesture : {QStringLiteral("escape"), QStringLiteral("alt+left"), QStringLiteral("mouse")}) {
            for (const QString &focus : {QStringLiteral("field"), QStringLiteral("none")})
                QTest::addRow("%s, focus: %s", qPrintable(gesture), qPrintable(focus)) << gesture << focus;
        }
        // A list takes Left with any modifier: Alt+Left must still go back.
        QTest::addRow("alt+left, focus: list") << QStringLiteral("alt+left") << QStringLiteral("list");
    }

    void navigator_backGesturesCloseThePushedPage()
    {
        QFETCH(QString, gesture);
        QFETCH(QString, focus);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *navigator = new Navigator;
        layout->addWidget(navigator);
        // Names the navigator that the back gestures act on. The setting is static and outlasts
        // this test, so it is cleared at the end, before the window takes the navigator with it.
        Navigator::setRoot(navigator);
        navigator->setFirstPage(page(QStringLiteral("home")));
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        auto *edit = new QWidget;
        auto *column = new QVBoxLayout(edit);
        auto *field = new QLineEdit;
        auto *list = new QListWidget;
        list->addItems({QStringLiteral("uno"), QStringLiteral("due")});
        list->setViewMode(QListView::IconMode); // Left moves between items
        column->addWidget(field);
        column->addWidget(list);
        PushWatch watch;
        watch.watch(navigator->push(edit));
        QWidget *focused = focus == u"field" ? static_cast<QWidget *>(field)
                           : focus == u"list" ? static_cast<QWidget *>(list)
                                              : nullptr;
        // In the "none" rows whatever holds the focus is made to let go, and the wait below then
        // expects a null focus widget.
        if (focused)
            focused->setFocus();
        else if (QApplication::focusWidget())
            QApplication::focusWidget()->clearFocus();
        QTRY_COMPARE(QApplication::focusWidget(), focused);
        // With nothing focused, key presses go to the window itself.
        QWidget *target = focused ? focused : &window;
        const auto back = [&](QWidget *at) {
            if (gesture == u"escape")
                QTest::keyClick(at, Qt::Key_Escape);
            else if (gesture == u"alt+left")
                QTest::keyClick(at, Qt::Key_Left, Qt::AltModifier);
            else
                QTest::mouseClick(at, Qt::BackButton);
        };
        // A mouse button goes to what is under the pointer, not to what has the focus, so the
        // mouse rows press on the field inside the page in either case.
        back(gesture == u"mouse" ? static_cast<QWidget *>(field) : target);
        // The page changes within the gesture itself, while the push completes only once events
        // have been processed, hence the order of these checks.
        QCOMPARE(navigator->currentPage()->objectName(), QStringLiteral("home"));
        QCoreApplication::processEvents();
        QVERIFY(watch.done());
        // On the first page the way back has nowhere to go.
        back(&window);
        QCOMPARE(navigator->depth(), 1);
        Navigator::setRoot(nullptr);
    }

    void navigator_backHandlerIsAskedFirst()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *navigator = new Navigator;
        layout->addWidget(navigator);
        Navigator::setRoot(navigator);
        navigator->setFirstPage(page(QStringLiteral("home")));
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *locked = page(QStringLiteral("locked"));
        auto *field = new QLineEdit(locked);
        navigator->push(locked);
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);

        int asked = 0;
        bool keep = true;
        // The handler's answer decides: true means it dealt with the gesture and the page stays,
        // false lets the page close. It holds references to the two local variables, so it must
        // not be called after this test returns.
        Navigator::setBackHandler(locked, [&] {
            ++asked;
            return keep;
        });
        QTest::keyClick(field, Qt::Key_Left, Qt::AltModifier);
        QTest::keyClick(&window, Qt::Key_Escape);
        // Alt+Left in the field and Escape on the window each asked once, so the handler covers
        // both ways back, wherever the key arrives.
        QCOMPARE(asked, 2);
        QCOMPARE(navigator->currentPage(), locked);

        keep = false;
        QTest::keyClick(field, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(asked, 3);
        QCOMPARE(navigator->currentPage()->objectName(), QStringLiteral("home"));
        Navigator::setRoot(nullptr);
    }

    void navigator_dialogKeepsEscape()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *navigator = new Navigator;
        layout->addWidget(navigator);
        navigator->setFirstPage(page(QStringLiteral("home")));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *edit = page(QStringLiteral("edit"));
        navigator->push(edit);
        QPointer<QDialog> dialog = new QDialog(edit);
        // -1 stands for "still open", since QDialog's own results are 0 for Rejected and 1 for
        // Accepted.
        int closed = -1;
        // Runs at once up to its first wait, so the dialog is already being shown when the call
        // returns. The result is written through a reference, so the variable has to live until
        // the coroutine has finished.
        [](QDialog *dialog, int &out) -> QCoro::Task<> { out = co_await showInWindowDialog(dialog); }(dialog, closed);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::keyClick(dialog, Qt::Key_Escape);
        QCoreApplication::processEvents();
        QCOMPARE(closed, int(QDialog::Rejected));
        // One Escape closes one thing: the dialog took it, and the page underneath is still the
        // current one.
        QCOMPARE(navigator->currentPage(), edit);
    }

    void sectionTopBar_backShowsOnlyAboveAnotherPage()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *navigator = new Navigator;
        layout->addWidget(navigator);
        const auto sectionPage = [](const QString &name) {
            auto *page = new QWidget;
            page->setObjectName(name);
            auto *pageLayout = new QVBoxLayout(page);
            // The bar is given its page as well as its title; the tests below find the back button
            // by its object name among that page's children.
            pageLayout->addWidget(sectionTopBar(new QLabel(name), page));
            return page;
        };
        QWidget *first = sectionPage(QStringLiteral("home"));
        navigator->setFirstPage(first);
        window.resize(600, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The button exists on the first page too and is merely hidden, so it can be found there.
        // Looking at isVisible() means something only because the window is already on screen.
        QVERIFY(!first->findChild<QToolButton *>(QStringLiteral("sectionBackButton"))->isVisible());

        QWidget *pushed = sectionPage(QStringLiteral("customers"));
        navigator->push(pushed);
        auto *back = pushed->findChild<QToolButton *>(QStringLiteral("sectionBackButton"));
        // Tried repeatedly, as the button may become visible only some events after the push.
        QTRY_VERIFY(back->isVisible());
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(navigator->currentPage(), first);
    }

    void messageHost_oneAtATimeEachForItsDuration()
    {
        FakeClock clock;
        QWidget window;
        window.resize(800, 600);
        // Time comes from the fake clock and passes only through advance(), so durations are
        // tested to the millisecond without waiting. The host is declared after the window and
        // clock it points to, and so is destroyed before them.
        MessageHost host(&window, &clock);
        QCOMPARE(MessageHost::of(&window), &host);

        host.showSnackBar(QStringLiteral("Dati aziendali salvati."));
        host.showSnackBar(QStringLiteral("Sessione in scadenza per inattività."), 120s);
        QCOMPARE(host.visibleTexts(), QStringList{QStringLiteral("Dati aziendali salvati.")});
        // The count covers the messages still waiting, not the one on show.
        QCOMPARE(host.pendingCount(), 1);

        // The first message was given no duration, and the default is 4 seconds: it is still up at
        // 3999 ms and gone at 4000 ms, when the waiting one takes its place.
        clock.advance(3999ms);
        QCOMPARE(host.visibleTexts(), QStringList{QStringLiteral("Dati aziendali salvati.")});
        clock.advance(1ms);
        QCOMPARE(host.visibleTexts(), QStringList{QStringLiteral("Sessione in scadenza per inattività.")});
        // Counted from the first message's end: 4000 + 119999 ms is still within the 120 seconds,
        // and one more millisecond ends it. Had its time run from the moment it was queued, it
        // would have gone 4 seconds earlier.
        clock.advance(119999ms); // its own duration runs from when it came up
        QCOMPARE(host.visibleTexts().size(), 1);
        clock.advance(1ms);
        QVERIFY(host.visibleTexts().isEmpty());
        // No timer may be left behind once the last message is gone.
        QCOMPARE(clock.activeTimerCount(), 0);
    }

    void messageHost_removeAllDropsShownAndWaiting()
    {
        FakeClock clock;
        QWidget window;
        MessageHost host(&window, &clock);
        host.showSnackBar(QStringLiteral("uno"));
        host.showSnackBar(QStringLiteral("due"));
        host.removeAll();
        QVERIFY(host.visibleTexts().isEmpty());
        QCOMPARE(host.pendingCount(), 0);
        // Longer than the default duration of both messages, so one that was only postponed would
        // have come up by now.
        clock.advance(10s);
        QVERIFY(host.visibleTexts().isEmpty());

        // The next one after a clear gets its full time, not what was left of the cleared one.
        host.showSnackBar(QStringLiteral("tre"));
        clock.advance(3s);
        host.hideCurrentSnackBar();
        host.showSnackBar(QStringLiteral("quattro"));
        // The first message's 4 seconds would end here, 1 second after the second one came up. A
        // timer left over from it would have hidden "quattro", which has had 3 of its own 4
        // seconds.
        clock.advance(3s);
        QCOMPARE(host.visibleTexts(), QStringList{QStringLiteral("quattro")});
    }

    void messageHost_actionRunsOnceAndHides()
    {
        FakeClock clock;
        QWidget window;
        window.resize(800, 600);
        MessageHost host(&window, &clock);
        int pressed = 0;
        host.showSnackBar(QStringLiteral("Cliente eliminato."), 4s, SnackBarAction{QStringLiteral("Annulla"), [&] { ++pressed; }});
        // Shown before the button is looked at, because a child counts as visible only when its
        // window is.
        window.show();
        auto *button = host.findChild<QPushButton *>(QStringLiteral("SnackBarAction"));
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("Annulla"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(pressed, 1);
        // The press takes the message away ahead of its 4 seconds: the clock has not moved in this
        // test. With nothing waiting, the host hides as well.
        QVERIFY(host.visibleTexts().isEmpty());
        QVERIFY(!host.isVisible());
    }

    void inWindowDialog_givesTheResultAndSurvivesItsParent()
    {
        QWidget window;
        QPointer<QDialog> dialog = new QDialog(&window);
        int accepted = -1;
        [](QDialog *dialog, int &out) -> QCoro::Task<> { out = co_await showInWindowDialog(dialog); }(dialog, accepted);
        QVERIFY(dialog->isVisible());
        dialog->accept();
        // accept() closes the dialog, but the awaiting code goes on only when events are
        // processed, so it does not run inside the call that closed the dialog.
        QCOMPARE(accepted, -1);
        QCoreApplication::processEvents();
        QCOMPARE(accepted, int(QDialog::Accepted));
        flushDeletes();
        QVERIFY(dialog.isNull());

        auto parent = std::make_unique<QWidget>();
        // Destroying the parent destroys its open dialog too. The await must still end, and counts
        // as a rejection, or the waiting code would hang for good.
        int closed = -1;
        [](QDialog *dialog, int &out) -> QCoro::Task<> { out = co_await showInWindowDialog(dialog); }(new QDialog(parent.get()), closed);
        parent.reset(); // the page goes while its dialog is open
        QCoreApplication::processEvents();
        QCOMPARE(closed, int(QDialog::Rejected));
    }

    // A dialog sized taller than the screen keeps its buttons on screen: its content scrolls.
    void inWindowDialog_fitsTheScreen()
    {
        QWidget window;
        window.show();
        QPointer<QDialog> dialog = new QDialog(&window);
        auto *layout = new QVBoxLayout(dialog);
        auto *scroll = new QScrollArea;
        auto *content = new QWidget;
        // The scroll area does not resize its content, which keeps this size and can be scrolled,
        // however small the dialog becomes.
        content->setMinimumSize(600, 2400);
        scroll->setWidget(content);
        layout->addWidget(scroll, 1);
        auto *save = new QPushButton(QStringLiteral("Salva"));
        layout->addWidget(save);
        const QRect room = window.screen()->availableGeometry();
        // Only the height is too much: 300 pixels more than the screen offers. The width is half
        // the screen, and the check below shows that a side that fits is left alone.
        dialog->resize(room.width() / 2, room.height() + 300);
        int closed = -1;
        [](QDialog *dialog, int &out) -> QCoro::Task<> { out = co_await showInWindowDialog(dialog); }(dialog, closed);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY2(dialog->height() <= room.height(), qPrintable(QString::number(dialog->height())));
        QCOMPARE(dialog->width(), room.width() / 2);
        // The button's rectangle in dialog coordinates lies wholly inside the dialog, so the lost
        // height came out of the scroll area above it.
        QVERIFY(dialog->rect().contains(QRect(save->mapTo(dialog.data(), QPoint()), save->size())));
        dialog->reject();
        QCoreApplication::processEvents();
        QCOMPARE(closed, int(QDialog::Rejected));
    }

    // A menu opens inside the window it belongs to, not only inside the screen: from a ⋮ at the
    // window's right or bottom edge it moves in; one that fits stays where it was asked to open.
    void menus_openInsideTheirWindow_data()
    {
        QTest::addColumn<QPoint>("button"); // where the button sits in the 400 × 300 window
        QTest::addColumn<bool>("submenu");
        QTest::addColumn<bool>("moves");
        QTest::newRow("room below and right") << QPoint(10, 10) << false << false;
        // The button is 24 pixels wide and high. At x = 370 a menu opening at its left edge has 30
        // pixels up to the window's edge at 400; at y = 270 the button ends at 294, which leaves 6
        // pixels below it. Neither is enough for a menu of six entries.
        QTest::newRow("right edge") << QPoint(370, 10) << false << true;
        QTest::newRow("bottom edge") << QPoint(10, 270) << false << true;
        QTest::newRow("bottom right corner") << QPoint(370, 270) << false << true;
        QTest::newRow("submenu at the right edge") << QPoint(370, 10) << true << true;
    }

    void menus_openInsideTheirWindow()
    {
        QFETCH(QPoint, button);
        QFETCH(bool, submenu);
        QFETCH(bool, moves);
        installMenuPlacement(*qApp);
        QWidget window;
        window.setGeometry(100, 100, 400, 300);
        auto *more = new QToolButton(&window);
        more->setGeometry(QRect(button, QSize(24, 24)));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window's inner area in screen coordinates, the ones that popup() and a menu's
        // geometry use.
        const QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
        // The screen has room right of and below the window: only the window can keep the menu in.
        QVERIFY(window.screen()->availableGeometry().contains(area.adjusted(0, 0, 250, 300)));

        auto *menu = new QMenu(more);
        for (const char *entry : {"Notifiche", "Chiave azienda / Server", "Importa", "Utenti", "Log", "Aiuto"})
            menu->addAction(QString::fromUtf8(entry));
        QMenu *shown = menu;
        // Just under the button's lower left corner, where its menu would normally open.
        QPoint asked = more->mapToGlobal(QPoint(0, more->height()));
        if (submenu) {
            menu->popup(asked);
            QTRY_VERIFY(menu->isVisible());
            shown = new QMenu(menu);
            // Reuses the parent menu's entries, so the second menu needs much the same room as the
            // first. It is asked to open at the first one's upper right corner, next to it as
            // submenus do.
            shown->addActions(menu->actions());
            asked = menu->geometry().topRight();
        }
        shown->popup(asked);
        QTRY_VERIFY(shown->isVisible());
        QVERIFY2(area.contains(shown->geometry()), qPrintable(QStringLiteral("menu %1,%2 %3×%4 outside the window")
                                                                  .arg(shown->x())
                                                                  .arg(shown->y())
                                                                  .arg(shown->width())
                                                                  .arg(shown->height())));
        // Checked both ways: a menu that doesn't fit must have moved, and one that fits must be
        // exactly where it was asked to open.
        QCOMPARE(shown->pos() != asked, moves);
        shown->hide();
        menu->hide();
    }

    // The dashboard's figures stand side by side only while every label and hint fits whole: in
    // German at the width of an 800-pixel window they go one under the other instead of cutting
    // "Abzuschließen".
    void statusStrip_sideBySideOnlyWithItsTextsWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sideBySide");
        // Three cells that share 684 pixels equally have at most 228 each, so the longest text
        // decides, even where the three texts together would fit.
        QTest::newRow("Italian, 800-pixel window") << "it" << 684 << true;
        QTest::newRow("German, 800-pixel window") << "de" << 684 << false;
        QTest::newRow("English, 800-pixel window: the cells share the width equally") << "en" << 684 << false;
        QTest::newRow("German, wide window") << "de" << 1100 << true;
        QTest::newRow("Italian, narrow") << "it" << 600 << false;
    }

    void statusStrip_sideBySideOnlyWithItsTextsWhole()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        QFETCH(bool, sideBySide);
        FakePreferences preferences;
        Platform::setPreferences(&preferences);
        AppLocaleController locale(language);
        AppLocaleScope scope(&locale);
        // Declared after the controller and the scope, so it runs before they and the preferences
        // are destroyed, and the platform is not left pointing at a dead object.
        const auto restore = qScopeGuard([] { Platform::setPreferences(nullptr); });
        DashboardStatusStrip strip({{QStringLiteral("Clienti attivi"), QStringLiteral("people"), QStringLiteral("Clienti"),
                                     QStringLiteral("12")},
                                    {QStringLiteral("Interventi non chiusi"), QStringLiteral("list_clock"),
                                     QStringLiteral("Da chiudere"), QStringLiteral("3")},
                                    {QStringLiteral("Utenti connessi"), QStringLiteral("online"),
                                     QStringLiteral("Online"), QStringLiteral("1")}});
        // Falls back to 300 when no positive height comes back, since a layout without
        // height-for-width answers -1.
        strip.resize(width, strip.heightForWidth(width) > 0 ? strip.heightForWidth(width) : 300);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        QTRY_COMPARE(strip.isSideBySide(), sideBySide);
        // The arrangement is settled by now, and the strip gets the height that arrangement asks
        // for before the texts are measured.
        strip.resize(width, strip.sizeHint().height());
        QCoreApplication::processEvents();
        for (const char *name : {"statusLabel", "statusHint"})
            for (const Text *text : strip.findChildren<Text *>(QLatin1String(name)))
                QVERIFY2(text->width() >= text->sizeHint().width(), qPrintable(text->text() + QStringLiteral(" is cut")));
    }

    // A line break in a text of several lines starts a new line, also when the text is laid out
    // line by line to stop at its last one.
    void text_lineBreakStartsANewLine()
    {
        // Room for up to three lines with an ellipsis at the end, which is the case where the text
        // is laid out line by line. The widget has no parent, so the pointer below owns it.
        Text *text = Text::plain(QStringLiteral("Alfa\nBeta"), textStyleOf(14), Qt::AlignLeft | Qt::AlignTop,
                                 Text::Overflow::Ellipsis, 3);
        const std::unique_ptr<Text> owned(text);
        text->setWordWrap(true);
        text->resize(300, 100);
        const QImage image = text->grab().toImage();
        const int line = QFontMetrics(text->font()).lineSpacing();
        // The text sits at the top left, so the bottom right corner shows plain background.
        const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
        // Looks for any pixel that differs from the background in the rows from top up to but not
        // including bottom, stopping at the end of the image.
        auto inkIn = [&](int top, int bottom) {
            for (int y = top; y < std::min(bottom, image.height()); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixel(x, y) != background)
                        return true;
            return false;
        };
        QVERIFY(inkIn(0, line));
        // The area is 300 pixels wide, ample for two such short words side by side, so ink in the
        // second line comes from the line break and not from wrapping.
        QVERIFY(inkIn(line, 2 * line));
    }

    // A wrapped text keeps the heights it measured for each width; whatever moves them (its text,
    // font, margins, indent or wrapping) has them measured again, as QLabel itself measures them.
    void text_heightForWidthFollowsEachChange_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("longer text") << 0;
        QTest::newRow("larger font") << 1;
        QTest::newRow("margins") << 2;
        QTest::newRow("indent") << 3;
        QTest::newRow("one line") << 4;
    }

    void text_heightForWidthFollowsEachChange()
    {
        QFETCH(int, change);
        constexpr int kWidth = 120;
        Text text(QString(), textStyleOf(14), Qt::AlignLeft | Qt::AlignTop, Text::Overflow::Clip, 0);
        text.setPlainText(QStringLiteral("Alfa beta gamma delta"));
        const int before = text.heightForWidth(kWidth);
        // Asks twice for the same width: the second answer may come from the kept heights and has
        // to equal the first.
        QCOMPARE(text.heightForWidth(kWidth), before);
        // The qualified call goes straight to QLabel's own measuring, past anything Text keeps,
        // and so gives an independent figure to compare with.
        QCOMPARE(before, text.QLabel::heightForWidth(kWidth));
        // The numbers are those of the data rows above; the default branch is row 4, "one line".
        switch (change) {
        case 0:
            text.setPlainText(QStringLiteral("Alfa beta gamma delta epsilon zeta eta theta iota kappa lambda"));
            break;
        case 1:
            text.setTextStyle(textStyleOf(28));
            break;
        case 2:
            text.setContentsMargins(0, 10, 0, 10);
            break;
        case 3:
            // The indent comes off the width: of 120 pixels at most 80 are left for words, so the
            // text wraps onto more lines.
            text.setIndent(40);
            break;
        default:
            text.setMaxLines(1);
            break;
        }
        const int after = text.heightForWidth(kWidth);
        // The change must really alter the height. If it didn't, a stale value would equal the new
        // one and the comparison below would prove nothing.
        QVERIFY(after != before);
        QCOMPARE(after, text.QLabel::heightForWidth(kWidth));
    }

    // The captions of label/value rows share one column that grows with the language instead of
    // cutting a word ("Steuernummer") or wrapping a caption onto a third line; it never goes
    // below its minimum, and a language change measures again.
    // A machine set to the C locale still shows the picker in the application's language.
    void datePicker_namesFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("monday");
        QTest::newRow("it") << "it" << "dicembre" << "lun";
        QTest::newRow("en") << "en" << "December" << "Mon";
        QTest::newRow("fr") << "fr" << "décembre" << "lun.";
        QTest::newRow("de") << "de" << "Dezember" << "Mo.";
    }

    void datePicker_namesFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, month);
        QFETCH(QString, monday);
        // A default-constructed QLocale is a copy of the current default, kept so it can be put
        // back. The guard is declared before the controller and the scope, so it runs after both
        // are gone and has the last word on the default locale.
        const QLocale before;
        QLocale::setDefault(QLocale::c());
        const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
        AppLocaleController controller(language);
        AppLocaleScope scope(&controller);
        DatePickerDialog dialog(QDate(2026, 12, 17), QDate(2020, 1, 1), QDate(2100, 1, 1));
        dialog.resize(420, 360);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const auto *monthButton = dialog.calendar()->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
        QVERIFY(monthButton);
        // Compared in lower case, since languages differ in whether month names are capitalised
        // and a header may capitalise them anyway.
        QCOMPARE(monthButton->text().toLower(), month.toLower());
        // Qt counts weekdays from 1 for Monday to 7 for Sunday.
        QCOMPARE(dialog.calendar()->locale().dayName(1, QLocale::ShortFormat), monday);
    }

    // The picker opens with the set day chosen in every language, whichever day its week starts
    // on (English starts on Sunday: the chosen cell was the day before).
    void datePicker_choosesTheSetDay_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QDate>("day");
        for (const char *language : {"it", "en", "de", "fr"})
            for (const QDate day : {QDate(2026, 12, 18), QDate(2026, 12, 22), QDate(2026, 11, 29), QDate(2027, 1, 3)})
                QTest::addRow("%s, %s", language, qPrintable(day.toString(Qt::ISODate)))
                    << QString::fromLatin1(language) << day;
    }

    void datePicker_choosesTheSetDay()
    {
        QFETCH(QString, language);
        QFETCH(QDate, day);
        AppLocaleController controller(language);
        AppLocaleScope scope(&controller);
        DatePickerDialog dialog(day, QDate(2020, 1, 1), QDate(2100, 1, 1));
        dialog.resize(420, 360);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.calendar()->selectedDate(), day);
        auto *grid = dialog.calendar()->findChild<QAbstractItemView *>(QStringLiteral("qt_calendar_calendarview"));
        QVERIFY(grid);
        // The cell drawn as chosen, and the one the arrow keys move from.
        const QModelIndexList chosen = grid->selectionModel()->selectedIndexes();
        // Exactly one cell is selected, and the number it displays is the day of the month. That
        // catches a grid that draws another day while selectedDate() is right.
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().data().toInt(), day.day());
        QCOMPARE(grid->currentIndex(), chosen.first());
        // Its column is headed by the day's own weekday name.
        const QString weekday = grid->model()->index(0, chosen.first().column()).data().toString();
        QCOMPARE(weekday, dialog.calendar()->locale().dayName(day.dayOfWeek(), QLocale::ShortFormat));
        // Accepting without touching the grid keeps the day.
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(dialog.calendar()->selectedDate(), day);
    }

    // Texts a user must read on a control whatever its state: the date picker's month header and
    // the safe's "Cambia PIN" while it is disabled, in both themes (the page's own colours behind).
    void controlTextIsReadable_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("dark");
        for (const char *control : {"date picker header", "disabled safe button", "disabled button"}) {
            QTest::addRow("%s, light", control) << QString::fromLatin1(control) << false;
            QTest::addRow("%s, dark", control) << QString::fromLatin1(control) << true;
        }
    }

    void controlTextIsReadable()
    {
        QFETCH(QString, control);
        QFETCH(bool, dark);
        // Applied to the whole application, not to one window, so the guard below sets the dark
        // theme again for the tests that follow.
        MorvaneTheme::forMode(dark ? ThemeMode::Dark : ThemeMode::Light).applyToApplication();
        const auto restore = qScopeGuard([] { MorvaneTheme::forMode(ThemeMode::Dark).applyToApplication(); });
        std::unique_ptr<QWidget> window;
        // Points to a control inside the window held above and stays valid as long as that window
        // does.
        QWidget *measured = nullptr;
        if (control == u"date picker header") {
            auto *dialog = new DatePickerDialog(QDate(2026, 12, 17), QDate(2020, 1, 1), QDate(2100, 1, 1));
            window.reset(dialog);
            measured = dialog->calendar()->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
        } else {
            window = std::make_unique<QWidget>();
            auto *column = new QVBoxLayout(window.get());
            QPushButton *button = control == u"disabled safe button"
                                      ? safe_widgets::outlined(QStringLiteral("Cambia PIN"), QString(), window.get())
                                      : new QPushButton(QStringLiteral("Invia / reinvia"), window.get());
            button->setEnabled(false);
            column->addWidget(button);
            measured = button;
        }
        QVERIFY(measured);
        window->resize(420, 360);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // As drawn in the window: a control grabbed alone leaves out what its parents paint behind
        // it (the picker's header bar).
        const QImage shot = window->grab().toImage();
        // The control's place in window coordinates; both its corner and its size are then scaled
        // to the image's device pixels before cutting it out.
        const QRect place(measured->mapTo(window.get(), QPoint(0, 0)), measured->size());
        const double ratio = strongestContrast(
            shot.copy(QRectF(QPointF(place.topLeft()) * shot.devicePixelRatio(), QSizeF(place.size()) * shot.devicePixelRatio())
                          .toRect()));
        // 4.5:1 is the WCAG minimum for text of normal size, stricter than the 3:1 asked of the
        // disabled save button and the focus ring in this class.
        QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio, 'f', 2)));
    }

    void labelColumn_fitsTheCaptionsOfEachLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("captions");
        const QStringList customer{QStringLiteral("Assistenza"), QStringLiteral("Canone annuo IVA esclusa"),
                                   QStringLiteral("Codice fiscale"), QStringLiteral("Partita IVA"),
                                   QStringLiteral("Comune")};
        for (const char *language : {"it", "en", "fr", "de"})
            QTest::addRow("customer rows, %s", language) << QString::fromLatin1(language) << customer;
        // The only row with two captions; the test recognises it by that number and then expects
        // exactly the minimum width.
        QTest::newRow("short captions keep the minimum")
            << QStringLiteral("it") << QStringList{QStringLiteral("Email"), QStringLiteral("Note")};
    }

    void labelColumn_fitsTheCaptionsOfEachLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, captions);
        FakePreferences preferences;
        Platform::setPreferences(&preferences);
        // Starts in Italian whatever the row's language, so the switch happens with the card
        // already on screen and the column has to measure again.
        AppLocaleController locale(QStringLiteral("it"));
        AppLocaleScope scope(&locale);
        const auto restore = qScopeGuard([] { Platform::setPreferences(nullptr); });

        constexpr int kMinimum = 100;
        QWidget card;
        auto *rows = new QVBoxLayout(&card);
        auto *column = new LabelColumn(kMinimum, &card);
        QList<Text *> labels;
        for (const QString &caption : captions) {
            auto *line = new QHBoxLayout;
            auto *label =
                new Text(caption, textStyleOf(14, QFont::Bold), Qt::AlignLeft | Qt::AlignTop, Text::Overflow::Clip, 0);
            column->add(label);
            line->addWidget(label, 0, Qt::AlignTop);
            line->addWidget(new QLabel(QStringLiteral("BNCGLI80A41H501U")), 1, Qt::AlignTop);
            rows->addLayout(line);
            labels.append(label);
        }
        card.resize(700, 400);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        // Taken before any switch, as the width to return to at the end.
        const int italianWidth = column->width();
        if (language != u"it")
            awaitTask(locale.setLocale(language));

        // Each caption shows whole: every word within the column, at most two lines.
        const auto fits = [&labels, column](QString *why) {
            for (Text *label : std::as_const(labels)) {
                const QFontMetricsF metrics(label->font());
                const int room = label->contentsRect().width();
                if (label->width() != column->width()) {
                    *why = label->text() + QStringLiteral(": not the column's width");
                    return false;
                }
                // Wrapping breaks a caption between words, so a single word wider than the room
                // would be cut. Each word is therefore measured alone.
                for (const QString &word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    if (metrics.horizontalAdvance(word) > room) {
                        *why = QStringLiteral("\"%1\" cut at %2 px").arg(word).arg(room);
                        return false;
                    }
                // The height at an unlimited width is that of one line; what the real width adds
                // is counted in line spacings. With 17 pixels for one line and a spacing of 17, a
                // height of 34 gives 1 + 17 / 17 = 2 lines, and 51 gives 3, one too many. Rounding
                // absorbs odd pixels.
                const int oneLine = label->heightForWidth(QWIDGETSIZE_MAX);
                const int lines = 1
                                  + qRound(double(label->heightForWidth(label->width()) - oneLine)
                                           / QFontMetrics(label->font()).lineSpacing());
                if (lines > 2) {
                    *why = QStringLiteral("%1: %2 lines").arg(label->text()).arg(lines);
                    return false;
                }
            }
            return true;
        };
        QString why;
        // Tried again until it holds, since the texts and the column may take their new sizes only
        // after some events.
        QTRY_VERIFY2(fits(&why), qPrintable(why));
        QVERIFY(column->width() >= kMinimum);
        if (captions.size() == 2)
            QCOMPARE(column->width(), kMinimum);
        if (language == u"it")
            QCOMPARE(column->width(), italianWidth);
        // Back to Italian the column must return to its first width: it also shrinks and doesn't
        // keep the widest language seen.
        awaitTask(locale.setLocale(QStringLiteral("it")));
        QTRY_COMPARE(column->width(), italianWidth);
    }

    void focusRing_showsForKeyboardFocusOnly_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void focusRing_showsForKeyboardFocusOnly()
    {
        QFETCH(bool, dark);
        installFocusRing(*qApp);
        QWidget window;
        const MorvaneThemeData theme = dark ? MorvaneTheme::dark() : MorvaneTheme::light();
        theme.applyTo(&window);
        auto *layout = new QVBoxLayout(&window);
        auto *field = new QLineEdit;
        // A pill drawn by its own style sheet, borderless: the style's focus frame never shows.
        auto *pill = new QPushButton(QStringLiteral("Salva"));
        pill->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 20px;"
                                           " min-height: 40px; padding: 0 18px; }")
                                .arg(theme.primary.name(), theme.onPrimary.name()));
        layout->addWidget(field);
        layout->addWidget(pill);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);

        // Looks the ring up afresh at each use, so the test holds no pointer to one that may have
        // been replaced.
        const auto ring = [&] { return window.findChild<QWidget *>(QStringLiteral("focusRing")); };
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), pill);
        QVERIFY(ring() && ring()->isVisible());
        // The ring encloses the button and is larger than it, so it is drawn around the button and
        // not over its edge.
        QVERIFY(ring()->geometry().contains(pill->geometry()) && ring()->geometry() != pill->geometry());
        // The ring's pixels stand out from the surface around the button by at least 3:1.
        const QImage shot = window.grab().toImage();
        const QRect around = ring()->geometry();
        // Two points on the vertical line through the ring's middle: one pixel below its top edge,
        // on the ring, and two pixels above it, on the surface. With the top at 50 these are rows
        // 51 and 48.
        const QColor drawn = shot.pixelColor(around.center().x(), around.top() + 1);
        const QColor surface = shot.pixelColor(around.center().x(), around.top() - 2);
        const auto luminance = [](const QColor &c) {
            const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double a = luminance(drawn), b = luminance(surface);
        QVERIFY2((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05) >= 3.0,
                 qPrintable(drawn.name() + QStringLiteral(" on ") + surface.name()));

        // The focus comes by keyboard here as well, yet the ring is gone: the text field gets
        // none. The ring is hidden, not deleted, as the next check still finds it.
        QTest::keyClick(pill, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), field);
        QVERIFY(!ring()->isVisible());
        // A click gives the focus without a ring.
        QTest::mouseClick(pill, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), pill);
        QVERIFY(!ring()->isVisible());
    }

    // Enter in any one-line field presses the form's primary button while it can be pressed;
    // notes keep Enter for new lines, and fields built after the form are covered too.
    void enterSubmitsTheForm_data()
    {
        // The object name of the field that receives Enter, looked up once the form is complete.
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("presses");
        QTest::newRow("first field") << "name" << true << 1;
        QTest::newRow("field added later") << "later" << true << 1;
        QTest::newRow("primary disabled") << "name" << false << 0;
        QTest::newRow("notes keep their new line") << "notes" << true << 0;
    }

    void enterSubmitsTheForm()
    {
        QFETCH(QString, field);
        QFETCH(bool, enabled);
        QFETCH(int, presses);
        QWidget form;
        auto *layout = new QVBoxLayout(&form);
        auto *name = new QLineEdit;
        name->setObjectName(QStringLiteral("name"));
        auto *notes = new QPlainTextEdit;
        notes->setObjectName(QStringLiteral("notes"));
        auto *save = new QPushButton(QStringLiteral("Salva"));
        layout->addWidget(name);
        layout->addWidget(notes);
        layout->addWidget(save);
        // Called before the group with the later field exists, which is what the "field added
        // later" row depends on. The button is also enabled or disabled only afterwards, so its
        // state has to be read when Enter is pressed.
        submitOnEnter(&form, save);
        auto *group = new QWidget;
        auto *later = new QLineEdit(group);
        later->setObjectName(QStringLiteral("later"));
        layout->addWidget(group);
        save->setEnabled(enabled);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QSignalSpy clicked(save, &QPushButton::clicked);
        auto *target = form.findChild<QWidget *>(field);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        QCOMPARE(clicked.count(), presses);
        // Zero presses alone would also be true if the key had been lost; the new line shows that
        // it reached the notes.
        if (field == QStringLiteral("notes"))
            QCOMPARE(notes->toPlainText(), QStringLiteral("\n"));
    }

    void screenshot_navigatorWithSnackBar()
    {
        FakeClock clock;
        QWidget window;
        window.resize(720, 420);
        auto *layout = new QVBoxLayout(&window);
        auto *navigator = new Navigator(&window);
        layout->addWidget(navigator);
        navigator->setFirstPage(page(QStringLiteral("Prima pagina")));
        auto *detail = page(QStringLiteral("Dettaglio cliente"));
        detail->setAlignment(Qt::AlignCenter);
        navigator->push(detail);
        MessageHost host(&window, &clock);
        host.showSnackBar(QStringLiteral("Dati aziendali salvati."), 4s, SnackBarAction{QStringLiteral("OK"), {}});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage shot = window.grab().toImage();
        QVERIFY(saveScreenshot(shot, QStringLiteral("navigator_snackbar")));
        // The bar is drawn over the bottom of the page, centred.
        const QRect bar = host.geometry();
        // The geometry is compared in window coordinates: the bar ends above the window's bottom
        // edge and begins in its lower half.
        QVERIFY(bar.bottom() < window.height() && bar.top() > window.height() / 2);
        // Three pixels above the bar's bottom edge, below its text, the bar's own colour shows. An
        // exact match means that nothing of the page shines through.
        QCOMPARE(QColor(shot.pixel(bar.center().x(), bar.bottom() - 3)), QColor(0x32, 0x32, 0x32));
        // Ends the push that is still open before the window and its navigator go.
        navigator->popToFirst();
    }
};

// The class is declared in a source file, so the meta-object code generated for it has to be
// included in this same file, after the class. Qt Test finds the slots through that meta-object.
MORVANE_TEST_MAIN(WidgetsTest)
#include "widgets_test.moc"
