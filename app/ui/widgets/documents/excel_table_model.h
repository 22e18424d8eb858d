#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QStringList>

// The rows of a sheet for ExcelTableGrid: exactly `columnCount` columns a row (a cell the row
// lacks reads ""), column letters as headings, odd rows on the tint. The view asks only for the
// rows in sight.
class ExcelTableModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    ExcelTableModel(QList<QStringList> rows, int columnCount, QObject *parent = nullptr);

    void setColours(QColor even, QColor odd, QColor heading);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QString text(int row, int column) const;

private:
    QList<QStringList> m_rows;
    int m_columnCount;
    QColor m_even;
    QColor m_odd;
    QColor m_heading;
};
