#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class ExcelTableModel;
class QTableView;

// The grid body of a workbook sheet: fixed row height 94 z, columns 220 z wide, text 15 z, three
// elided lines a cell, column letters as a fixed heading line, both scroll bars always shown.
// Rows are painted only when in sight. Tapping a non-empty cell opens "Colonna <letters>" with
// its whole text.
class ExcelTableGrid final : public QWidget
{
    Q_OBJECT

public:
    ExcelTableGrid(QList<QStringList> rows, int columnCount, double zoom, QWidget *parent = nullptr);

    // None when the grid shows "Il foglio è vuoto.".
    QTableView *table() const { return m_table; }
    ExcelTableModel *model() const { return m_model; }
    // Opens the dialog of a cell; nothing for an empty one. Answers whether it opened.
    bool openCell(int row, int column);

    static constexpr int kRowHeight = 94;
    static constexpr int kColumnWidth = 220;
    static constexpr int kTextSize = 15;
    static constexpr int kMaxLines = 3;

private:
    QTableView *m_table = nullptr;
    ExcelTableModel *m_model = nullptr;
    double m_zoom;
};
