#include "widgets/controls/scroll_into_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

namespace {

QScrollArea *enclosingArea(QWidget *target)
{
    for (QWidget *widget = target->parentWidget(); widget; widget = widget->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(widget);
            area && area->widget() && area->widget()->isAncestorOf(target))
            return area;
    return nullptr;
}

} // namespace

void scrollIntoView(QWidget *target)
{
    if (!target)
        return;
    // Queued: a widget just added to a shown layout is shown by a queued call of its own, and
    // until then the layout leaves it out.
    QMetaObject::invokeMethod(
        target,
        [target] {
            QScrollArea *area = enclosingArea(target);
            if (!area || target->isHidden())
                return;
            // The content's layout places the target now, and the area takes the content's new
            // height now instead of at its next layout request.
            if (QLayout *layout = area->widget()->layout())
                layout->activate();
            QEvent request(QEvent::LayoutRequest);
            QCoreApplication::sendEvent(area, &request);
            area->ensureWidgetVisible(target, 0, 0);
        },
        Qt::QueuedConnection);
}
