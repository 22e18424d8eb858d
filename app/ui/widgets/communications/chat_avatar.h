/*
 * Initials and radius are fixed at construction: the widget is a square of twice the radius a
 * side, and draws the text as given.
 */
#pragma once

#include <QString>
#include <QWidget>

// A person's initials in a filled circle.
class ChatAvatar final : public QWidget
{
    Q_OBJECT

public:
    explicit ChatAvatar(QString initials, int radius = 24, QWidget *parent = nullptr);

    const QString &initials() const { return m_initials; }
    QSize sizeHint() const override { return {2 * m_radius, 2 * m_radius}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_initials;
    int m_radius;
};
