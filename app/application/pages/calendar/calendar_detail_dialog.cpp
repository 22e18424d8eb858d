/*
 * Builds a modal dialog in two stages: the constructor lays out a title, a scrolling column of
 * lines and a row of actions, and the caller then fills the last two. ask() shows the filled
 * dialog and waits for it to close. A clicked action leaves its value in m_chosen before closing,
 * and ask() hands that value back; a dialog dismissed without an action gives an empty string.
 */
#include "pages/calendar/calendar_detail_dialog.h"

#include "l10n/translate_ui_literal.h"
#include "screen/in_window_dialog.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/dialog_buttons.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

CalendarDetailDialog::CalendarDetailDialog(const QString &title, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("calendarDetailDialog"));
    setWindowTitle(title);
    setModal(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 22, 24, 18);
    outer->setSpacing(16);
    auto *heading = Text::plain(title, textStyleOf(20, QFont::Bold));
    heading->setObjectName(QStringLiteral("detailTitle"));
    heading->setWordWrap(true);
    outer->addWidget(heading);

    // Taller than the screen, the lines scroll and the actions stay in reach.
    QScrollArea *scroll = formScrollArea(this);
    scroll->setMinimumWidth(kContentWidth + 12);                        // the lines' width and the scroll bar's
    scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents); // as tall as its lines, up to the screen
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget;
    content->setMinimumWidth(kContentWidth);
    m_lines = new QVBoxLayout(content);
    m_lines->setContentsMargins(0, 0, 0, 0);
    m_lines->setSpacing(10);
    // This stretch stays the last item and holds the lines at the top. New lines go in at count()
    // - 1, just before it: the first at index 0, the second at index 1.
    m_lines->addStretch();
    scroll->setWidget(content);
    // Has to follow setWidget(), which switches the background filling on.
    content->setAutoFillBackground(false); // the dialog's own colour shows through
    outer->addWidget(scroll, 1);

    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    m_actions->addStretch();
    outer->addLayout(m_actions);
}

void CalendarDetailDialog::addDetail(const QString &icon, const QString &labelLiteral, const QString &value)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *picture = new QLabel;
    picture->setPixmap(iconPixmap(icon, theme.onSurface, 20));
    picture->setFixedSize(20, 20);
    row->addWidget(picture, 0, Qt::AlignTop);
    auto *text = new Text(QString(), textStyleOf(15), Qt::AlignLeft | Qt::AlignTop);
    text->setObjectName(QStringLiteral("detailLine"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setText(labelLiteral, value);
    row->addWidget(text, 1);
    // The icon and the text have no parent until here. Inserting the row into the content's layout
    // makes them children of the content, which is how lines() can find them.
    m_lines->insertLayout(m_lines->count() - 1, row);
}

void CalendarDetailDialog::addText(const QString &value)
{
    auto *text = Text::plain(value, textStyleOf(15), Qt::AlignLeft | Qt::AlignTop);
    text->setObjectName(QStringLiteral("detailLine"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lines->insertWidget(m_lines->count() - 1, text);
}

void CalendarDetailDialog::addActionWidget(QWidget *widget)
{
    widget->setParent(this);
    // Meant to run before addAction(): the row then holds only its stretch, so the widget lands at
    // index 0, at the left edge, while the buttons gather on the right.
    m_actions->insertWidget(m_actions->count() - 1, widget);
}

void CalendarDetailDialog::addAction(const Action &action)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    QPushButton *button =
        dialogButton(translateUiLiteral(action.literal), QStringLiteral("detailAction_") + action.value,
                     action.filled ? QStringLiteral("primary") : QStringLiteral("text"), this);
    if (!action.icon.isEmpty())
        button->setIcon(QIcon(iconPixmap(action.icon, action.filled ? theme.onPrimary : theme.primary, 18)));
    const QString value = action.value;
    connect(button, &QPushButton::clicked, this, [this, value] {
        // Set before accept(), because ask() reads it from the finished signal that accept()
        // emits.
        m_chosen = value;
        accept();
    });
    m_actions->addWidget(button);
}

QStringList CalendarDetailDialog::lines() const
{
    QStringList shown;
    // Found by object name, so the title, named "detailTitle", is not among them.
    for (const Text *line : findChildren<Text *>(QStringLiteral("detailLine")))
        shown.append(line->text());
    return shown;
}

QPushButton *CalendarDetailDialog::actionButton(const QString &value) const
{
    return findChild<QPushButton *>(QStringLiteral("detailAction_") + value);
}

QCoro::Task<QString> CalendarDetailDialog::ask(CalendarDetailDialog *dialog)
{
    // Read when it closes: showInWindowDialog deletes the dialog afterwards.
    auto chosen = std::make_shared<QString>();
    // The string is shared with the coroutine, so it is still there once the dialog is gone.
    connect(dialog, &QDialog::finished, dialog, [dialog, chosen] { *chosen = dialog->chosen(); });
    auto showing = showInWindowDialog(dialog);
    co_await std::move(showing);
    QString result = *chosen;
    co_return result;
}
