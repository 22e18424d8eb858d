#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One printable table of a section list: 1 to 8 columns, every row with as many cells.
// Checked when printed, not here, so callers can build it freely.
class SectionPrintTable final
{
public:
    SectionPrintTable(QStringList columns, QList<QStringList> rows, std::optional<QList<double>> widths = std::nullopt,
                      std::optional<QString> subtitle = std::nullopt, std::optional<QString> title = std::nullopt)
        : m_columns(std::move(columns)), m_rows(std::move(rows)), m_widths(std::move(widths)),
          m_subtitle(std::move(subtitle)), m_title(std::move(title))
    {}

    const QStringList &columns() const { return m_columns; }
    const QList<QStringList> &rows() const { return m_rows; }
    // Relative column widths; absent means 1 for every column.
    const std::optional<QList<double>> &widths() const { return m_widths; }
    const std::optional<QString> &subtitle() const { return m_subtitle; }
    // The section heading; absent means the document title.
    const std::optional<QString> &title() const { return m_title; }

private:
    QStringList m_columns;
    QList<QStringList> m_rows;
    std::optional<QList<double>> m_widths;
    std::optional<QString> m_subtitle;
    std::optional<QString> m_title;
};
