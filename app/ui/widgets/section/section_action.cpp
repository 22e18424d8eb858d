/*
 * Packs the different controls a page can offer into one copyable value tagged with a kind. The
 * converting constructors and the factories fill only the fields their kind uses, and readers are
 * expected to look at kind() before asking for a payload. Larger payloads sit behind shared
 * pointers to const, so copies of an action share them and cannot change them. Functions given to
 * the factories are stored here and not called during construction.
 */
#include "widgets/section/section_action.h"

#include "utils/app_exception.h"

SectionAction::SectionAction(Kind kind)
    : m_kind(kind)
{}

SectionAction::SectionAction(StandardSectionActions standard)
    : m_kind(Kind::Standard)
    , m_standard(std::make_shared<const StandardSectionActions>(std::move(standard)))
{}

SectionAction::SectionAction(SectionViewAction view)
    : m_kind(Kind::View)
    , m_view(std::make_shared<const SectionViewAction>(std::move(view)))
{}

SectionAction::SectionAction(MobileSectionMenu menu)
    : m_kind(Kind::MobileMenu)
    , m_mobileMenu(std::make_shared<const MobileSectionMenu>(std::move(menu)))
{}

SectionAction SectionAction::homeButton()
{
    // The marker kinds carry no data; the kind alone tells the reader what was placed here.
    return SectionAction(Kind::HomeMarker);
}

SectionAction SectionAction::logButton()
{
    return SectionAction(Kind::LogMarker);
}

SectionAction SectionAction::group(QList<SectionAction> children)
{
    SectionAction action(Kind::Group);
    action.m_children = std::make_shared<const QList<SectionAction>>(std::move(children));
    return action;
}

SectionAction SectionAction::wrapper(std::optional<SectionAction> child)
{
    SectionAction action(Kind::Wrapper);
    QList<SectionAction> children;
    // A missing child leaves an empty list, so a reader can loop over a wrapper exactly as over a
    // group.
    if (child)
        children.append(std::move(*child));
    action.m_children = std::make_shared<const QList<SectionAction>>(std::move(children));
    return action;
}

SectionAction SectionAction::popupMenu(SectionIcon icon, QString tooltip,
                                       std::function<QList<SectionMenuItem>(const QWidget *place)> items,
                                       SectionCallbackOf<QString> onSelected)
{
    SectionAction action(Kind::PopupMenu);
    action.m_icon = icon;
    action.m_text = std::move(tooltip);
    // Only the function is kept, so the entries can differ with the place passed to menuItems().
    action.m_menuItems = std::move(items);
    action.m_onMenuSelected = std::move(onSelected);
    return action;
}

SectionAction SectionAction::iconButton(SectionIcon icon, QString tooltip, SectionCallback onPressed, QIcon customIcon)
{
    SectionAction action(Kind::IconButton);
    action.m_icon = icon;
    action.m_text = std::move(tooltip);
    action.m_onPressed = std::move(onPressed);
    action.m_customIcon = std::move(customIcon);
    return action;
}

SectionAction SectionAction::styledButton(QString text, SectionCallback onPressed)
{
    SectionAction action(Kind::StyledButton);
    action.m_text = std::move(text);
    action.m_onPressed = std::move(onPressed);
    return action;
}

SectionAction SectionAction::control(std::function<QWidget *()> create)
{
    SectionAction action(Kind::Control);
    action.m_createControl = std::move(create);
    return action;
}

const StandardSectionActions &SectionAction::standard() const
{
    // Asking for the payload of another kind throws instead of dereferencing null. The returned
    // reference lives as long as some copy of this action holds the payload.
    if (!m_standard)
        throw StateException(QStringLiteral("SectionAction is not a StandardSectionActions"));
    return *m_standard;
}

const SectionViewAction &SectionAction::view() const
{
    if (!m_view)
        throw StateException(QStringLiteral("SectionAction is not a SectionViewAction"));
    return *m_view;
}

const MobileSectionMenu &SectionAction::mobileMenu() const
{
    if (!m_mobileMenu)
        throw StateException(QStringLiteral("SectionAction is not a MobileSectionMenu"));
    return *m_mobileMenu;
}

const QList<SectionAction> &SectionAction::children() const
{
    // Kinds without children still need something to refer to; a static list outlives the call,
    // where a temporary would dangle.
    static const QList<SectionAction> none;
    return m_children ? *m_children : none;
}

QList<SectionMenuItem> SectionAction::menuItems(const QWidget *place) const
{
    // Calling an empty std::function would throw, so a missing one yields no entries. Nothing is
    // cached: each call asks the function again.
    return m_menuItems ? m_menuItems(place) : QList<SectionMenuItem>();
}
