#include "widgets/controls/dialog_buttons.h"

#include "l10n/translate_ui_literal.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/svg_icon.h"

#include <QDialog>
#include <QIcon>
#include <QPushButton>

namespace {

// The colour with its own transparency (name() drops it): the dark theme's divider is translucent.
QString translucent(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

} // namespace

DialogButtons DialogButtons::make(QDialog *dialog, const QWidget *place, const QString &saveLiteral,
                                  const QString &saveIcon)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(place));
    DialogButtons buttons;
    buttons.cancel = new QPushButton(translateUiLiteral(QStringLiteral("Annulla")), dialog);
    buttons.cancel->setObjectName(QStringLiteral("cancel"));
    buttons.cancel->setMinimumHeight(40);
    buttons.cancel->setAutoDefault(false);
    buttons.cancel->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; color: %1; padding: 0 16px;"
                       " font-weight: 600; } QPushButton:disabled { color: %2; }")
            .arg(theme.primary.name(), theme.hintText.name()));
    QObject::connect(buttons.cancel, &QPushButton::clicked, dialog, &QDialog::reject);

    // The sheets name no object: dialogs rename their buttons and keep the look.
    buttons.save = new QPushButton(translateUiLiteral(saveLiteral), dialog);
    if (!saveIcon.isEmpty())
        buttons.save->setIcon(QIcon(iconPixmap(saveIcon, theme.onPrimary, 18)));
    buttons.save->setObjectName(QStringLiteral("save"));
    buttons.save->setMinimumHeight(40);
    buttons.save->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 20px;"
                       " padding: 0 18px; font-weight: 600; } QPushButton:disabled { background: %3;"
                       " color: %4; }")
            .arg(theme.primary.name(), theme.onPrimary.name(), translucent(theme.divider), theme.onSurface.name()));
    buttons.save->setDefault(true);
    return buttons;
}

QPushButton *dialogButton(const QString &text, const QString &objectName, const QString &role, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setProperty("morvaneRole", role);
    button->setMinimumHeight(40);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
