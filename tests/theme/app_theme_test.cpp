/*
 * Checks the application's theme from the stored preference to the pixels on screen. The first
 * tests drive AppThemeController against a fake preference store, counting change signals and
 * writes. The later ones build small pages, give a theme to the whole application or to one page,
 * and compare palettes or grabbed pixels with the values in MorvaneThemeData. Where a theme is
 * applied application-wide, a guard object is set up first and outlives the widgets, so that one
 * row's look does not leak into the next. Most tests are data-driven, with a row per theme where
 * the look depends on it.
 */
#include "l10n/app_locale_controller.h"
#include "pages/interventions/intervention_view_selector.h"
#include "l10n/app_locale_scope.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "support/applied_look_kept.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/screenshots.h"
#include "theme/app_theme_controller.h"
#include "theme/app_theme_scope.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/section/log_action_button.h"
#include "widgets/brand/morvane_logo.h"
#include "widgets/brand/morvane_theme_icon_button.h"
#include "widgets/brand/morvane_wordmark.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

// ThemeMode travels through test data columns, which hold their values as meta-types; the
// declaration lets addColumn and QFETCH carry it.
Q_DECLARE_METATYPE(ThemeMode)

class AppThemeTest : public QObject
{
    Q_OBJECT

private:
    // Owned here, while Platform is handed the raw pointer; it therefore has to stay alive from
    // init() to cleanup().
    std::unique_ptr<FakePreferences> m_preferences;

private slots:
    // Qt Test runs this before every test function and again before each data row, so no row sees
    // what an earlier one stored or logged.
    void init()
    {
        m_preferences = std::make_unique<FakePreferences>();
        Platform::setPreferences(m_preferences.get());
    }

    void cleanup()
    {
        // Platform lets go of the pointer before the fake is destroyed; in the other order it
        // would hold a dangling pointer for a moment.
        Platform::setPreferences(nullptr);
        m_preferences.reset();
    }

    void load_data()
    {
        QTest::addColumn<QString>("stored"); // "-": nothing stored
        QTest::addColumn<ThemeMode>("expected");
        QTest::newRow("nothing stored") << "-" << ThemeMode::Dark;
        QTest::newRow("light") << "light" << ThemeMode::Light;
        QTest::newRow("dark") << "dark" << ThemeMode::Dark;
        // The stored value is matched exactly: a different case or a trailing blank is not
        // "light", and such a value gives dark, as an unknown word does.
        QTest::newRow("capitalised") << "Light" << ThemeMode::Dark;
        QTest::newRow("upper case") << "LIGHT" << ThemeMode::Dark;
        QTest::newRow("with a blank") << "light " << ThemeMode::Dark;
        QTest::newRow("empty") << "" << ThemeMode::Dark;
        QTest::newRow("system") << "system" << ThemeMode::Dark;
    }

    void load()
    {
        QFETCH(QString, stored);
        QFETCH(ThemeMode, expected);
        if (stored != u"-")
            m_preferences->setString(AppThemeController::preferenceKey, stored);
        // Start from the other mode so a load that does nothing is caught.
        AppThemeController controller(expected == ThemeMode::Dark ? ThemeMode::Light : ThemeMode::Dark);
        // Because the controller starts in the opposite mode, every row involves one real switch,
        // so exactly one signal is expected, even for the row with nothing stored.
        QSignalSpy changed(&controller, &AppThemeController::changed);
        awaitTask(controller.load());
        QCOMPARE(controller.mode(), expected);
        QCOMPARE(changed.count(), 1);
    }

    void setMode_data()
    {
        QTest::addColumn<ThemeMode>("from");
        QTest::addColumn<ThemeMode>("to");
        QTest::addColumn<QString>("expectedStored"); // "-": nothing written
        QTest::newRow("dark to light") << ThemeMode::Dark << ThemeMode::Light << "light";
        QTest::newRow("light to dark") << ThemeMode::Light << ThemeMode::Dark << "dark";
        // Setting the mode already in force must be silent: no signal and no write to the store.
        QTest::newRow("dark again") << ThemeMode::Dark << ThemeMode::Dark << "-";
        QTest::newRow("light again") << ThemeMode::Light << ThemeMode::Light << "-";
    }

    void setMode()
    {
        QFETCH(ThemeMode, from);
        QFETCH(ThemeMode, to);
        QFETCH(QString, expectedStored);
        AppThemeController controller(from);
        QSignalSpy changed(&controller, &AppThemeController::changed);
        awaitTask(controller.setMode(to));
        QCOMPARE(controller.mode(), to);
        // One flag drives both counts: a real change means one signal and one write, a repeated
        // mode means none of either. Counting the writes also catches a second, redundant write of
        // the right value, which reading the key back would miss.
        const bool written = expectedStored != u"-";
        QCOMPARE(changed.count(), written ? 1 : 0);
        QCOMPARE(m_preferences->writeLog().size(), written ? 1 : 0);
        if (written)
            QCOMPARE(m_preferences->getString(AppThemeController::preferenceKey), std::optional<QString>(expectedStored));
    }

    void toggle_storeFailure_switchesAndReports()
    {
        AppThemeController controller(ThemeMode::Dark);
        QSignalSpy changed(&controller, &AppThemeController::changed);
        // Makes the write inside toggle() fail. The user's switch must still take effect and be
        // announced once, while the failure reaches whoever awaits the task and the key stays
        // absent.
        m_preferences->failNextWrite = true;
        QVERIFY_THROWS_EXCEPTION(AppException, awaitTask(controller.toggle()));
        QCOMPARE(controller.mode(), ThemeMode::Light);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!m_preferences->contains(AppThemeController::preferenceKey));
    }

    void themeButton_pressTogglesAndRedraws()
    {
        AppThemeController controller(ThemeMode::Dark);
        AppThemeScope scope(&controller);
        AppLocaleController locale(QStringLiteral("de"));
        AppLocaleScope localeScope(&locale);
        MorvaneThemeIconButton button;
        button.show();

        // The glyph stands for the mode a press leads to, not the one in force: the sun while
        // dark, the moon while light.
        QCOMPARE(button.glyph(), MorvaneThemeIconButton::Glyph::Sun);
        QCOMPARE(button.toolTip(), QStringLiteral("Tema chiaro"));

        // Nothing is awaited after the click, so the mode, the glyph, the tooltip and the stored
        // value must all be up to date by the time the click has been handled.
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(controller.mode(), ThemeMode::Light);
        QCOMPARE(button.glyph(), MorvaneThemeIconButton::Glyph::Moon);
        QCOMPARE(button.toolTip(), QStringLiteral("Tema scuro"));
        QCOMPARE(m_preferences->getString(AppThemeController::preferenceKey), std::optional<QString>(u"light"_qs));

        // A change made elsewhere reaches the button too.
        awaitTask(controller.setMode(ThemeMode::Dark));
        QCOMPARE(button.glyph(), MorvaneThemeIconButton::Glyph::Sun);
        QCOMPARE(button.toolTip(), QStringLiteral("Tema chiaro"));
    }

    // Buttons take their look from the theme, never the platform's: a plain button is outlined on
    // the page's background, a primary one filled with the primary colour, in both themes.
    void buttonKinds_data()
    {
        QTest::addColumn<ThemeMode>("mode");
        QTest::newRow("light") << ThemeMode::Light;
        QTest::newRow("dark") << ThemeMode::Dark;
    }

    void buttonKinds()
    {
        QFETCH(ThemeMode, mode);
        const MorvaneThemeData theme = MorvaneTheme::forMode(mode);
        // Set up before the theme is applied and declared ahead of the page, so it is destroyed
        // after the page and its widgets are gone.
        const AppliedLookKept kept;
        theme.applyToApplication();
        QWidget page;
        page.setAutoFillBackground(true);
        auto *row = new QHBoxLayout(&page);
        // The captions are blanks so that no letter can fall on the sampled pixel, while the
        // buttons still have a width to sample.
        auto *plain = new QPushButton(QStringLiteral("    "));
        auto *primary = new QPushButton(QStringLiteral("    "));
        // This property is all that tells the two buttons apart. It is set before the page is
        // shown, because Qt does not re-evaluate style sheet rules that select on a property when
        // the property changes later.
        primary->setProperty("morvaneRole", QStringLiteral("primary"));
        row->addWidget(plain);
        row->addWidget(primary);
        page.resize(320, 80);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QImage shot = page.grab().toImage();
        // Samples 6 px in from the left edge at half height, past the outline. The position is
        // mapped to the page and then scaled, since the grabbed image is in device pixels: at a
        // ratio of 2, page point (20, 30) is image pixel (40, 60).
        const auto inside = [&shot, &page](QWidget *button) {
            return shot.pixelColor(button->mapTo(&page, QPoint(6, button->height() / 2)) * shot.devicePixelRatio());
        };
        // Adds up the differences of the three channels, to allow for blending and rounding. A
        // colour 7 off in each channel gives 21 and passes; 8 off in each gives 24 and does not.
        const auto near = [](const QColor &a, const QColor &b) {
            return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 24;
        };
        QVERIFY2(near(inside(primary), theme.primary), qPrintable(inside(primary).name()));
        QVERIFY2(near(inside(plain), theme.background), qPrintable(inside(plain).name()));
        // The middle of the topmost row, away from the rounded corners, lies on the outline
        // itself. Without this check a plain button with no outline at all would pass, since its
        // fill equals the page's background.
        const QColor edge = shot.pixelColor(plain->mapTo(&page, QPoint(plain->width() / 2, 0)) * shot.devicePixelRatio());
        QVERIFY2(near(edge, theme.enabledBorder), qPrintable(edge.name()));
    }

    // The interventions page's views as segments: the chosen one is drawn apart from the others,
    // and its text stays readable on its fill, in both themes.
    void checkedSegmentShows_data()
    {
        QTest::addColumn<ThemeMode>("mode");
        QTest::newRow("light") << ThemeMode::Light;
        QTest::newRow("dark") << ThemeMode::Dark;
    }

    void checkedSegmentShows()
    {
        QFETCH(ThemeMode, mode);
        const MorvaneThemeData theme = MorvaneTheme::forMode(mode);
        const AppliedLookKept kept;
        theme.applyToApplication();
        QWidget page;
        page.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&page);
        auto *selector = new InterventionViewSelector(QStringLiteral("pending"));
        column->addWidget(selector);
        selector->showView(QStringLiteral("pending"), true);
        page.resize(900, 120);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The segments are found by object name, "viewSegment_" followed by the view's key, so
        // renaming either breaks this lookup; the check below then stops the test before a null
        // pointer is used.
        auto *chosen = selector->findChild<QPushButton *>(QStringLiteral("viewSegment_pending"));
        auto *other = selector->findChild<QPushButton *>(QStringLiteral("viewSegment_open"));
        QVERIFY(chosen && other);
        QVERIFY(chosen->isChecked() && !other->isChecked());
        const QImage shot = page.grab().toImage();
        // Past the rounded corner, left of the icon and the text.
        const auto fill = [&shot, &page](QWidget *button) {
            return shot.pixelColor(button->mapTo(&page, QPoint(8, button->height() / 2)) * shot.devicePixelRatio());
        };
        // The same sum of channel differences as in buttonKinds, used the other way round: here
        // the two fills must be at least 24 apart.
        const auto distance = [](const QColor &a, const QColor &b) {
            return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
        };
        QVERIFY2(distance(fill(chosen), fill(other)) >= 24,
                 qPrintable(QStringLiteral("chosen %1, other %2").arg(fill(chosen).name(), fill(other).name())));
        // Relative luminance as used for contrast ratios: each channel is made linear, then
        // weighted by how bright the eye finds it. Black gives 0 and white gives 1.
        const auto luminance = [](const QColor &c) {
            const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        // The text's strongest pixel against the fill: what a reader sees of it.
        const double background = luminance(fill(chosen));
        // 1 is the ratio of a colour to itself, the lowest possible. If no pixel differs from the
        // fill it stays at 1, ink stays unset and the final check fails.
        double best = 1;
        QColor ink;
        // Drawn in by 6 px on each side so that the segment's border and the page behind its
        // corners are not taken for text.
        const QRect inside = QRect(chosen->mapTo(&page, QPoint(0, 0)), chosen->size()).adjusted(6, 6, -6, -6);
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QColor at = shot.pixelColor(QPoint(x, y) * shot.devicePixelRatio());
                const double l = luminance(at);
                // The lighter of the two always goes on top, so the formula serves dark text on
                // light and light on dark alike. White against black gives 1.05 / 0.05 = 21.
                const double ratio = (std::max(l, background) + 0.05) / (std::min(l, background) + 0.05);
                if (ratio > best) {
                    best = ratio;
                    ink = at;
                }
            }
        // 4.5:1 is the usual accessibility minimum for text of normal size.
        QVERIFY2(best >= 4.5, qPrintable(QStringLiteral("text %1 on %2: %3:1").arg(ink.name(), fill(chosen).name()).arg(best)));
    }

    // A combo's list shows every choice whole, up to ten, then scrolls: with two or three choices
    // the list laid over the combo came out a row short and showed one row and an arrow.
    void comboListShowsItsRows_data()
    {
        QTest::addColumn<ThemeMode>("mode");
        QTest::addColumn<int>("choices");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("ownView"); // a list view of the page's own, as the workbook's sheets
        // Four cases per theme: lists shorter than the limit with the first or last row chosen,
        // one longer than it, and one whose view is supplied from outside. In the long one index 9
        // is the tenth choice, the last that fits without scrolling when ten rows are shown.
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            const char *theme = mode == ThemeMode::Light ? "light" : "dark";
            QTest::addRow("%s, two choices", theme) << mode << 2 << 0 << false;
            QTest::addRow("%s, three choices, last chosen", theme) << mode << 3 << 2 << false;
            QTest::addRow("%s, sixteen choices", theme) << mode << 16 << 9 << false;
            QTest::addRow("%s, two sheets in a view of its own", theme) << mode << 2 << 1 << true;
        }
    }

    void comboListShowsItsRows()
    {
        QFETCH(ThemeMode, mode);
        QFETCH(int, choices);
        QFETCH(int, current);
        QFETCH(bool, ownView);
        const AppliedLookKept kept;
        MorvaneTheme::forMode(mode).applyToApplication();
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        auto *box = new QComboBox;
        // The combo takes ownership of the view it is given. It is set before the items and before
        // the popup first opens, so the popup is built around this view.
        if (ownView)
            box->setView(new QListView(box));
        for (int i = 0; i < choices; ++i)
            box->addItem(QStringLiteral("Scelta %1").arg(i));
        box->setCurrentIndex(current);
        column->addWidget(box);
        // The stretch takes up the spare height, so the combo keeps its natural size at the top of
        // the page.
        column->addStretch();
        page.resize(360, 200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        box->showPopup();
        QAbstractItemView *list = box->view();
        // The popup is a window of its own and may not be visible as soon as showPopup() returns,
        // so this polls before anything is measured.
        QTRY_VERIFY(list->isVisible());
        // The rows that should be visible at once: with a limit of ten, 2 choices give 2 and 16
        // give 10.
        const int shown = std::min(choices, box->maxVisibleItems());
        int rowsHeight = 0;
        // Heights are summed row by row from the view's own hints, so the check holds for whatever
        // row height the theme's style sheet and font lead to.
        for (int row = 0; row < shown; ++row)
            rowsHeight += list->sizeHintForRow(row);
        QVERIFY2(list->viewport()->height() >= rowsHeight, qPrintable(QStringLiteral("%1 px for %2 rows of %3 px")
                                                                          .arg(list->viewport()->height())
                                                                          .arg(shown)
                                                                          .arg(rowsHeight)));
        // Checks both directions: a short list must have nothing to scroll, and a list over the
        // limit must scroll. A viewport high enough on paper but still scrolling would be caught
        // here.
        QCOMPARE(list->verticalScrollBar()->maximum() > 0, choices > box->maxVisibleItems());
        // The chosen row is among those shown.
        QVERIFY(list->viewport()->rect().contains(list->visualRect(box->model()->index(current, 0)).center()));
        // Closed before the page goes out of scope, so no popup is left open for the next row.
        box->hidePopup();
    }

    // A combo's drop-down arrow and a spin box's step buttons (the scheduling's time editor) sit
    // inside their frame: the right border is drawn whole along the straight part of the edge, as
    // the left one is, in both themes and whether focused or not.
    void fieldButtonsKeepTheBorder_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<ThemeMode>("mode");
        QTest::addColumn<bool>("focused");
        // Two controls, two themes, with and without focus: eight rows. Focus matters because the
        // expected border changes in both colour and width.
        for (const char *control : {"combo", "time"})
            for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
                const char *theme = mode == ThemeMode::Light ? "light" : "dark";
                QTest::addRow("%s, %s", control, theme) << QString::fromLatin1(control) << mode << false;
                QTest::addRow("%s, %s, focused", control, theme) << QString::fromLatin1(control) << mode << true;
            }
    }

    void fieldButtonsKeepTheBorder()
    {
        QFETCH(QString, control);
        QFETCH(ThemeMode, mode);
        QFETCH(bool, focused);
        const MorvaneThemeData theme = MorvaneTheme::forMode(mode);
        const AppliedLookKept kept;
        theme.applyToApplication();
        QDialog page;
        auto *column = new QVBoxLayout(&page);
        QWidget *box = nullptr;
        if (control == u"combo") {
            auto *combo = new QComboBox;
            combo->addItems({QStringLiteral("Antintrusione"), QStringLiteral("Videosorveglianza")});
            box = combo;
        } else {
            auto *time = new QTimeEdit(QTime(9, 30));
            time->setDisplayFormat(QStringLiteral("HH:mm"));
            box = time;
        }
        column->addWidget(box);
        auto *other = new QLineEdit; // holds the focus when the field should not
        column->addWidget(other);
        page.resize(360, 140);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        (focused ? box : static_cast<QWidget *>(other))->setFocus(Qt::TabFocusReason);
        // Focus arrives only once the window is active, which can take a few event loop rounds.
        // The grab has to wait for it, or it would show the border of the wrong state.
        QTRY_COMPARE(box->hasFocus(), focused);
        // The field is grabbed by itself, not the page, so image column 0 is its own left edge and
        // no mapping is needed.
        const QImage shot = box->grab().toImage();
        // An aid for looking at the result: the variable is used as a path prefix, followed by the
        // row's name. With "out/" the first row is saved as "out/combo, light.png". Unset or
        // empty, nothing is written.
        if (!qEnvironmentVariableIsEmpty("MORVANE_COMBO_SHOT"))
            shot.save(qEnvironmentVariable("MORVANE_COMBO_SHOT") + QLatin1String(QTest::currentDataTag()) + ".png");
        const qreal ratio = shot.devicePixelRatio();
        const QColor border = focused ? theme.primary : theme.enabledBorder;
        // Looser than in buttonKinds: the channel differences may add up to 39.
        const auto near = [](const QColor &a, const QColor &b) {
            return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 40;
        };
        // Below and above the rounded corners (12 px): the outermost column on each side is the
        // border, and the two columns inside the right one are the field's fill (no frame of the
        // buttons' own drawn against the border).
        const int borderWidth = focused ? 2 : 1;
        // Starts 14 px from the top and stops 14 px from the bottom, 2 px clear of the 12 px
        // corners, where the outermost column is no longer plain border. Every row between is
        // checked, so a gap anywhere beside the buttons is found.
        for (int y = 14; y < box->height() - 14; ++y) {
            const QColor left = shot.pixelColor(QPointF(0, y).toPoint() * ratio);
            const QColor right = shot.pixelColor(QPoint(box->width() - 1, y) * ratio);
            QVERIFY2(near(left, border), qPrintable(QStringLiteral("left %1 at %2").arg(left.name()).arg(y)));
            QVERIFY2(near(right, border), qPrintable(QStringLiteral("right %1 at %2, border %3")
                                                         .arg(right.name())
                                                         .arg(y)
                                                         .arg(border.name())));
            for (int inside = 1; inside <= 2; ++inside) {
                // Steps inwards from the first column after the border. For a field 300 px wide
                // with a 2 px border, columns 298 and 299 are border, and inside = 1 and 2 give
                // columns 297 and 296.
                const QColor next = shot.pixelColor(QPoint(box->width() - 1 - borderWidth - inside + 1, y) * ratio);
                QVERIFY2(near(next, theme.inputFill), qPrintable(QStringLiteral("%1 px inside the right border: %2 at %3")
                                                                     .arg(inside)
                                                                     .arg(next.name())
                                                                     .arg(y)));
            }
        }
        // The buttons' places are inside the frame.
        QList<QRect> buttons;
        // Pixels alone would miss a button whose area overlaps the border without painting there,
        // so the style is also asked where it places the buttons.
        if (auto *combo = qobject_cast<QComboBox *>(box)) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            // Matches the combo built above, which is not editable; the style may lay out the
            // arrow differently for an editable one.
            option.editable = false;
            option.subControls = QStyle::SC_All;
            buttons.append(combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo));
        } else {
            QStyleOptionSpinBox option;
            option.initFrom(box);
            // A hand-built option has to say that the field has a frame, or the style could place
            // the buttons as if there were none.
            option.frame = true;
            option.subControls = QStyle::SC_All;
            for (const QStyle::SubControl part : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown})
                buttons.append(box->style()->subControlRect(QStyle::CC_SpinBox, &option, part, box));
        }
        // QRect's right() and bottom() are the last pixels inside the rectangle, hence the strict
        // comparisons: in a field 300 px wide with a 2 px border, a button may reach column 297 at
        // most. An invalid rectangle, meaning the style gave the button no place, fails first.
        for (const QRect &button : std::as_const(buttons))
            QVERIFY2(button.isValid() && button.right() < box->width() - borderWidth && button.left() > 0
                         && button.top() >= borderWidth && button.bottom() < box->height() - borderWidth,
                     qPrintable(QStringLiteral("button %1..%2 x %3..%4 in %5 x %6")
                                    .arg(button.left())
                                    .arg(button.right())
                                    .arg(button.top())
                                    .arg(button.bottom())
                                    .arg(box->width())
                                    .arg(box->height())));
    }

    void wordmarkColours_data()
    {
        QTest::addColumn<ThemeMode>("appMode");
        QTest::addColumn<QString>("pageTheme"); // theme applied to the wordmark's page, "-" for none
        QTest::addColumn<bool>("onDark");
        QTest::addColumn<bool>("expectDark");
        // The rows set out which source wins: with no other hint the application's mode decides,
        // the on-dark flag gives dark colours in a light application, and a theme applied to the
        // page overrides the application's in both directions.
        QTest::newRow("dark app, on-dark off") << ThemeMode::Dark << "-" << false << true;
        QTest::newRow("light app, on-dark off") << ThemeMode::Light << "-" << false << false;
        QTest::newRow("light app, on-dark on") << ThemeMode::Light << "-" << true << true;
        QTest::newRow("light app, page kept dark") << ThemeMode::Light << "dark" << false << true;
        QTest::newRow("dark app, light page") << ThemeMode::Dark << "light" << false << false;
    }

    void wordmarkColours()
    {
        QFETCH(ThemeMode, appMode);
        QFETCH(QString, pageTheme);
        QFETCH(bool, onDark);
        QFETCH(bool, expectDark);
        AppThemeController controller(appMode);
        AppThemeScope scope(&controller);
        QWidget page;
        if (pageTheme != u"-")
            MorvaneTheme::forMode(pageTheme == u"light" ? ThemeMode::Light : ThemeMode::Dark).applyTo(&page);
        auto *column = new QVBoxLayout(&page);
        // Built without a parent and only then added to the themed page, so the wordmark has to
        // take its colours from where it ends up, not from where it was constructed. The page is
        // never shown, so the colours must be right without a paint.
        auto *wordmark = new MorvaneWordmark(28, false, Qt::AlignHCenter, onDark);
        column->addWidget(wordmark);

        const MorvaneWordmark::Colours expected = MorvaneWordmark::coloursFor(expectDark);
        QCOMPARE(wordmark->colours().tagline, expected.tagline);
        QCOMPARE(wordmark->colours().nameGradient, expected.nameGradient);
        // Keeps the comparisons above meaningful: if both sets had the same tagline colour, a
        // wrong choice between them could pass unnoticed.
        QVERIFY(MorvaneWordmark::coloursFor(true).tagline != MorvaneWordmark::coloursFor(false).tagline);
    }

    // A page kept dark inside a light application: its children must take the
    // dark colours, not the application's.
    void appliedTheme_reachesChildren_data()
    {
        QTest::addColumn<ThemeMode>("pageMode");
        QTest::newRow("dark page") << ThemeMode::Dark;
        QTest::newRow("light page") << ThemeMode::Light;
    }

    void appliedTheme_reachesChildren()
    {
        QFETCH(ThemeMode, pageMode);
        // The controller is given the opposite mode on purpose, so a child that followed it
        // instead of its page would show the wrong colours.
        AppThemeController controller(pageMode == ThemeMode::Dark ? ThemeMode::Light : ThemeMode::Dark);
        AppThemeScope scope(&controller);
        const MorvaneThemeData theme = MorvaneTheme::forMode(pageMode);
        QWidget page;
        // Applied before any child exists: widgets added to the page later must pick up its theme
        // as well.
        theme.applyTo(&page);
        auto *column = new QVBoxLayout(&page);
        auto *label = new QLabel(QStringLiteral("Clienti"));
        auto *field = new QLineEdit;
        auto *button = new MorvaneThemeIconButton;
        column->addWidget(label);
        column->addWidget(field);
        column->addWidget(button);
        page.show();
        QCOMPARE(label->palette().color(QPalette::WindowText), theme.onSurface);
        QCOMPARE(field->palette().color(QPalette::Text), theme.onSurface);
        QCOMPARE(button->palette().color(QPalette::WindowText), theme.onSurface);
        // Asked of the label, which was given no theme itself, so the mode has to be found through
        // the page it sits in.
        QCOMPARE(MorvaneTheme::modeAt(label), pageMode);
    }

    // A dark page inside a dark application shares the application's rules; once the
    // application turns light and the page is given its theme again (as the sign-in page is),
    // its children must keep the dark colours, the style sheet's ones included.
    void appliedTheme_keptWhenTheApplicationTurns()
    {
        const MorvaneThemeData dark = MorvaneTheme::dark();
        const MorvaneThemeData light = MorvaneTheme::light();
        // The style sheet, palette and property belong to the one QApplication shared by all
        // tests. A scope guard resets them even when a failed QCOMPARE returns early, and as it is
        // declared before the page, it runs after the page is destroyed.
        const auto restore = qScopeGuard([] {
            qApp->setStyleSheet(QString());
            QApplication::setPalette(QPalette());
            qApp->setProperty("morvaneThemeMode", QVariant());
        });
        dark.applyToApplication();
        QWidget page;
        dark.applyTo(&page);
        auto *column = new QVBoxLayout(&page);
        auto *label = new QLabel(QStringLiteral("Clienti"));
        auto *field = new QLineEdit(QStringLiteral("Rossi"));
        column->addWidget(label);
        column->addWidget(field);
        page.show();

        light.applyToApplication();
        // The page already had this very theme, so the call must not be treated as having nothing
        // to do: the application's rules underneath have changed since.
        dark.applyTo(&page);
        QCOMPARE(MorvaneTheme::modeAt(label), ThemeMode::Dark);
        QCOMPARE(label->palette().color(QPalette::WindowText), dark.onSurface);
        QCOMPARE(field->palette().color(QPalette::Text), dark.onSurface);
        QCOMPARE(field->palette().color(QPalette::Base), dark.inputFill);
    }

    // The host puts the application's view into its window after the view was built and its
    // sign-in page given the dark theme; the re-polish of that move must not hand the page back
    // the application's light colours.
    void appliedTheme_keptWhenTheViewMovesIntoItsWindow()
    {
        const MorvaneThemeData dark = MorvaneTheme::dark();
        const auto restore = qScopeGuard([] {
            qApp->setStyleSheet(QString());
            QApplication::setPalette(QPalette());
            qApp->setProperty("morvaneThemeMode", QVariant());
        });
        // Dark first and then light, so the application ends up light after having been dark, and
        // the page below differs from it.
        dark.applyToApplication();
        MorvaneTheme::light().applyToApplication();
        QWidget window;
        auto *windowLayout = new QVBoxLayout(&window);
        // The view has no parent yet and stands alone until it is added to the window's layout,
        // which then makes the window its owner.
        auto *view = new QWidget;
        auto *viewLayout = new QVBoxLayout(view);
        auto *page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        auto *label = new QLabel(QStringLiteral("Accedi"));
        pageLayout->addWidget(label);
        viewLayout->addWidget(page);
        page->show();
        // Applied while the view is still outside the window and after the label was added, so the
        // theme is in place before the move and is not given again after it.
        dark.applyTo(page);

        // The move under test: adding the view to the layout changes its parent, which makes Qt
        // work out style and palette again for the view and everything in it.
        windowLayout->addWidget(view);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(page->palette().color(QPalette::Window), dark.palette.color(QPalette::Window));
        QCOMPARE(label->palette().color(QPalette::WindowText), dark.onSurface);
    }

    void wordmark_compactHasNoTaglineNorGap()
    {
        // Compact mode is the name line alone, so its height is exactly the size asked for. The
        // full form must reach at least 40 + 5 + 10 = 55, as 40 × 0.14 = 5.6 is rounded down and
        // 10 px is a lower bound for the tagline, whose real height depends on the font.
        MorvaneWordmark compact(40, true);
        MorvaneWordmark full(40, false);
        QCOMPARE(compact.sizeHint().height(), 40);
        // Name line, gap of 0.14 × size and the tagline's own line.
        QVERIFY(full.sizeHint().height() >= 40 + qFloor(40 * 0.14) + 10);
    }

    void logo_fitsWithoutCropping()
    {
        MorvaneLogo logo(64);
        QCOMPARE(logo.size(), QSize(64, 64));
        const QImage image = logo.grab().toImage();
        // The shield is taller than wide: fitted to the height it leaves clear
        // bands at the sides and reaches the top and bottom edges.
        QCOMPARE(qAlpha(image.pixel(1, 32)), 0);
        QCOMPARE(qAlpha(image.pixel(62, 32)), 0);
        // The middle must be close to opaque, while the top and bottom only need some coverage,
        // because smoothed edges can leave those pixels partly transparent.
        QVERIFY(qAlpha(image.pixel(32, 32)) > 200);
        QVERIFY(qAlpha(image.pixel(32, 1)) > 0);
        QVERIFY(qAlpha(image.pixel(32, 62)) > 0);
    }

    void logActionButton_neverShows()
    {
        QWidget toolbar;
        auto *row = new QHBoxLayout(&toolbar);
        auto *marker = new LogActionButton;
        row->addWidget(marker);
        toolbar.show();
        // Shown explicitly, after its toolbar is already visible: neither the parent's show() nor
        // a direct call may make it appear or take up room in the row.
        marker->show();
        QVERIFY(!marker->isVisible());
        QCOMPARE(marker->size(), QSize(0, 0));
        // The type must be recognisable from a plain QWidget pointer, which qobject_cast can do
        // only if the class has its own meta-object.
        QVERIFY(qobject_cast<LogActionButton *>(static_cast<QWidget *>(marker)));
    }

    // The marks in both themes, to look at; each on its theme's own background.
    void grabMarks()
    {
        // Filled in the order of the loop, light then dark; the comparison at the end relies on
        // first() being the light page.
        QList<QColor> backgrounds;
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            AppThemeController controller(mode);
            AppThemeScope scope(&controller);
            QWidget page;
            MorvaneTheme::forMode(mode).applyTo(&page);
            auto *column = new QVBoxLayout(&page);
            column->addWidget(new MorvaneLogo(96), 0, Qt::AlignHCenter);
            column->addWidget(new MorvaneWordmark(40), 0, Qt::AlignHCenter);
            column->addWidget(new MorvaneWordmark(24, true, Qt::AlignLeft), 0, Qt::AlignLeft);
            column->addWidget(new MorvaneThemeIconButton, 0, Qt::AlignHCenter);
            page.resize(360, 300);
            page.show();
            const QString name = mode == ThemeMode::Light ? QStringLiteral("light") : QStringLiteral("dark");
            const QImage image = page.grab().toImage();
            QVERIFY(page.findChild<MorvaneLogo *>()->isVisible());
            // A point in the page's corner, within the layout's margin, so it shows the background
            // and not one of the marks.
            backgrounds.append(image.pixelColor(2, 2));
            QVERIFY(saveScreenshot(image, QStringLiteral("morvane-marks-%1").arg(name)));
        }
        // Shows that the two pictures really differ in theme, without tying the test to exact
        // colours.
        QVERIFY2(backgrounds.first().lightness() > backgrounds.last().lightness(),
                 qPrintable(backgrounds.first().name() + QLatin1Char(' ') + backgrounds.last().name()));
    }
};

MORVANE_TEST_MAIN(AppThemeTest)
#include "app_theme_test.moc"
