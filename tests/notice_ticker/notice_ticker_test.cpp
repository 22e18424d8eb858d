/*
 * Drives the scrolling notice strip with a fake clock, so that a 60 second pass can be checked at
 * exact points without waiting. Each test opens one ticker in a window, moves the clock, and
 * compares the motion value, the running and scrolling states, and pictures grabbed from the
 * widget. Text preparation, freezing on hover or long press, and the still form for reduced motion
 * are covered. The clock and the motion settings are global, so they are set before each test and
 * put back after it.
 */
#include "support/fake_clock.h"
#include "support/screenshots.h"

#include "platform/platform.h"
#include "runner/test_entry.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/notice_ticker.h"

#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

// QTest calls init before and cleanup after each test function, and for each data row too, so no
// row inherits a clock position from the one before.
class NoticeTickerTest final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cutAfter320_data();
    void cutAfter320();
    void linesOfANoticeReadAsOne_data();
    void linesOfANoticeReadAsOne();
    void shortTextStaysStillWhileTheMotionRuns();
    void passLoopsWithoutJump();
    void hoverFreezesAndResumesWhereItStopped();
    void longPressFreezesUntilRelease();
    void reducedMotionShowsStillTwoLines_data();
    void reducedMotionShowsStillTwoLines();
    void textChangeKeepsThePass();

private:
    // The returned ticker belongs to the window held in m_window. It is valid until the next call
    // or until cleanup.
    NoticeTicker *show(const QString &text, int width = 360);

    // Owned here; Platform receives just the raw pointer, so the clock must outlive its
    // registration. Being declared before m_window, it is also destroyed after it.
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<QWidget> m_window;
};

namespace {

// Long enough to overflow the default width of 360 pixels, which the scrolling tests rely on.
const QString kLong = QStringLiteral("Manutenzione programmata della centrale antintrusione presso il cliente Rossi: "
                                     "portare batterie di ricambio e aggiornare il firmware del combinatore GSM.");

// Sends the event straight to the widget, so hover can be tested without moving the real pointer.
void enter(QWidget *widget)
{
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(widget, &event);
}

void leave(QWidget *widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

void NoticeTickerTest::init()
{
    // Installed before a ticker exists, so its motion starts at zero on the fake time. The default
    // settings let the motion run whatever the machine's own preferences are.
    m_clock = std::make_unique<FakeClock>();
    Platform::setClock(m_clock.get());
    NoticeTicker::setMotionSettingsOverride(NoticeTicker::MotionSettings{});
}

void NoticeTickerTest::cleanup()
{
    // The order matters: the window goes first, because a live ticker reacts to a change of
    // settings and depends on the clock. The clock is unregistered before it is freed, so Platform
    // is not left with a dangling pointer.
    m_window.reset();
    NoticeTicker::setMotionSettingsOverride(std::nullopt);
    Platform::setClock(nullptr);
    m_clock.reset();
}

NoticeTicker *NoticeTickerTest::show(const QString &text, int width)
{
    m_window = std::make_unique<QWidget>();
    MorvaneTheme::dark().applyTo(m_window.get());
    m_window->setAutoFillBackground(true);
    // The window is the parent and deletes the ticker. No layout is used, so the geometry set
    // below stays as given.
    auto *ticker = new NoticeTicker(text, m_window.get());
    ticker->setGeometry(0, 0, width, 60);
    m_window->resize(width, 60);
    m_window->show();
    return ticker;
}

void NoticeTickerTest::cutAfter320_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString a320(320, QLatin1Char('a'));
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("319 whole") << QString(319, QLatin1Char('a')) << QString(319, QLatin1Char('a'));
    QTest::newRow("320 whole") << a320 << a320;
    // The ellipsis comes on top of the limit: 321 units in, 320 kept, and one U+2026 added makes
    // 321 again.
    QTest::newRow("321 cut") << a320 + QLatin1Char('b') << a320 + QChar(0x2026);
    QTest::newRow("1000 cut") << QString(1000, QLatin1Char('z')) << QString(320, QLatin1Char('z')) + QChar(0x2026);
    // Code units, not characters: an accented letter counts one, so 320 of them stay whole.
    QTest::newRow("320 accented whole") << QString(320, QChar(0x00E8)) << QString(320, QChar(0x00E8));
}

void NoticeTickerTest::cutAfter320()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    NoticeTicker *ticker = show(text);
    QCOMPARE(ticker->displayText(), expected);
    // Assistive technology gets the same shortened text as the screen.
    QCOMPARE(ticker->accessibleName(), expected);
}

// A notice of several lines: every line whole and told apart, still on a wide strip (one line
// high, nothing cut above or below) and scrolling on a narrow one.
void NoticeTickerTest::linesOfANoticeReadAsOne_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::newRow("line feed, wide") << QStringLiteral("Anna: Riunione alle 9\nPortare i badge") << 1280;
    QTest::newRow("line feed, narrow") << QStringLiteral("Anna: Riunione alle 9\nPortare i badge") << 200;
    // Blanks around a break, the empty line between two breaks and the final break all vanish, so
    // just one bullet separates the two lines.
    QTest::newRow("windows breaks and blanks, wide") << QStringLiteral("Anna: Riunione alle 9 \r\n\r\n Portare i badge\n")
                                                     << 1280;
    QTest::newRow("line separator, narrow") << QStringLiteral("Anna: Riunione alle 9\u2028Portare i badge") << 200;
}

void NoticeTickerTest::linesOfANoticeReadAsOne()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    NoticeTicker *ticker = show(text, width);
    QCOMPARE(ticker->displayText(), QStringLiteral("Anna: Riunione alle 9 \u2022 Portare i badge"));
    // The widths used are 200 and 1280; 400 merely tells them apart and is not a limit of the
    // ticker.
    QCOMPARE(ticker->isScrolling(), width < 400);
    if (!ticker->isScrolling()) {
        QFont font = ticker->font();
        font.setPixelSize(16); // the ticker's large body text
        const QFontMetrics metrics(font);
        // The height asked for must be one text line plus the inset above and below; a line break
        // left in the text would make it taller.
        QCOMPARE(ticker->heightForWidth(width), metrics.height() + 2 * NoticeTicker::kInsetY);
    }
}

void NoticeTickerTest::shortTextStaysStillWhileTheMotionRuns()
{
    NoticeTicker *ticker = show(QStringLiteral("Nessun avviso"));
    // Running and scrolling are separate states: the pass goes on counting even when the text fits
    // and nothing moves.
    QVERIFY(ticker->isMotionRunning());
    QVERIFY(!ticker->isScrolling());
    const QImage before = ticker->grab().toImage();
    m_clock->advance(20s);
    // 20 s of a 60 s pass.
    QCOMPARE(ticker->motionValue(), 1.0 / 3.0);
    QCOMPARE(ticker->grab().toImage(), before);
    QCOMPARE(m_clock->activeTimerCount(), 0); // no frames drawn for a still text
}

void NoticeTickerTest::passLoopsWithoutJump()
{
    NoticeTicker *ticker = show(kLong);
    QVERIFY(ticker->isScrolling());
    QCOMPARE(ticker->height(), 60);
    const QImage start = ticker->grab().toImage();
    QVERIFY(saveScreenshot(ticker->window(), QStringLiteral("notice_ticker_scrolling_start")));

    // 15 s of 60 s is a quarter of the pass.
    m_clock->advance(15s);
    QCOMPARE(ticker->motionValue(), 0.25);
    const QImage quarter = ticker->grab().toImage();
    QVERIFY(quarter != start);
    QVERIFY(saveScreenshot(ticker->window(), QStringLiteral("notice_ticker_scrolling_quarter")));

    // One pass moves the strip by exactly one copy: after 60 s the picture is the first one again.
    m_clock->advance(45s);
    // 15 s and 45 s complete the pass, and the value wraps to 0 instead of staying at 1.
    QCOMPARE(ticker->motionValue(), 0.0);
    QCOMPARE(ticker->grab().toImage(), start);
    // 75 s is one full pass plus 15 s, so the value and the picture must match the earlier
    // quarter. This also shows that a second wrap adds no drift.
    m_clock->advance(75s);
    QCOMPARE(ticker->motionValue(), 0.25);
    QCOMPARE(ticker->grab().toImage(), quarter);
}

void NoticeTickerTest::hoverFreezesAndResumesWhereItStopped()
{
    NoticeTicker *ticker = show(kLong);
    m_clock->advance(6s);
    enter(ticker);
    QVERIFY(!ticker->isMotionRunning());
    const QImage frozen = ticker->grab().toImage();
    m_clock->advance(30s);
    // Still the 6 s from before the pointer entered, 6 / 60; the 30 s under the pointer do not
    // count.
    QCOMPARE(ticker->motionValue(), 0.1);
    QCOMPARE(ticker->grab().toImage(), frozen);
    QCOMPARE(m_clock->activeTimerCount(), 0);

    leave(ticker);
    QVERIFY(ticker->isMotionRunning());
    m_clock->advance(6s);
    // 0.1 plus another 6 s. Had the frozen time been counted, 42 s would give 0.7.
    QCOMPARE(ticker->motionValue(), 0.2);
}

void NoticeTickerTest::longPressFreezesUntilRelease()
{
    NoticeTicker *ticker = show(kLong);
    const QPointF at(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, ticker->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(ticker, &press);
    m_clock->advance(3s); // the press is held past the long-press time: frozen from then on
    QVERIFY(!ticker->isMotionRunning());
    const double frozen = ticker->motionValue();
    // Three full seconds would give 3 / 60 = 0.05. The motion runs until the long press is
    // recognised and then stops, so the value lies strictly between 0 and that.
    QVERIFY(frozen > 0.0 && frozen < 0.05);
    m_clock->advance(20s);
    QCOMPARE(ticker->motionValue(), frozen);

    // The buttons argument is the state after the event, hence NoButton on release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, ticker->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(ticker, &release);
    QVERIFY(ticker->isMotionRunning());
    m_clock->advance(6s);
    // Relative to the frozen value, so the test does not depend on the exact long-press time.
    QCOMPARE(ticker->motionValue(), frozen + 0.1);
}

void NoticeTickerTest::reducedMotionShowsStillTwoLines_data()
{
    QTest::addColumn<bool>("disableAnimations");
    QTest::addColumn<bool>("accessibleNavigation");
    // Either setting alone must be enough to stop the motion.
    QTest::newRow("animations disabled") << true << false;
    QTest::newRow("accessible navigation") << false << true;
}

void NoticeTickerTest::reducedMotionShowsStillTwoLines()
{
    QFETCH(bool, disableAnimations);
    QFETCH(bool, accessibleNavigation);
    NoticeTicker *ticker = show(kLong);
    m_clock->advance(12s);
    QCOMPARE(ticker->motionValue(), 0.2);

    // Changed while the ticker is already shown: it must react at once, without being rebuilt.
    NoticeTicker::setMotionSettingsOverride(NoticeTicker::MotionSettings{disableAnimations, accessibleNavigation});
    QVERIFY(!ticker->isMotionRunning());
    QVERIFY(!ticker->isScrolling());
    const QImage still = ticker->grab().toImage();
    // The row name becomes part of the file name with spaces replaced, so the two rows do not
    // overwrite each other's picture.
    QVERIFY(saveScreenshot(ticker->window(), QStringLiteral("notice_ticker_still_") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'))));
    m_clock->advance(30s);
    QCOMPARE(ticker->motionValue(), 0.2);
    QCOMPARE(ticker->grab().toImage(), still);
    QCOMPARE(m_clock->activeTimerCount(), 0);

    // Still form: two lines at most, so ink reaches the second line and stops before a third.
    QFont font = ticker->font();
    font.setPixelSize(16);
    const int lineHeight = QFontMetrics(font).lineSpacing();
    const int height = ticker->heightForWidth(ticker->width());
    // Two line spacings plus both insets: the long text is limited to two lines however much is
    // left over.
    QCOMPARE(height, 2 * lineHeight + 2 * NoticeTicker::kInsetY);
    // Resized to exactly that height before grabbing, so the rows examined below line up with the
    // text lines.
    ticker->resize(ticker->width(), height);
    const QImage painted = ticker->grab().toImage();
    // A pixel in the corner, inside the inset, is taken as the background colour.
    const QColor background = painted.pixelColor(1, 1);
    auto rowHasInk = [&](int y) {
        for (int x = 0; x < painted.width(); ++x) {
            if (painted.pixelColor(x, y) != background)
                return true;
        }
        return false;
    };
    bool inkOnSecondLine = false;
    // From the inset plus one line up to, but not including, the inset plus two lines: the pixel
    // rows of the second line.
    for (int y = NoticeTicker::kInsetY + lineHeight; y < NoticeTicker::kInsetY + 2 * lineHeight; ++y)
        inkOnSecondLine = inkOnSecondLine || rowHasInk(y);
    QVERIFY(inkOnSecondLine);
    // Hovering a still ticker changes nothing; turning motion back on resumes from where it stood.
    enter(ticker);
    leave(ticker);
    QVERIFY(!ticker->isMotionRunning());
    NoticeTicker::setMotionSettingsOverride(NoticeTicker::MotionSettings{});
    QVERIFY(ticker->isMotionRunning());
    m_clock->advance(6s);
    // 0.2 from before the stop plus 6 s. Neither the 30 s spent still nor the hover moved the
    // position.
    QCOMPARE(ticker->motionValue(), 0.3);
}

void NoticeTickerTest::textChangeKeepsThePass()
{
    NoticeTicker *ticker = show(kLong);
    m_clock->advance(24s);
    ticker->setText(kLong + QStringLiteral(" Chiamare prima di partire."));
    ticker->resize(300, 60);
    // 24 s of 60 s. The position is a fraction of the pass, so a longer text and a narrower strip
    // leave it unchanged.
    QCOMPARE(ticker->motionValue(), 0.4);
    QVERIFY(ticker->isScrolling());
}

// Not the guiless variant, because widgets need a QApplication.
MORVANE_TEST_MAIN(NoticeTickerTest)
#include "notice_ticker_test.moc"
