#include "widgets/controls/menu_placement.h"

#include "widgets/controls/application_filter.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QRect>

namespace {

// The window the menu was opened from: a submenu follows its parent menu to the button.
const QWidget *ownerWindow(const QMenu *menu)
{
    for (const QWidget *widget = menu->parentWidget(); widget; widget = widget->parentWidget())
        if (!qobject_cast<const QMenu *>(widget))
            return widget->window();
    const QWidget *active = QApplication::activeWindow();
    return active && !(active->windowType() == Qt::Popup) ? active : nullptr;
}

// `placed` moved the least into `area`; what does not fit keeps its top left corner inside.
QRect fitted(QRect placed, const QRect &area)
{
    if (placed.right() > area.right())
        placed.moveRight(area.right());
    if (placed.left() < area.left())
        placed.moveLeft(area.left());
    if (placed.bottom() > area.bottom())
        placed.moveBottom(area.bottom());
    if (placed.top() < area.top())
        placed.moveTop(area.top());
    return placed;
}

class MenuPlacement final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Show comes before the menu's window is mapped: moved here, it never appears outside.
        if (event->type() == QEvent::Show) {
            if (auto *menu = qobject_cast<QMenu *>(watched)) {
                if (const QWidget *window = ownerWindow(menu); window && window->isVisible()) {
                    const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
                    const QRect placed = fitted(menu->geometry(), area);
                    if (placed != menu->geometry())
                        menu->move(placed.topLeft());
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void installMenuPlacement(QApplication &application)
{
    installApplicationFilter<MenuPlacement>(application, "morvaneMenuPlacement");
}
