#include "widgets/controls/submit_on_enter.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QCompleter>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

namespace {

class EnterSubmits final : public QObject
{
public:
    EnterSubmits(QWidget *form, QAbstractButton *primary) : QObject(form), m_primary(primary)
    {
        watch(form);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                watch(child);
        } else if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
            // A button the keyboard focused takes Enter as its own click, as it does in a dialog.
            auto *button = qobject_cast<QAbstractButton *>(watched);
            if (enter && button && button->hasFocus() && button->isEnabled()) {
                button->click();
                return true;
            }
            auto *line = qobject_cast<QLineEdit *>(watched);
            if (line && enter && m_primary && m_primary->isEnabled() && m_primary->isVisible() && !suggesting(line)) {
                m_primary->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool suggesting(const QLineEdit *line)
    {
        const QCompleter *completer = line->completer();
        return completer && completer->popup() && completer->popup()->isVisible();
    }

    void watch(QWidget *widget)
    {
        // Every widget of the form, for the fields its pages build later.
        widget->installEventFilter(this);
        for (QWidget *child : widget->findChildren<QWidget *>())
            child->installEventFilter(this);
    }

    QPointer<QAbstractButton> m_primary;
};

} // namespace

void submitOnEnter(QWidget *form, QAbstractButton *primary)
{
    new EnterSubmits(form, primary);
}
