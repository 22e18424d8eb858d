#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QStringView>

#include <functional>
#include <initializer_list>
#include <utility>

// The rows of a list page as the list needs them: an id, a search key and a sort key per row,
// each lower-cased once when the rows arrive. Filtering and ordering give a list of row
// indices into the page's own rows, never copies; the selection is a set of ids, so it lives
// through any filter and through a reload that keeps the rows.
class CardListModel final : public QObject
{
    Q_OBJECT

public:
    // Whether a row passes the page's own filters (type, status...); empty: every row.
    using RowTest = std::function<bool(int row)>;

    explicit CardListModel(QObject *parent = nullptr);

    // One search key from a row's searchable texts; a query never matches across two of them.
    static QString searchKey(std::initializer_list<QStringView> fields);

    // Replaces every row at once. The keys are lower-cased here; the selection keeps only ids
    // still present. Rows come in the page's order; sorting is stable over it.
    void setRows(QStringList ids, QStringList searchKeys, QStringList sortKeys);
    template <typename Row, typename Id, typename Search, typename Sort>
    void setRows(const QList<Row> &rows, Id idOf, Search searchKeyOf, Sort sortKeyOf)
    {
        QStringList ids, search, sort;
        ids.reserve(rows.size());
        search.reserve(rows.size());
        sort.reserve(rows.size());
        for (const Row &row : rows) {
            ids.append(idOf(row));
            search.append(searchKeyOf(row));
            sort.append(sortKeyOf(row));
        }
        setRows(std::move(ids), std::move(search), std::move(sort));
    }

    // `count` rows named by their positions ("0", "1", ...), with no search or sort keys: a page's
    // own list of mixed rows (headings, notices, cards), shown in its order and made anew.
    void setPositionRows(qsizetype count);

    int rowCount() const { return int(m_ids.size()); }
    const QString &rowId(int row) const { return m_ids.at(row); }

    // The query is trimmed and lower-cased; a row passes when its search key contains it. The rows
    // and the row test are those of the last refilter.
    void setQuery(const QString &query);
    const QString &query() const { return m_query; }
    void setRowTest(RowTest test);
    // Call when what the row test looks at changed.
    void refilter();
    void setDescending(bool descending);
    bool isDescending() const { return m_descending; }

    // The rows that pass, in order: indices into the rows given to setRows.
    const QList<int> &visibleRows() const { return m_visible; }
    // Those of the page's `rows` (the ones given to setRows) that pass, in order; none while the
    // model holds other rows.
    template <typename Row>
    QList<Row> visibleOf(const QList<Row> &rows) const
    {
        QList<Row> shown;
        if (rowCount() != rows.size())
            return shown;
        shown.reserve(m_visible.size());
        for (int row : m_visible)
            shown.append(rows.at(row));
        return shown;
    }

    const QSet<QString> &selection() const { return m_selection; }
    bool isSelected(int row) const { return m_selection.contains(m_ids.at(row)); }
    void toggleSelected(const QString &id);
    // Selects every row of `ids`, or, when all of them are selected already, unselects them.
    void toggleSelectAll(const QSet<QString> &ids);
    void toggleSelectAllVisible();
    void clearSelection();

signals:
    void visibleRowsChanged();
    void selectionChanged();

private:
    // Where a row's search key holds the query first, at or after `from`; -1: nowhere.
    using RowFind = std::function<qsizetype(int row, qsizetype from)>;

    const QList<int> &order();
    RowFind rowFind() const;
    QStringView keyOf(int row) const
    {
        return QStringView(m_keyText.constData() + m_keyStart[row], m_keyEnd[row] - m_keyStart[row]);
    }

    QStringList m_ids;
    QString m_keyText;           // every row's lower-cased search key, in ascending order
    QList<qsizetype> m_keyStart; // by row: where its key starts in m_keyText
    QList<qsizetype> m_keyEnd;   // by row: where it ends
    QStringList m_sortKeys;
    QList<int> m_ascending;       // row indices by sort key, stable
    QList<int> m_descendingOrder; // made when first asked for
    bool m_descending = false;
    QString m_query;
    RowTest m_test;
    QList<int> m_visible;
    // By position in m_visible: where the query starts in that row's key. A key typed after the
    // query can only match there or further on, so the next keystroke looks at one place per row.
    QList<qsizetype> m_matchAt;
    QSet<QString> m_selection;
};
