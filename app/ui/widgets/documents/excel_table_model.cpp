#include "widgets/documents/excel_table_model.h"

#include "widgets/documents/column_name.h"

#include <QFont>

ExcelTableModel::ExcelTableModel(QList<QStringList> rows, int columnCount, QObject *parent)
    : QAbstractTableModel(parent), m_rows(std::move(rows)), m_columnCount(columnCount)
{}

void ExcelTableModel::setColours(QColor even, QColor odd, QColor heading)
{
    m_even = even;
    m_odd = odd;
    m_heading = heading;
}

int ExcelTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ExcelTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columnCount;
}

QString ExcelTableModel::text(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0)
        return {};
    const QStringList &cells = m_rows.at(row);
    return column < cells.size() ? cells.at(column) : QString();
}

QVariant ExcelTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return role == Qt::DisplayRole ? QVariant(text(index.row(), index.column())) : QVariant();
    case Qt::BackgroundRole:
        return index.row() % 2 == 1 ? m_odd : m_even;
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant ExcelTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return columnName(section);
    if (role == Qt::BackgroundRole)
        return m_heading;
    if (role == Qt::FontRole) {
        QFont font;
        font.setBold(true);
        return font;
    }
    return {};
}
