#include "widgets/controls/wheel_guard.h"

#include "widgets/controls/application_filter.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace {

bool isValueEditor(const QObject *object)
{
    return qobject_cast<const QComboBox *>(object) || qobject_cast<const QAbstractSpinBox *>(object);
}

class WheelGuard final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish && isValueEditor(watched)) {
            // Wheel focus would hand the editor the focus before it sees the wheel.
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->focusPolicy() == Qt::WheelFocus)
                widget->setFocusPolicy(Qt::StrongFocus);
        } else if (event->type() == QEvent::Wheel && isValueEditor(watched)) {
            auto *widget = static_cast<QWidget *>(watched);
            const QWidget *focus = QApplication::focusWidget();
            if (!widget->hasFocus() && !(focus && widget->isAncestorOf(focus))) {
                // Ignored and handled: QApplication passes the wheel on to the parents, so the
                // scroll area around the form scrolls instead.
                event->ignore();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void installWheelGuard(QApplication &application)
{
    installApplicationFilter<WheelGuard>(application, "morvaneWheelGuard");
}
