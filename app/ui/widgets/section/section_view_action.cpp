/*
 * Offers one, two or three lines per list row in two forms: a button with a drop-down menu, and a
 * dialog awaited as a coroutine. Both mark the current density with a radio icon and only report
 * the choice; storing it is left to the callback. The button calls onChanged straight from the
 * menu entry, while chooseSectionDensity() awaits the dialog first and then checks that the place
 * it was opened from is still shown.
 */
#include "widgets/section/section_view_action.h"

#include "l10n/translate_ui_literal.h"
#include "screen/in_window_dialog.h"
#include "widgets/section/section_icon.h"
#include "screen/section_page.h"

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The stand-alone density button: its tooltip and rows follow the language.
class SectionViewButton final : public QToolButton
{
public:
    SectionViewButton(SectionViewAction action, QWidget *parent)
        : QToolButton(parent)
        , m_action(std::move(action))
    {
        setObjectName(QStringLiteral("SectionViewAction"));
        setAutoRaise(true);
        setIconSize(QSize(24, 24));
        setPopupMode(QToolButton::InstantPopup);
        setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        // setMenu() does not take ownership, so the button is made the menu's parent.
        auto *menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("sectionViewMenu"));
        menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 36px; padding: 6px 16px 6px 8px; }"));
        setMenu(menu);
        // Refilling at each opening gives the entries the palette colour of that moment; a palette
        // change by itself redraws only the button's own icon.
        connect(menu, &QMenu::aboutToShow, this, &SectionViewButton::fillMenu);
        fillMenu();
        retranslate();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange)
            retranslate();
        else if (event->type() == QEvent::PaletteChange)
            setIcon(sectionIcon(SectionIcon::ViewStream, palette().color(QPalette::ButtonText)));
        QToolButton::changeEvent(event);
    }

private:
    void retranslate()
    {
        setToolTip(translateUiLiteral(QStringLiteral("Visualizzazione (1/2/3 righe)")));
        setIcon(sectionIcon(SectionIcon::ViewStream, palette().color(QPalette::ButtonText)));
        fillMenu();
    }

    void fillMenu()
    {
        QMenu *list = menu();
        // clear() also deletes the actions the menu owns, and their connections with them, so
        // repeated filling does not pile up handlers.
        list->clear();
        const QColor color = palette().color(QPalette::ButtonText);
        for (int rows = 1; rows <= 3; ++rows) {
            QAction *item = list->addAction(
                sectionIcon(rows == m_action.rows ? SectionIcon::RadioChecked : SectionIcon::RadioUnchecked, color),
                translateUiLiteral(SectionViewAction::densityLabel(rows)));
            item->setData(rows);
            item->setProperty("current", rows == m_action.rows); // what the radio mark shows
            connect(item, &QAction::triggered, this, [this, rows] {
                if (m_action.onChanged)
                    m_action.onChanged(rows);
            });
        }
    }

    // A copy taken at construction. Its rows value decides which entry is marked, and choosing an
    // entry does not alter it.
    SectionViewAction m_action;
};

} // namespace

QString SectionViewAction::densityLabel(int rows)
{
    return QString::number(rows) + (rows == 1 ? QStringLiteral(" riga") : QStringLiteral(" righe"));
}

QWidget *SectionViewAction::build(QWidget *parent) const
{
    // The button copies this value, so it may be a temporary, as the one in
    // StandardSectionActions::build() is.
    return new SectionViewButton(*this, parent);
}

QCoro::Task<std::optional<int>> showSectionDensityDialog(QWidget *place, int rows)
{
    auto *dialog = new QDialog(place ? place->window() : nullptr);
    dialog->setObjectName(QStringLiteral("sectionDensityDialog"));
    dialog->setWindowTitle(QStringLiteral("Visualizzazione"));
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new QLabel(QStringLiteral("Visualizzazione"), dialog);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    title->setFont(titleFont);
    layout->addWidget(title);
    // Shared between the click handlers and this coroutine. It stays empty when the dialog closes
    // without a click on a density.
    auto chosen = std::make_shared<std::optional<int>>();
    const QColor color = dialog->palette().color(QPalette::ButtonText);
    for (int option = 1; option <= 3; ++option) {
        auto *button = new QPushButton(
            sectionIcon(option == rows ? SectionIcon::RadioChecked : SectionIcon::RadioUnchecked, color),
            SectionViewAction::densityLabel(option), dialog);
        button->setObjectName(QStringLiteral("density%1").arg(option));
        button->setFlat(true);
        button->setProperty("current", option == rows); // what the radio mark shows
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
        // The choice is stored before accept(), because accept() finishes the dialog and the
        // waiting code then reads this value.
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, chosen, option] {
            *chosen = option;
            dialog->accept();
        });
        layout->addWidget(button);
    }
    co_await showInWindowDialog(dialog);
    // Nothing after the wait touches the dialog itself, only the shared value.
    const std::optional<int> result = *chosen;
    co_return result;
}

QCoro::Task<> chooseSectionDensity(QWidget *place, int rows, std::function<void(int)> onChanged)
{
    // The widget can be deleted while the dialog is open. A QPointer turns null in that case,
    // where the raw pointer would dangle.
    const QPointer<QWidget> guard(place);
    const std::optional<int> chosen = co_await showSectionDensityDialog(place, rows);
    if (!chosen || !SectionPage::isShown(guard) || !onChanged)
        co_return;
    onChanged(*chosen);
}
