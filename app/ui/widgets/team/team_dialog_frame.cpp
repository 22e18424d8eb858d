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
const char *const kPerson = "team_person";
const char *const kBadge = "team_badge";
const char *const kMail = "team_mail";
const char *const kSend = "send";
const char *const kSave = "team_save";
const char *const kEngineer = "engineer";
// A rosette with a tick cut out of it.
const char *const kSeal = "seal";
const char *const kEuro = "euro";
} // namespace team_icons

namespace {

constexpr int kDialogMargin = 24;
constexpr int kAccentIconSize = 22;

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
    column->setContentsMargins(kDialogMargin, kDialogMargin, kDialogMargin, 16);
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
    m_actionIcon = iconLabel(QString::fromLatin1(m_actionTexts.icon), theme.onPrimary, 18, m_action);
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
    const auto self = m_scope.self(this);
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
        input->addAction(QIcon(iconPixmap(QString::fromLatin1(icon), themeAt(m_dialog).hint, 20)), QLineEdit::LeadingPosition);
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
        image->setFixedSize(kAccentIconSize, kAccentIconSize);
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

QPixmap TeamDialogFrame::accentIcon(const QWidget *widget, const char *icon)
{
    return iconPixmap(QString::fromLatin1(icon), themeAt(widget).primary, kAccentIconSize);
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
