#pragma once


#include "screen/task_scope.h"
#include <QDateTime>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class Timer;

// One line of text that, when wider than its room, scrolls from right to left like a news
// ticker, one full pass every 60 seconds whatever the text's length. It stays still when the
// platform disables animations or accessible navigation is on, and pauses while the pointer is
// over it or a long press lasts. The text is shown as given, without literal translation.
class NoticeTicker final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxCharacters = 320;   // UTF-16 code units
    static constexpr qint64 kPassMs = 60000;
    static constexpr int kGap = 64;              // between the two moving copies
    static constexpr int kInsetX = 16;
    static constexpr int kInsetY = 8;
    static constexpr int kStripTop = 4;

    // What the platform says about motion.
    struct MotionSettings
    {
        bool disableAnimations = false;
        bool accessibleNavigation = false;
    };

    explicit NoticeTicker(const QString &text = {}, QWidget *parent = nullptr);
    ~NoticeTicker() override;

    void setText(const QString &text);
    const QString &text() const { return m_text; }
    // The text cut after kMaxCharacters with "…", its lines joined by " • ".
    QString displayText() const { return displayTextOf(m_text); }
    static QString displayTextOf(const QString &text);

    // The position of the pass, 0 up to 1; kept across redraws, text and width changes.
    double motionValue() const;
    bool isMotionRunning() const { return m_runningSince.has_value(); }
    // True when the moving strip is drawn: motion allowed and the text wider than its room.
    bool isScrolling() const;

    // The platform's settings as this process sees them; a test (or a settings page) may
    // replace them, which every ticker on screen follows at once.
    static MotionSettings motionSettings();
    static void setMotionSettingsOverride(std::optional<MotionSettings> settings);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static bool motionAllowed();
    void applyMotionSettings();
    void stopMotion();
    void repeatMotion();
    void syncFrameTimer();
    QFont tickerFont() const;
    int textWidth() const;
    int availableWidth() const;

    QString m_text;
    double m_value = 0.0;                       // while stopped; while running, the value at m_runningSince
    std::optional<QDateTime> m_runningSince;
    std::unique_ptr<Timer> m_frameTimer;
    std::unique_ptr<Timer> m_longPressTimer;
    bool m_longPressing = false;
    bool m_hovered = false;

private:
    TaskScope m_scope; // last: ends the running work first
};
