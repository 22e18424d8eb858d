#pragma once

#include <QFrame>
#include <QString>

class QIcon;

// One quick action of the dashboard: a card with the action's icon in a square tile, its title
// and subtitle, and a chevron. A click anywhere on the card emits clicked().
class QuickActionTile final : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kHeight = 82;

    QuickActionTile(const QString &id, const QString &title, const QString &subtitle, const QIcon &icon,
                    QWidget *parent = nullptr);

    const QString &id() const { return m_id; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_id;
};
