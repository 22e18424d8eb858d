#pragma once

#include <QString>
#include <QWidget>

class Text;

// A page whose own subsystem has not been built yet: it shows its title and
// says plainly that the section is not available in this build.
class PlaceholderPage : public QWidget
{
    Q_OBJECT

public:
    explicit PlaceholderPage(const QString &title, QWidget *parent = nullptr);

    QString title() const { return m_title; }

private:
    QString m_title;
};
