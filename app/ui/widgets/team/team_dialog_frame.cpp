#include "widgets/team/team_dialog_frame.h"

#include "l10n/translate_ui_literal.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/busy_spinner.h"
#include "screen/message_host.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/controls/switch_toggle.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>

namespace team_icons {
const char *const kPerson =
    "<path fill='C' d='M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zm0 2c-2.7 0-8 1.3-8 4v2h16v-2c0-2.7-5.3-4-8-4z'/>";
const char *const kBadge =
    "<path fill='C' fill-rule='evenodd' d='M4 7h5V4a1 1 0 0 1 1-1h4a1 1 0 0 1 1 1v3h5a2 2 0 0 1 2 2v10"
    "a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V9a2 2 0 0 1 2-2zm7-2v3h2V5zM9 11.5a2 2 0 1 0 0 4 2 2 0 0 0 0-4z"
    "M5 19h8v-.8c0-1.3-2.7-2-4-2s-4 .7-4 2zm10-6v1.6h4V13zm0 3v1.6h3V16z'/>";
const char *const kMail =
    "<path fill='C' fill-rule='evenodd' d='M4 4h16a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V6"
    "a2 2 0 0 1 2-2zm0 2v2l8 5 8-5V6l-8 5z'/>";
const char *const kSend = "<path fill='C' d='M2 21l21-9L2 3v7l15 2-15 2z'/>";
const char *const kSave = "<path fill='C' fill-rule='evenodd' d='M5 3h12l4 4v12a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5"
                          "a2 2 0 0 1 2-2zm0 2v4h10V5zm7 8a3 3 0 1 0 0 6 3 3 0 0 0 0-6z'/>";
const char *const kEngineer = "<path fill='C' d='M12 14c-2.7 0-8 1.3-8 4v3h16v-3c0-2.7-5.3-4-8-4zM8 9h8a4 4 0 0 1-8 0z"
                              "M6.5 8h11V7a5.5 5.5 0 0 0-3.5-5.1V4h-1.2V1.6h-1.6V4H10V1.9A5.5 5.5 0 0 0 6.5 7z'/>";
// A rosette with a tick cut out of it.
const char *const kSeal =
    "<path fill='C' fill-rule='evenodd' d='M12 2l2.1 2.1 2.9-.8.8 2.9 2.9.8-.8 2.9L22 12l-2.1 2.1.8 2.9"
    "-2.9.8-.8 2.9-2.9-.8L12 22l-2.1-2.1-2.9.8-.8-2.9-2.9-.8.8-2.9L2 12l2.1-2.1-.8-2.9 2.9-.8.8-2.9"
    " 2.9.8zm-1.2 13.6l5.9-5.9-1.4-1.4-4.5 4.5-2.3-2.3-1.4 1.4z'/>";
const char *const kEuro =
    "<path fill='C' d='M15 18.5c-2.5 0-4.7-1.4-5.8-3.5H15l1-2H8.6c-.1-.3-.1-.7-.1-1s0-.7.1-1H16l1-2H9.2"
    "C10.3 6.9 12.5 5.5 15 5.5c1.6 0 3 .6 4.1 1.5L21 5.2C19.4 3.8 17.3 3 15 3c-3.9 0-7.3 2.5-8.5 6H3"
    "l-1 2h4.1c0 .3-.1.7-.1 1s0 .7.1 1H3l-1 2h4.5c1.2 3.5 4.6 6 8.5 6 2.3 0 4.4-.8 6-2.2l-1.9-1.8"
    "c-1.1.9-2.5 1.5-4.1 1.5z'/>";
} // namespace team_icons

namespace {

constexpr int kMargin = 24;
constexpr int kIconSize = 22;

MorvaneThemeData themeAt(const QWidget *widget)
{
    return MorvaneTheme::forMode(MorvaneTheme::modeAt(widget));
}

} // namespace

TeamDialogFrame::TeamDialogFrame(QDialog *dialog, const QString &title, int contentWidth, Action action)
    : QWidget(dialog)
    , m_dialog(dialog)
    , m_actionTexts(std::move(action))
{
    const MorvaneThemeData theme = themeAt(dialog);
    dialog->setWindowTitle(translateUiLiteral(title));
    auto *outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, 16);
    column->setSpacing(16);
    auto *heading =
        new Text(title, textStyleOf(22, QFont::Normal), Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    column->addWidget(heading);

    m_scroll = formScrollArea();
    m_scroll->setObjectName(QStringLiteral("dialogScroll"));
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("dialogContent"));
    content->setStyleSheet(QStringLiteral("QWidget#dialogContent { background: transparent; }"));
    content->setFixedWidth(contentWidth);
    m_body = new QVBoxLayout(content);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(10);
    m_scroll->setWidget(content);
    m_scroll->setMinimumWidth(contentWidth + m_scroll->verticalScrollBar()->sizeHint().width());
    column->addWidget(m_scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    m_cancel = new QPushButton(translateUiLiteral(QStringLiteral("Annulla")));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setMinimumHeight(40);
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setStyleSheet(
        QStringLiteral("QPushButton#cancel { background: transparent; border: none; color: %1; padding: 0 16px;"
                       " font-weight: 600; } QPushButton#cancel:disabled { color: %2; }")
            .arg(theme.primary.name(), theme.hint.name()));
    connect(m_cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(m_cancel);

    m_action = new QPushButton;
    m_action->setObjectName(QStringLiteral("action"));
    m_action->setMinimumHeight(40);
    m_action->setCursor(Qt::PointingHandCursor);
    m_action->setDefault(true);
    m_action->setStyleSheet(
        QStringLiteral("QPushButton#action { background: %1; border: none; border-radius: 20px; padding: 0 18px; }"
                       "QPushButton#action:disabled { background: %2; }")
            .arg(theme.primary.name(), theme.divider.name()));
    auto *inner = new QHBoxLayout(m_action);
    inner->setContentsMargins(18, 0, 18, 0);
    inner->setSpacing(8);
    m_actionIcon = svgIconLabel(m_actionTexts.icon, theme.onPrimary, 18, m_action);
    m_spinner = new BusySpinner(16, theme.onPrimary, m_action);
    m_spinner->hide();
    m_actionLabel = new Text(m_actionTexts.label, textStyleOf(14, QFont::DemiBold, theme.onPrimary), Qt::AlignCenter,
                             Text::Overflow::Clip, 1, m_action);
    m_actionLabel->setObjectName(QStringLiteral("actionLabel"));
    m_actionLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addStretch();
    inner->addWidget(m_actionIcon);
    inner->addWidget(m_spinner);
    inner->addWidget(m_actionLabel);
    inner->addStretch();
    const QFontMetrics metrics(m_actionLabel->font());
    const int widest = std::max(metrics.horizontalAdvance(translateUiLiteral(m_actionTexts.label)),
                                metrics.horizontalAdvance(translateUiLiteral(m_actionTexts.busyLabel)));
    // As wide as its longer label, so the busy label does not move the buttons.
    m_action->setFixedWidth(widest + 18 + 8 + 2 * 18 + 8);
    buttons->addWidget(m_action);
    column->addLayout(buttons);
}

void TeamDialogFrame::setBusy(bool busy)
{
    m_busy = busy;
    m_cancel->setEnabled(!busy);
    m_action->setEnabled(!busy);
    m_actionIcon->setVisible(!busy);
    m_spinner->setVisible(busy);
    m_actionLabel->setText(busy ? m_actionTexts.busyLabel : m_actionTexts.label);
}

void TeamDialogFrame::showMessage(const QString &literal, const QString &data) const
{
    if (MessageHost *host = MessageHost::of(m_dialog))
        host->showSnackBar(translateUiPrefix(literal, data), std::chrono::seconds(4));
}

QCoro::Task<> TeamDialogFrame::submit(std::function<QCoro::Task<>()> request, QString failurePrefix)
{
    if (m_busy)
        co_return;
    const QPointer<TeamDialogFrame> self(this);
    setBusy(true);
    try {
        co_await request();
        if (self && m_dialog->isVisible())
            m_dialog->accept();
    } catch (const std::exception &error) {
        if (self && m_dialog->isVisible())
            showMessage(failurePrefix, errorText(error));
    }
    if (self)
        setBusy(false);
}

QLineEdit *TeamDialogFrame::addTextField(QVBoxLayout *layout, const QString &label, const QString &objectName,
                                         const char *icon)
{
    auto *caption = new Text(label);
    caption->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    layout->addWidget(caption);
    auto *input = new QLineEdit;
    input->setObjectName(objectName);
    input->setPlaceholderText(translateUiLiteral(label));
    if (icon)
        input->addAction(QIcon(svgIconPixmap(icon, themeAt(m_dialog).hint, 20)), QLineEdit::LeadingPosition);
    layout->addWidget(input);
    return input;
}

QWidget *TeamDialogFrame::switchRow(const QString &objectName, const QString &title, const QString &subtitle,
                                    const QPixmap &icon, QCheckBox **box)
{
    auto *row = new QWidget;
    row->setObjectName(objectName + QStringLiteral("Row"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(12);
    if (!icon.isNull()) {
        auto *image = new QLabel;
        image->setPixmap(icon);
        image->setFixedSize(kIconSize, kIconSize);
        layout->addWidget(image, 0, Qt::AlignVCenter);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new Text(title, textStyleOf(14)));
    if (!subtitle.isEmpty()) {
        auto *sub = new Text(subtitle, textStyleOf(12));
        sub->setObjectName(objectName + QStringLiteral("Subtitle"));
        sub->setWordWrap(true);
        sub->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
        texts->addWidget(sub);
    }
    layout->addLayout(texts, 1);
    *box = new SwitchToggle;
    (*box)->setObjectName(objectName);
    layout->addWidget(*box, 0, Qt::AlignVCenter);
    return row;
}

QPixmap TeamDialogFrame::accentIcon(const QWidget *widget, const char *body)
{
    return svgIconPixmap(body, themeAt(widget).primary, kIconSize);
}

void TeamDialogFrame::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // As tall as the content needs, within the window the dialog opens over.
    const QWidget *over = m_dialog->parentWidget() ? m_dialog->parentWidget()->window() : nullptr;
    const int limit = over ? std::max(320, over->height() - 48) : 720;
    const int chrome = height() - m_scroll->height();
    const int wanted = chrome + m_scroll->widget()->sizeHint().height() + 2;
    m_dialog->resize(m_dialog->width(), std::min(wanted, limit));
}
