/*
 * Builds the stand-alone row of list controls from a StandardSectionActions value and prints the
 * page on request. build() copies the callbacks into the handlers of its buttons and menu, so the
 * widgets do not need the value once it has returned. Search, refresh and delete start through
 * runDetached(), which logs a failure, whereas printCurrentSection() shows it to the user. The
 * unified toolbar does not use this group, but it calls the same printCurrentSection().
 */
#include "widgets/section/standard_section_actions.h"

#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "utils/app_exception.h"
#include "screen/message_host.h"
#include "widgets/section/section_icon.h"
#include "screen/section_page.h"
#include "widgets/log.h"
#include "widgets/section/section_print_hook.h"
#include "widgets/section/section_tool_button.h"
#include "widgets/section/section_view_action.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace {

// Runs a callback in a task of its own, keeping the callback alive until it ends. Failures of
// the stand-alone group's own entries are the page's to report, as a thrown task would vanish.
QCoro::Task<> runDetached(SectionCallback callback)
{
    try {
        // The callback is a parameter taken by value, so it lives in the coroutine's frame; a
        // reference would dangle once the click handler returned.
        co_await callback();
    } catch (const std::exception &error) {
        qCWarning(lcSections).noquote() << "section action failed unreported:" << logText(error);
    }
}

} // namespace

QWidget *StandardSectionActions::build(QWidget *parent) const
{
    auto *group = new QWidget(parent);
    group->setObjectName(QStringLiteral("StandardSectionActions"));
    auto *layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QColor color = group->palette().color(QPalette::ButtonText);

    // searchOpen fixes the icon and tooltip when the group is built. A click only runs onSearch,
    // so the button changes its look when the page builds the group again.
    auto *search = new SectionToolButton(searchOpen ? SectionIcon::Close : SectionIcon::Search,
                                         searchOpen ? QStringLiteral("Chiudi ricerca") : QStringLiteral("Cerca"),
                                         SectionToolButton::ToolTip::Translated, group);
    search->setObjectName(QStringLiteral("sectionSearchButton"));
    // Captures a copy of the callback instead of `this`, which may point to a temporary.
    QObject::connect(search, &QToolButton::clicked, search, [onSearch = onSearch] {
        if (onSearch)
            runDetached(onSearch);
    });
    layout->addWidget(search);

    layout->addWidget(SectionViewAction{viewRows, onViewChanged}.build(group));

    auto *more = new SectionToolButton(SectionIcon::MoreVert, QStringLiteral("Altre azioni"),
                                       SectionToolButton::ToolTip::Translated, group);
    more->setObjectName(QStringLiteral("sectionMoreButton"));
    auto *menu = new QMenu(more);
    menu->setObjectName(QStringLiteral("sectionMoreMenu"));
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 36px; padding: 6px 16px 6px 8px; }"));
    more->setMenu(menu);
    // The menu is refilled at each opening, long after build() has returned, so it needs its own
    // copy. canDeleteSelected is therefore the state at build time.
    const StandardSectionActions fields = *this;
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, more, fields, color] {
        menu->clear();
        QAction *print = menu->addAction(sectionIcon(SectionIcon::Print, color),
                                         translateUiLiteral(QStringLiteral("Stampa / Esporta PDF")));
        print->setData(QStringLiteral("print"));
        QObject::connect(print, &QAction::triggered, more, [more, onPrint = fields.onPrint] {
            // The task is not awaited, which works because printCurrentSection() reports its own
            // failures. The button serves as the place from which the page frame is found.
            StandardSectionActions::printCurrentSection(more, onPrint);
        });
        QAction *refresh = menu->addAction(sectionIcon(SectionIcon::Refresh, color),
                                           translateUiLiteral(QStringLiteral("Aggiorna")));
        refresh->setData(QStringLiteral("refresh"));
        QObject::connect(refresh, &QAction::triggered, more, [onRefresh = fields.onRefresh] {
            if (onRefresh)
                runDetached(onRefresh);
        });
        // Without a delete callback there is no entry at all; with one but without a selection the
        // entry is visible and disabled.
        if (fields.onDeleteSelected) {
            menu->addSeparator();
            QAction *remove = menu->addAction(sectionIcon(SectionIcon::DeleteOutlined, color),
                                              translateUiLiteral(QStringLiteral("Cancella selezionati")));
            remove->setData(QStringLiteral("delete_selected"));
            remove->setEnabled(fields.canDeleteSelected);
            QObject::connect(remove, &QAction::triggered, more, [fields] {
                if (fields.onDeleteSelected && fields.canDeleteSelected)
                    runDetached(fields.onDeleteSelected);
            });
        }
    });
    layout->addWidget(more);
    return group;
}

QCoro::Task<> StandardSectionActions::printCurrentSection(QWidget *place, SectionCallback onPrint)
{
    // Printing can outlast the widget, so the error path uses this guard and not `place`.
    const QPointer<QWidget> guard(place);
    try {
        // The page's own print replaces the default one entirely, yet its failures still reach the
        // handler below.
        if (onPrint) {
            co_await onPrint();
            co_return;
        }
        QWidget *frame = SectionPage::frameOf(place);
        const QStringList texts = SectionPage::printTexts(frame ? frame : place);
        SectionListPrintJob job;
        job.companyName = QStringLiteral("Morvane");
        // Texts A, B and C give the title A and the lines B and C. A single text becomes the
        // title, and the lines stay empty.
        job.documentTitle = texts.isEmpty() ? QStringLiteral("Morvane") : texts.first();
        if (texts.size() >= 2)
            job.lines = texts.mid(1);
        co_await printSectionList(std::move(job));
    } catch (const std::exception &error) {
        if (SectionPage::isShown(guard)) {
            if (MessageHost *host = MessageHost::of(guard))
                host->showSnackBar(translateUiPrefix(QStringLiteral("Errore stampa: "), errorText(error)));
        }
    }
}
