#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

// A frame around one child that adds nothing of its own: the gates, guards and
// scopes that surround the navigator derive from it and keep their place in the
// tree. The child is owned while it is held.
class PassThroughContainer : public QWidget
{
    Q_OBJECT

public:
    explicit PassThroughContainer(QWidget *child = nullptr, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    // Holds `child` in place of the current one, which is deleted.
    void setChild(QWidget *child);
    // Gives the child back, moved to `holder` (hidden) so it survives this container.
    QWidget *takeChild(QWidget *holder = nullptr);

private:
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_child;
};
