#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

class QPushButton;

// The bottom sheet in which the user picks how a new file comes in (a file, several files, a
// scan, a photo). Shared by the documents and the manual library: each names its own heading
// and entries. Answers the chosen entry's value, nothing when dismissed.
class UploadSourceSheet final : public QDialog
{
    Q_OBJECT

public:
    struct Entry
    {
        QString value;   // what the sheet answers: "file", "bulk", "scan", "camera"
        QString icon;    // icon set name
        QString title;   // Italian literal
        QString line;    // Italian literal below the title
        bool enabled = true;
    };

    UploadSourceSheet(QString heading, QString subtitle, QList<Entry> entries, QWidget *parent = nullptr);

    static QCoro::Task<std::optional<QString>> ask(QString heading, QString subtitle, QList<Entry> entries,
                                                   QWidget *parent);

    // The capture entries of a desktop: shown, never usable, with the line saying where they are.
    static Entry unavailableCapture(QString value, QString icon, QString title);

    std::optional<QString> answer() const { return m_answer; }
    // The entry's button ("uploadSource_<value>").
    QPushButton *entryButton(const QString &value) const;

private:
    std::optional<QString> m_answer;
};
