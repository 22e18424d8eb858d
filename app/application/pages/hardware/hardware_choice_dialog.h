#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

class QWidget;

// A simple list to pick one entry from: the customer, then the system, a device found by its
// label goes into. Picking an entry closes it with that entry; Escape or closing picks nothing.
class HardwareChoiceDialog final : public QDialog
{
    Q_OBJECT

public:
    struct Entry
    {
        QString icon;     // a name of the icon set
        QString title;    // stored data, shown as it is
        QString subtitle; // stored data; empty: no second line
    };

    // The title is `titleLiteral` translated, followed by `titleData` as it is.
    HardwareChoiceDialog(QString titleLiteral, QString titleData, QList<Entry> entries, QWidget *parent = nullptr);

    // Opens the dialog over `place`'s window; the index of the entry picked.
    static QCoro::Task<std::optional<int>> choose(QWidget *place, QString titleLiteral, QString titleData,
                                                  QList<Entry> entries);

    // The result code of the first entry; the others follow it.
    static constexpr int kFirstEntry = QDialog::Accepted + 1;
};
