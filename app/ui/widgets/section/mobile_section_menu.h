#pragma once

#include "widgets/section/section_callback.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_print_hook.h"

#include <QCoroTask>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// One page action of a MobileSectionMenu.
struct MobileSectionMenuAction
{
    QString label;                           // Italian; shown through the literal translation
    SectionIcon icon = SectionIcon::None;
    QIcon customIcon;                        // with icon == SectionIcon::Custom
    SectionCallback onSelected;
    bool enabled = true;                     // a disabled action is shown but cannot be chosen
};

// What a list page offers besides its content: a print of its list, its own actions, the list
// density, and the general language, Home and exit items. A value; inside UnifiedSectionActions
// only its density, print and action entries are taken over; placed alone it is a compact menu
// button (build()) whose items carry the values below.
struct MobileSectionMenu
{
    static const QString kPrintValue;        // "__print"
    static const QString kActionPrefix;      // "__action_" + position in `actions`
    static const QString kLanguagePrefix;    // "__lang_" + "it" / "en" / "fr" / "de"
    static const QString kHomeValue;         // "__home"
    static const QString kLogoutValue;       // "__logout"

    QString companyName;                     // print letterhead when no profile can be read
    QString documentTitle;                   // e.g. "Elenco interventi"
    QStringList lines;                       // printed when there is no table
    std::function<QStringList()> printLines; // instead of `lines`: made when printing
    std::shared_ptr<const SectionPrintTable> table; // optional
    // Instead of `table`: made when printing, so a list of tens of thousands is not copied into a
    // table at every change of the toolbar.
    std::function<std::shared_ptr<const SectionPrintTable>()> printTable;
    std::optional<QString> companyId;        // whose profile heads the print
    QList<MobileSectionMenuAction> actions;
    bool showPrint = true;
    bool showLanguage = false;
    bool showHome = false;
    std::optional<int> viewRows;             // 2 when absent
    std::function<void(int)> onViewChanged;  // the density control is offered only with it

    // One row of the stand-alone menu.
    struct Item
    {
        QString value;
        QString label;                       // Italian; shown through the literal translation
        SectionIcon icon = SectionIcon::None;
        QIcon customIcon;
        bool enabled = true;
        bool dividerBefore = false;
    };

    // The stand-alone menu's rows for a menu placed at `place`: print, the actions, the
    // languages (only on the first page of the navigator), Home, and always "Esci".
    QList<Item> items(const QWidget *place) const;

    // The print arguments of this menu.
    SectionListPrintJob printJob() const;

    // The stand-alone appearance: a density button when onViewChanged is present, and a menu
    // button "Altre azioni" with items().
    QWidget *build(QWidget *parent = nullptr) const;

    // Obeys a chosen value of the stand-alone menu at `place` (unknown values do nothing).
    // A print failure shows "Errore stampa: " and the error text while `place` is shown; the
    // failures of a page action or of the sign-out are thrown to the caller.
    static QCoro::Task<> handle(QWidget *place, MobileSectionMenu menu, QString value);

    // Whether `place` lies on the first page of its navigator (false without a navigator).
    static bool isOnFirstPage(const QWidget *place);
};

// Signs this device out and, when `place` is still shown afterwards, pops the root navigator to
// its first page; a failed sign-out is thrown and nothing navigates.
QCoro::Task<> signOutFromSection(QWidget *place);
