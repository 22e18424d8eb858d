#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QMargins>
#include <QPair>
#include <QSize>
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

// The text control every page uses. What a page writes as an Italian literal
// goes through setText/the constructor and is shown as translateUiLiteral of
// it, again on every language change. Stored or typed values (names,
// addresses, e-mails, server messages) go through plain()/setPlainText, or
// after a literal through setText(literal, data): they are shown exactly as
// they are, in every language. text() gives what is shown, literal() what the
// page wrote (its literal and data together), data() the part kept as it is.
class Text : public QLabel
{
    Q_OBJECT

public:
    enum class Overflow { Clip, Ellipsis };

    explicit Text(const QString &literal = {}, QWidget *parent = nullptr);
    Text(const QString &literal, const TextStyle &style, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter,
         Overflow overflow = Overflow::Clip, int maxLines = 0, QWidget *parent = nullptr);

    // A Text that shows a stored value, never translated.
    static Text *plain(const QString &value, QWidget *parent = nullptr);
    static Text *plain(const QString &value, const TextStyle &style, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter,
                       Overflow overflow = Overflow::Clip, int maxLines = 0, QWidget *parent = nullptr);

    // Hides QLabel::setText so the literal is kept for the next language change.
    void setText(const QString &literal);
    // The translated literal followed by `data` as it is ("Cliente: " + name).
    void setText(const QString &literal, const QString &data);
    // `value` as it is, in every language.
    void setPlainText(const QString &value);
    QString literal() const { return m_literal + m_data; }
    QString data() const { return m_data; }

    void setTextStyle(const TextStyle &style);
    TextStyle textStyle() const { return m_style; }
    void setOverflow(Overflow overflow);
    Overflow overflow() const { return m_overflow; }
    // 0: as many lines as the text needs.
    void setMaxLines(int maxLines);
    int maxLines() const { return m_maxLines; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Everything QLabel's height for a width depends on: while it stays the same, the heights
    // already measured hold.
    struct HeightInputs
    {
        QString text;
        QFont font;
        QMargins margins;
        int margin = 0;
        int indent = 0;
        int frameWidth = 0;
        Qt::Alignment alignment;
        bool wordWrap = false;
        Qt::TextFormat format = Qt::PlainText;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QSize minimumSize;
        QSize maximumSize;
        bool operator==(const HeightInputs &) const = default;
    };
    HeightInputs heightInputs() const;

    void retranslate();
    void applyStyle();

    QString m_literal;
    QString m_data;
    TextStyle m_style;
    Overflow m_overflow = Overflow::Clip;
    int m_maxLines = 0;
    mutable HeightInputs m_heightInputs;
    mutable QList<QPair<int, int>> m_heights; // width, height
};
