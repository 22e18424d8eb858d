#pragma once

#include <QColor>
#include <QFont>
#include <QGradientStops>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

// The product's written name with its tagline below (none when compact). It
// uses the colours for a dark background when the theme in force is dark or
// `onDark` is set. Both texts go through the literal translation.
class MorvaneWordmark : public QWidget
{
    Q_OBJECT

public:
    struct Colours
    {
        QColor name; // under the gradient, where the gradient does not reach
        QGradientStops nameGradient;
        QColor tagline;
    };

    explicit MorvaneWordmark(qreal size = 28, bool compact = false, Qt::Alignment alignment = Qt::AlignHCenter,
                             bool onDark = false, QWidget *parent = nullptr);

    qreal wordmarkSize() const { return m_size; }
    bool isCompact() const { return m_compact; }
    bool isOnDark() const { return m_onDark; }
    Qt::Alignment columnAlignment() const { return m_alignment; }

    bool usesDarkColours() const;
    Colours colours() const;
    static Colours coloursFor(bool darkBackground);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont nameFont() const;
    QFont taglineFont() const;
    QString name() const;
    QString tagline() const;

    qreal m_size;
    bool m_compact;
    Qt::Alignment m_alignment;
    bool m_onDark;

    // The last measure and what it was taken of: layouts ask for the size hint many times while
    // a page is built, and measuring the two texts is most of a page's first layout.
    struct Measure
    {
        QString name;
        QString tagline;
        QFont font;
        QSize size;
    };
    mutable std::optional<Measure> m_measure;
};
