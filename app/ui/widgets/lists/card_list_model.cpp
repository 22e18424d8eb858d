#include "widgets/lists/card_list_model.h"

#include <QStringMatcher>

#include <algorithm>
#include <memory>
#include <numeric>

namespace {

// Between two fields of a search key; a typed query cannot hold it, so no match spans fields.
constexpr QChar kFieldSeparator(0x1F);

} // namespace

CardListModel::CardListModel(QObject *parent)
    : QObject(parent)
{}

QString CardListModel::searchKey(std::initializer_list<QStringView> fields)
{
    // One allocation per row: a list of tens of thousands builds its keys at every load.
    qsizetype size = qsizetype(fields.size());
    for (QStringView field : fields)
        size += field.size();
    QString key;
    key.reserve(size);
    bool first = true;
    for (QStringView field : fields) {
        if (!first)
            key.append(kFieldSeparator);
        first = false;
        key.append(field);
    }
    return key;
}

void CardListModel::setRows(QStringList ids, QStringList searchKeys, QStringList sortKeys)
{
    Q_ASSERT(ids.size() == searchKeys.size() && ids.size() == sortKeys.size());
    m_ids = std::move(ids);
    m_sortKeys = std::move(sortKeys);
    // In place where the key is the model's own and already lower case costs no copy.
    for (QString &key : searchKeys)
        key = std::move(key).toLower();
    for (QString &key : m_sortKeys)
        key = std::move(key).toLower();
    m_ascending.resize(m_ids.size());
    std::iota(m_ascending.begin(), m_ascending.end(), 0);
    // QString's operator< compares UTF-16 code units.
    std::stable_sort(m_ascending.begin(), m_ascending.end(),
                     [this](int a, int b) { return m_sortKeys[a] < m_sortKeys[b]; });
    m_descendingOrder.clear();

    // The keys one after the other in the list's order: a keystroke over every row reads memory
    // in sequence instead of one scattered string per row.
    qsizetype length = 0;
    for (const QString &key : std::as_const(searchKeys))
        length += key.size();
    m_keyText.clear();
    m_keyText.reserve(length);
    m_keyStart.resize(searchKeys.size());
    m_keyEnd.resize(searchKeys.size());
    for (int row : std::as_const(m_ascending)) {
        m_keyStart[row] = m_keyText.size();
        m_keyText.append(searchKeys.at(row));
        m_keyEnd[row] = m_keyText.size();
    }
    searchKeys.clear();

    // Without a selection there is nothing to drop: no set of every id for a list of tens of thousands.
    const qsizetype selected = m_selection.size();
    if (selected > 0) {
        const QSet<QString> present(m_ids.begin(), m_ids.end());
        m_selection.intersect(present);
    }
    refilter();
    if (m_selection.size() != selected)
        emit selectionChanged();
}

void CardListModel::setPositionRows(qsizetype count)
{
    QStringList ids;
    ids.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        ids.append(QString::number(i));
    const QStringList keys(count, QString());
    setRows(std::move(ids), keys, keys);
}

const QList<int> &CardListModel::order()
{
    if (!m_descending)
        return m_ascending;
    if (m_descendingOrder.size() != m_ids.size()) {
        // Not the ascending order reversed: rows with equal keys keep the page's order here too.
        m_descendingOrder.resize(m_ids.size());
        std::iota(m_descendingOrder.begin(), m_descendingOrder.end(), 0);
        std::stable_sort(m_descendingOrder.begin(), m_descendingOrder.end(),
                         [this](int a, int b) { return m_sortKeys[b] < m_sortKeys[a]; });
    }
    return m_descendingOrder;
}

void CardListModel::setQuery(const QString &query)
{
    const QString normalized = query.trimmed().toLower();
    if (normalized == m_query)
        return;
    // A query that holds the last one can only narrow what it found: a typed key looks again only
    // at the rows still shown, not at the whole list. One that continues it (the usual keystroke)
    // can only start where the last one did or further on.
    const bool continues = normalized.startsWith(m_query) && m_matchAt.size() == m_visible.size();
    const bool narrows = continues || normalized.contains(m_query);
    m_query = normalized;
    if (!narrows) {
        refilter();
        return;
    }
    // In place: the rows kept move up over those dropped. Nothing is written to the list of rows
    // (which the view shares) unless a row is dropped, and then the view is told.
    const RowFind find = rowFind();
    const qsizetype count = m_visible.size();
    if (!continues)
        m_matchAt.resize(count);
    qsizetype kept = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const int row = m_visible.at(i);
        qsizetype at = -1;
        if (continues) {
            const qsizetype last = m_matchAt[i];
            at = keyOf(row).sliced(last).startsWith(m_query) ? last : find(row, last + 1);
        } else {
            at = find(row, 0);
        }
        if (at < 0)
            continue;
        if (kept != i)
            m_visible[kept] = row;
        m_matchAt[kept] = at;
        ++kept;
    }
    if (kept == count)
        return;
    m_visible.resize(kept);
    m_matchAt.resize(kept);
    emit visibleRowsChanged();
}

CardListModel::RowFind CardListModel::rowFind() const
{
    if (m_query.isEmpty())
        return [](int, qsizetype from) { return from == 0 ? qsizetype(0) : qsizetype(-1); };
    if (m_query.contains(kFieldSeparator))
        return [](int, qsizetype) { return qsizetype(-1); };
    if (m_query.size() == 1) // the vectorised search for one character
        return [this, c = m_query.front()](int row, qsizetype from) { return keyOf(row).indexOf(c, from); };
    // One skip table for the query, not a search set up again for each of tens of thousands of keys.
    return [this, matcher = std::make_shared<const QStringMatcher>(m_query)](int row, qsizetype from) {
        return matcher->indexIn(keyOf(row), from);
    };
}

void CardListModel::setRowTest(RowTest test)
{
    m_test = std::move(test);
    refilter();
}

void CardListModel::setDescending(bool descending)
{
    if (descending == m_descending)
        return;
    m_descending = descending;
    refilter();
}

void CardListModel::refilter()
{
    const QList<int> &rows = order();
    m_visible.clear();
    m_matchAt.clear();
    m_visible.reserve(rows.size());
    m_matchAt.reserve(rows.size());
    if (m_query.isEmpty()) {
        // No query: every row the test keeps matches at its start, with no search call per row (a
        // view switch over a hundred thousand rows passes here).
        for (int row : rows) {
            if (m_test && !m_test(row))
                continue;
            m_visible.append(row);
        }
        m_matchAt.fill(0, m_visible.size());
        emit visibleRowsChanged();
        return;
    }
    const RowFind find = rowFind();
    for (int row : rows) {
        if (m_test && !m_test(row))
            continue;
        const qsizetype at = find(row, 0);
        if (at < 0)
            continue;
        m_visible.append(row);
        m_matchAt.append(at);
    }
    emit visibleRowsChanged();
}

void CardListModel::toggleSelected(const QString &id)
{
    if (!m_selection.remove(id))
        m_selection.insert(id);
    emit selectionChanged();
}

void CardListModel::toggleSelectAllVisible()
{
    QSet<QString> ids;
    ids.reserve(m_visible.size());
    for (int row : std::as_const(m_visible))
        ids.insert(m_ids[row]);
    toggleSelectAll(ids);
}

void CardListModel::toggleSelectAll(const QSet<QString> &ids)
{
    const bool allSelected = !ids.isEmpty() && m_selection.contains(ids);
    if (allSelected)
        m_selection.subtract(ids);
    else
        m_selection.unite(ids);
    emit selectionChanged();
}

void CardListModel::clearSelection()
{
    if (m_selection.isEmpty())
        return;
    m_selection.clear();
    emit selectionChanged();
}
