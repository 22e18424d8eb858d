#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class CardListModel;
class CardListView;
class ConsoleState;
class QScrollArea;

// One tab of the operators' console: drawn from the console's state, again whenever the console
// finds it out of date and in sight.
class ConsoleTab : public QWidget
{
public:
    ~ConsoleTab() override;

    // Draws the tab from what the console holds now.
    virtual void draw() = 0;
    // The list of a tab of its own rows; none for a tab that scrolls one content.
    CardListView *list() const { return m_list; }

protected:
    // `name` names the tab's scroll area or list (tests, style sheets).
    ConsoleTab(const ConsoleState &state, const QString &name);

    // What the console read, and the actions it wired.
    const ConsoleState &state() const { return m_state; }
    const QString &name() const { return m_name; }
    // Puts `content` in the tab's scroll area in place of the previous one, scrolled as far.
    void fill(QWidget *content);
    // Columns of a grid of figures or of feature cards in the console's width.
    int columns(bool figures) const;
    // Makes the tab a list of its own rows (only those on screen are built), `row` drawing the
    // model's row at an index; the model's rows are set by draw().
    void makeRowList(std::function<QWidget *(int row, QWidget *parent)> row);
    CardListModel &rows() const { return *m_rows; }
    // `card` placed as the list's row `row`.
    QWidget *placeRow(QWidget *card, int row, QWidget *parent) const;

private:
    const ConsoleState &m_state;
    QString m_name;
    QScrollArea *m_area = nullptr;
    std::unique_ptr<CardListModel> m_rows;
    CardListView *m_list = nullptr;
};
