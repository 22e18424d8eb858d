#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QFontMetricsF;
class QString;
class Text;

// The captions of label/value rows share one column. It is at least `minimumWidth` wide and grows
// with the captions of the current language: no word of a caption is cut and none takes more than
// two lines ("Steuernummer" whole, "Jahresgebühr ohne MwSt." on two). A language change measures
// again. Owned by the widget that holds the rows.
class LabelColumn final : public QObject
{
public:
    LabelColumn(int minimumWidth, QObject *parent);

    // Word wrap on and the column's width on `caption`, and every caption again if it widens it.
    void add(Text *caption);
    int width() const { return m_width; }

    // The narrowest width at which `text` wraps into at most two lines, breaking only between words.
    static int neededWidth(const QString &text, const QFontMetricsF &metrics);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void measure();

    int m_minimum;
    int m_width;
    bool m_measureQueued = false;
    QList<QPointer<Text>> m_captions;
};
