#include "widgets/documents/simple_table_grid.h"

#include "widgets/documents/column_name.h"

#include <QFontMetrics>
#include <QHeaderView>

#include <algorithm>

SimpleTableGrid::SimpleTableGrid(const QList<QStringList> &rows, int columnCount, QWidget *parent)
    : QTableWidget(int(rows.size()), columnCount, parent)
{
    setObjectName(QStringLiteral("SimpleTableGrid"));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setWordWrap(true);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QStringList headings;
    for (int column = 0; column < columnCount; ++column)
        headings.append(columnName(column));
    setHorizontalHeaderLabels(headings);
    for (int row = 0; row < rows.size(); ++row)
        for (int column = 0; column < columnCount; ++column) {
            auto *item = new QTableWidgetItem(column < rows.at(row).size() ? rows.at(row).at(column) : QString());
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            setItem(row, column, item);
        }
    resizeColumnsToContents();
    for (int column = 0; column < columnCount; ++column)
        setColumnWidth(column, std::min(columnWidth(column), kMaxColumnWidth));
    resizeRowsToContents();
    const int maxHeight = QFontMetrics(font()).lineSpacing() * kMaxLines + 8;
    for (int row = 0; row < rows.size(); ++row)
        setRowHeight(row, std::min(rowHeight(row), maxHeight));
}
