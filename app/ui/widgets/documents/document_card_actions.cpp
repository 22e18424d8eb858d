#include "widgets/documents/document_card_actions.h"

#include "l10n/translate_ui_literal.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_icon.h"

#include <QAction>
#include <QBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace {

QToolButton *cardActionButton(const QString &objectName, const QString &tooltip, const QIcon &icon, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(translateUiLiteral(tooltip));
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

QWidget *DocumentCardActions::build(QWidget *parent) const
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    const QColor ink = box->palette().color(QPalette::ButtonText);
    struct Action
    {
        QString name;
        QString label;
        QIcon icon;
        std::function<void()> run;
    };
    QList<Action> actions{
        {QStringLiteral("openDocument"), QStringLiteral("Apri"), QIcon(iconPixmap(QStringLiteral("eye_open"), ink, 20)),
         onOpen},
        {QStringLiteral("downloadDocument"), QStringLiteral("Scarica"),
         QIcon(iconPixmap(QStringLiteral("download"), ink, 20)), onDownload},
    };
    if (onDelete)
        actions.append({QStringLiteral("deleteDocument"), QStringLiteral("Elimina"),
                        sectionIcon(SectionIcon::DeleteOutlined, ink), onDelete});
    if (asMenu) {
        QToolButton *more = cardActionButton(QStringLiteral("documentMenu"), QStringLiteral("Altre azioni"),
                                             sectionIcon(SectionIcon::MoreVert, ink), box);
        more->setPopupMode(QToolButton::InstantPopup);
        auto *menu = new QMenu(more);
        for (const Action &action : std::as_const(actions)) {
            QAction *entry = menu->addAction(action.icon, translateUiLiteral(action.label));
            entry->setObjectName(action.name);
            QObject::connect(entry, &QAction::triggered, box, [run = action.run] {
                if (run)
                    run();
            });
        }
        more->setMenu(menu);
        row->addWidget(more);
        return box;
    }
    for (const Action &action : std::as_const(actions)) {
        QToolButton *button = cardActionButton(action.name, action.label, action.icon, box);
        QObject::connect(button, &QToolButton::clicked, box, [run = action.run] {
            if (run)
                run();
        });
        row->addWidget(button);
    }
    return box;
}
