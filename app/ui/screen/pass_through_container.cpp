/*
 * Keeps one child widget in a layout without margins or spacing, and either swaps it for another
 * or hands it back alive.
 */
#include "screen/pass_through_container.h"

#include "screen/discard_later.h"

#include <QVBoxLayout>

PassThroughContainer::PassThroughContainer(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setChild(child);
}

void PassThroughContainer::setChild(QWidget *child)
{
    if (m_child == child)
        return;
    // The child being replaced may be the one whose click asked for it (a sign-out).
    discardLater(m_child.data());
    m_child = child;
    if (child) {
        m_layout->addWidget(child);
        child->show();
    }
}

QWidget *PassThroughContainer::takeChild(QWidget *holder)
{
    QWidget *child = m_child;
    m_child = nullptr;
    if (child) {
        m_layout->removeWidget(child);
        child->hide();
        // Ownership goes with the parent: given a null `holder`, the child ends as a hidden
        // top-level widget the caller must delete.
        child->setParent(holder);
    }
    return child;
}
