#pragma once

#include "widgets/section/mobile_section_menu.h"
#include "widgets/section/section_callback.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_view_action.h"
#include "widgets/section/standard_section_actions.h"

#include <QIcon>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// One item of a page's own pop-up menu whose values are texts.
struct SectionMenuItem
{
    enum class Kind { Item, Divider };

    Kind kind = Kind::Item;
    QString value;
    std::optional<QString> title;           // the row's title; absent: the value is the label
    bool translated = true;                 // the page's menu shows the title through the translation
    SectionIcon icon = SectionIcon::None;   // None: the toolbar uses the three-dot icon
    QIcon customIcon;                       // with icon == SectionIcon::Custom
    bool enabled = true;

    static SectionMenuItem item(QString value, QString title, SectionIcon icon = SectionIcon::None, bool enabled = true)
    {
        return {Kind::Item, std::move(value), std::move(title), true, icon, {}, enabled};
    }
    static SectionMenuItem divider() { return {Kind::Divider, {}, std::nullopt, true, SectionIcon::None, {}, true}; }
};

// A control a page hands to UnifiedSectionActions, described rather than built: the toolbar
// flattens it into overflow-menu entries (or its search button). Kinds and what they give:
//   StandardSectionActions  search button + "Visualizzazione" (with onViewChanged), "Stampa /
//                           Esporta PDF", "Aggiorna", "Elimina selezionati" (with onDeleteSelected;
//                           disabled unless canDeleteSelected)
//   SectionViewAction       "Visualizzazione"
//   MobileSectionMenu       "Visualizzazione" (with onViewChanged), "Stampa / Esporta PDF" (with
//                           showPrint), one entry per action; never its language, Home or exit
//   homeButton, logButton   nothing
//   group                   its children, in order
//   wrapper                 its child, when it has one
//   popupMenu               one entry per selectable item: label = title (or value), handler =
//                           onSelected(value) unless the item is disabled
//   iconButton              dropped for the Home icons or tooltip "Home"; the toolbar's search
//                           button for the Search icon or tooltip "Cerca"/"Chiudi ricerca";
//                           otherwise an entry labelled by the tooltip ("Azione" without one)
//   styledButton            an "Azione" entry showing the button's text
//   control                 a "Strumenti" entry, disabled, showing the control itself
// Implicit conversions make the common case short:
//     new UnifiedSectionActions({StandardSectionActions{...}, SectionAction::iconButton(...)});
class SectionAction
{
public:
    enum class Kind { Standard, View, MobileMenu, HomeMarker, LogMarker, Group, Wrapper, PopupMenu, IconButton,
                      StyledButton, Control };

    SectionAction(StandardSectionActions standard);
    SectionAction(SectionViewAction view);
    SectionAction(MobileSectionMenu menu);

    static SectionAction homeButton();
    static SectionAction logButton();
    static SectionAction group(QList<SectionAction> children);
    // A fixed-size box, centring or spacing wrapper around at most one control.
    static SectionAction wrapper(std::optional<SectionAction> child);
    // `items` is called with the toolbar's place each time the toolbar is built.
    static SectionAction popupMenu(SectionIcon icon, QString tooltip,
                                   std::function<QList<SectionMenuItem>(const QWidget *place)> items,
                                   SectionCallbackOf<QString> onSelected);
    static SectionAction iconButton(SectionIcon icon, QString tooltip, SectionCallback onPressed,
                                    QIcon customIcon = {});
    static SectionAction styledButton(QString text, SectionCallback onPressed);
    // `create` makes the control each time the menu shows it; the menu owns what it returns.
    static SectionAction control(std::function<QWidget *()> create);

    Kind kind() const { return m_kind; }

    const StandardSectionActions &standard() const;
    const SectionViewAction &view() const;
    const MobileSectionMenu &mobileMenu() const;
    const QList<SectionAction> &children() const; // group and wrapper (0 or 1)

    SectionIcon icon() const { return m_icon; }
    const QIcon &customIcon() const { return m_customIcon; }
    const QString &text() const { return m_text; } // tooltip of an icon/menu button, text of a styled one
    const SectionCallback &onPressed() const { return m_onPressed; }
    QList<SectionMenuItem> menuItems(const QWidget *place) const;
    const SectionCallbackOf<QString> &onMenuSelected() const { return m_onMenuSelected; }
    const std::function<QWidget *()> &createControl() const { return m_createControl; }

private:
    explicit SectionAction(Kind kind);

    Kind m_kind;
    std::shared_ptr<const StandardSectionActions> m_standard;
    std::shared_ptr<const SectionViewAction> m_view;
    std::shared_ptr<const MobileSectionMenu> m_mobileMenu;
    std::shared_ptr<const QList<SectionAction>> m_children;
    SectionIcon m_icon = SectionIcon::None;
    QIcon m_customIcon;
    QString m_text;
    SectionCallback m_onPressed;
    std::function<QList<SectionMenuItem>(const QWidget *)> m_menuItems;
    SectionCallbackOf<QString> m_onMenuSelected;
    std::function<QWidget *()> m_createControl;
};
