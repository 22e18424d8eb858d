#pragma once

#include "screen/task_scope.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_view_action.h"
#include "widgets/section/unified_section_actions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <utility>

class CardListModel;
class CardListView;
class QWidget;

// The parts a page of figures over a list of its rows shares (the statistics, the work sheet):
// the list shows the page's rows in its own order, as many cards high as it holds up to a
// limit, with a figure in bold at each card's end, under a toolbar of the density, "Altre
// azioni" and the filters' toggle.

// The rows `ids` in this order; no search looks in them.
void setFixedRows(CardListModel &model, const QStringList &ids);
// As high as `rows` cards, `maxRows` at the most: the page scrolls, not the list.
void fitToRows(CardListView *list, int rows, int maxRows);
// A card's trailing `text` in bold.
std::function<QWidget *(QWidget *parent)> boldTrailing(const QString &text);

// One of a page's own entries of "Altre azioni", between the print and "Aggiorna".
template <typename Page> struct FiguresMenuEntry
{
    SectionMenuItem item;
    QCoro::Task<> (Page::*run)();
};

// The toolbar of the page `self` (its handle from its task scope): the density, "Altre azioni" ("Stampa / Esporta PDF" through the page's print(),
// `entries`, "Aggiorna"), and the filters' toggle.
template <typename Page>
void fillFiguresToolbar(TaskScope::Self<Page> self, QList<FiguresMenuEntry<Page>> entries,
                        QList<SectionAction> &actions, UnifiedSectionActions::Options &options)
{
    SectionViewAction view;
    view.rows = self->rowsPerItem();
    view.onChanged = [self](int rows) {
        if (self)
            self->setRowsPerItem(rows);
    };
    const auto items = [entries](const QWidget *) {
        QList<SectionMenuItem> shown{
            SectionMenuItem::item(QStringLiteral("print"), QStringLiteral("Stampa / Esporta PDF"), SectionIcon::Print),
            SectionMenuItem::divider()};
        for (const FiguresMenuEntry<Page> &entry : entries)
            shown.append(entry.item);
        shown.append(
            SectionMenuItem::item(QStringLiteral("refresh"), QStringLiteral("Aggiorna"), SectionIcon::Refresh));
        return shown;
    };
    const auto chosen = [self, entries](QString value) -> QCoro::Task<> {
        if (!self)
            co_return;
        if (value == QLatin1String("print")) {
            auto printing = self->print();
            co_await std::move(printing);
        } else if (value == QLatin1String("refresh")) {
            auto loading = self->load();
            co_await std::move(loading);
        } else {
            for (const FiguresMenuEntry<Page> &entry : entries) {
                if (entry.item.value == value) {
                    auto running = (self.data()->*entry.run)();
                    co_await std::move(running);
                    break;
                }
            }
        }
    };
    options.onToggleFilters = [self] {
        if (self)
            self->toggleFilters();
    };
    actions.append(view);
    actions.append(SectionAction::popupMenu(SectionIcon::MoreVert, QStringLiteral("Altre azioni"), items, chosen));
}
