#pragma once

#include <QFrame>
#include <QList>
#include <QString>

class QBoxLayout;
class Text;

// The card with the dashboard's live figures. Each item: an icon tile, the value in large
// heavy type with its label, and a one-line hint. From 640 wide, and only while every label and
// hint fits whole (German ones are long), the items stand side by side with vertical dividers;
// otherwise one under the other with horizontal ones.
class DashboardStatusStrip final : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kSideBySideWidth = 640;

    struct Item
    {
        QString hint;
        QString icon; // a name in the icon set
        QString label;
        QString value; // already written out; "—" while unknown
    };

    explicit DashboardStatusStrip(const QList<Item> &items, QWidget *parent = nullptr);

    bool isSideBySide() const { return m_sideBySide; }
    QStringList values() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void arrange(bool sideBySide);
    // The width at which the items stand side by side with their texts whole.
    int sideBySideWidth() const;

    QBoxLayout *m_layout;
    QList<QFrame *> m_dividers;
    QList<QWidget *> m_cells;
    QList<Text *> m_values;
    bool m_sideBySide = true;
};
