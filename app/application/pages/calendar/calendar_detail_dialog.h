#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

// The details of one calendar entry: a title, lines of an icon and "label: value" (or plain
// lines of text), and the entry's actions. Closes with the value of the action chosen.
class CalendarDetailDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kContentWidth = 520;

    struct Action
    {
        QString value;   // what the dialog closes with
        QString literal; // the button's Italian label, shown translated
        QString icon;    // an icon set name; empty: none
        bool filled = false;
    };

    // `title` is shown as given: the caller translates a literal of its own.
    explicit CalendarDetailDialog(const QString &title, QWidget *parent = nullptr);

    // One line: the icon at 20, a gap of 10 and `labelLiteral` ("Data e ora: ") translated,
    // followed by `value` as it is.
    void addDetail(const QString &icon, const QString &labelLiteral, const QString &value);
    // Lines shown as written (stored data).
    void addText(const QString &text);
    // A control of the caller's, first in the row of actions; the dialog takes it.
    void addActionWidget(QWidget *widget);
    void addAction(const Action &action);

    // The lines as shown, top down.
    QStringList lines() const;
    QPushButton *actionButton(const QString &value) const;
    const QString &chosen() const { return m_chosen; }

    // Modal in its parent's window: the value of the action chosen, empty when closed otherwise.
    static QCoro::Task<QString> ask(CalendarDetailDialog *dialog);

private:
    QVBoxLayout *m_lines = nullptr;
    QHBoxLayout *m_actions = nullptr;
    QString m_chosen;
};
