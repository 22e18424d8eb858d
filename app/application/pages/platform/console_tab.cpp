/*
 * Gives the console's tabs their two ways to show content: one scrolled widget swapped by fill(),
 * or a list of rows set up by makeRowList(). Both reach the screen through the tab's own
 * margin-free layout.
 */
#include "pages/platform/console_tab.h"

#include "pages/platform/console_parts.h"
#include "pages/platform/console_state.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/lists/card_list_model.h"
#include "widgets/lists/card_list_view.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

ConsoleTab::ConsoleTab(const ConsoleState &state, const QString &name)
    : m_state(state)
    , m_name(name)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

ConsoleTab::~ConsoleTab()
{
    // The list goes before the model it reads.
    delete m_list;
}

void ConsoleTab::makeRowList(std::function<QWidget *(int row, QWidget *parent)> row)
{
    m_rows = std::make_unique<CardListModel>();
    m_list = m_state.actions.buildRowList(m_rows.get(), m_name, std::move(row), this);
    layout()->addWidget(m_list);
}

QWidget *ConsoleTab::placeRow(QWidget *card, int row, QWidget *parent) const
{
    // Tells the list which card is first and last; with one row, row 0 is both. It needs
    // makeRowList() to have run, as m_rows is null before.
    return m_state.actions.placeRow(card, row == 0, row == m_rows->rowCount() - 1, parent);
}

void ConsoleTab::fill(QWidget *content)
{
    if (!m_area) {
        m_area = seeThroughScrollArea(this);
        m_area->setObjectName(m_name);
        layout()->addWidget(m_area);
    }
    const int scrolled = m_area->widget() ? m_area->verticalScrollBar()->value() : 0;
    // takeWidget() hands ownership back, so the old content must be deleted here, and later, since
    // a click inside it may have led to this draw.
    if (QWidget *old = m_area->takeWidget())
        old->deleteLater();
    m_area->setWidget(content);
    m_area->verticalScrollBar()->setValue(scrolled);
}

int ConsoleTab::columns(bool figures) const
{
    return console_parts::columnsFor(m_state.contentWidth, figures);
}
