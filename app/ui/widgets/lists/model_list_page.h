#pragma once

#include "widgets/lists/list_page.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <utility>

// A list page whose rows are one model type with an id (`row.id()`): it keeps the rows read, lists
// them in their read order with what the search looks in, and offers the selected ones for
// deletion. The page keeps how a row reads, what the search looks in, and the deleting call:
//     class ToolsPage final : public ModelListPage<Tool>
//     {
//         ToolsPage(const SessionContext &context) : ModelListPage(context, setup(), &searchKey) { start(); }
//         QCoro::Task<Apply> read(std::optional<MemberPermission>) override
//         { ... co_return rowsApplied(std::move(tools)); }
//     };
template <typename Row>
class ModelListPage : public ListPage
{
public:
    // What the search looks in for one row.
    using SearchKey = std::function<QString(const Row &)>;

    const QList<Row> &rows() const { return m_rows; }
    // The rows the search and the page's filters show, in order.
    QList<Row> filteredRows() const { return shownRows(m_rows); }
    // The rows `search` shows out of `rows`, by the list's own rule, without a page.
    static QList<Row> rowsFound(const QList<Row> &rows, const QString &search, const SearchKey &searchKey)
    {
        CardListModel model;
        listRows(model, rows, searchKey);
        model.setQuery(search);
        return model.visibleOf(rows);
    }

    // The toolbar's "Cancella selezionati": a page that deletes asks and deletes here.
    virtual QCoro::Task<> deleteSelected() { co_return; }

protected:
    ModelListPage(const SessionContext &context, Setup setup, SearchKey searchKey, QWidget *parent = nullptr)
        : ListPage(context, std::move(setup), parent)
        , m_searchKey(std::move(searchKey))
    {
    }

    // Inside an Apply: the rows read become the page's and the list's; the selection keeps the ids
    // still present, hidden by the search or not.
    void showRows(QList<Row> rows)
    {
        m_rows = std::move(rows);
        listRows(listModel(), m_rows, m_searchKey);
    }
    // What a read that only brings rows hands back.
    Apply rowsApplied(QList<Row> rows)
    {
        return [this, rows = std::move(rows)]() mutable { showRows(std::move(rows)); };
    }

    // Offers deleteSelected in the toolbar, enabled while rows are selected.
    void offerDeleteSelected(StandardSectionActions &standard)
    {
        const auto self = m_scope.self(this);
        standard.onDeleteSelected = [self]() -> QCoro::Task<> {
            if (self)
                co_await self->deleteSelected();
        };
        standard.canDeleteSelected = !selection().isEmpty();
    }

private:
    static void listRows(CardListModel &model, const QList<Row> &rows, const SearchKey &searchKey)
    {
        QStringList ids, searchKeys;
        ids.reserve(rows.size());
        searchKeys.reserve(rows.size());
        for (const Row &row : rows) {
            ids.append(row.id());
            searchKeys.append(searchKey(row));
        }
        // Equal sort keys: the stable order is the read order.
        QStringList sortKeys(ids.size());
        model.setRows(std::move(ids), std::move(searchKeys), std::move(sortKeys));
    }

    SearchKey m_searchKey;
    QList<Row> m_rows;
};
