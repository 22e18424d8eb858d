#pragma once

#include <QFrame>
#include <QString>

#include <functional>

// One large tile of the documents' start screen: a round icon, a title, a description and, at
// the bottom, the action label with a chevron. A tap anywhere on it runs the operation.
class LibrarySectionCard final : public QFrame
{
    Q_OBJECT

public:
    LibrarySectionCard(QString icon, QString title, QString description, QString actionLabel,
                       std::function<void()> onTap, QWidget *parent = nullptr);

    const QString &title() const { return m_title; }
    void tap();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_title;
    std::function<void()> m_onTap;
};
