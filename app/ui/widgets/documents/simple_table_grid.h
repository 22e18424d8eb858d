#pragma once

#include <QList>
#include <QStringList>
#include <QTableWidget>

// The CSV table: every row given (the first included), headings from the column letters, a cell
// the row lacks left empty; cells selectable, at most 300 px wide and 5 lines tall. All rows are
// built at once.
class SimpleTableGrid final : public QTableWidget
{
    Q_OBJECT

public:
    SimpleTableGrid(const QList<QStringList> &rows, int columnCount, QWidget *parent = nullptr);

    static constexpr int kMaxColumnWidth = 300;
    static constexpr int kMaxLines = 5;
};
