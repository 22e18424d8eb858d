#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

#include <optional>

// What a Text may change of the font and colour it inherits.
struct TextStyle
{
    std::optional<qreal> pixelSize;
    std::optional<int> weight; // QFont::Weight values (100..900)
    std::optional<QColor> color;
    std::optional<qreal> letterSpacing; // absolute, in pixels
};

// The text control every page uses: it holds an Italian literal (or any
// run-time text) and shows translateUiLiteral of it, again on every language
// change. text() gives what is shown, literal() what the page wrote.
class Text : public QLabel
{
    Q_OBJECT

public:
    enum class Overflow { Clip, Ellipsis };

    explicit Text(const QString &literal = {}, QWidget *parent = nullptr);
    Text(const QString &literal, const TextStyle &style, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter,
         Overflow overflow = Overflow::Clip, int maxLines = 0, QWidget *parent = nullptr);

    // Hides QLabel::setText so the literal is kept for the next language change.
    void setText(const QString &literal);
    QString literal() const { return m_literal; }

    void setTextStyle(const TextStyle &style);
    TextStyle textStyle() const { return m_style; }
    void setOverflow(Overflow overflow);
    Overflow overflow() const { return m_overflow; }
    // 0: as many lines as the text needs.
    void setMaxLines(int maxLines);
    int maxLines() const { return m_maxLines; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void retranslate();
    void applyStyle();

    QString m_literal;
    TextStyle m_style;
    Overflow m_overflow = Overflow::Clip;
    int m_maxLines = 0;
};
