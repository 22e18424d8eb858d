#include "screen/form_dialog.h"

#include "l10n/translate_ui_literal.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kContentMargin = 24;

// What a save holds still: what takes input, not the labels and scroll areas around it.
bool takesInput(const QWidget *widget)
{
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QLineEdit *>(widget)
        || qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QTextEdit *>(widget)
        || qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

} // namespace

FormDialog::FormDialog(QWidget *parent)
    : QDialog(parent)
{
    setModal(true);
    m_column = new QVBoxLayout(this);
}

FormDialog::~FormDialog() = default;

QWidget *FormDialog::windowOf(QWidget *asker)
{
    return asker ? asker->window() : nullptr;
}

QCoro::Task<int> FormDialog::showModal(FormDialog *dialog, QWidget *asker)
{
    // The page that asked goes (its section closed): the dialog goes with it, even mid-save.
    if (asker && asker != dialog->parentWidget())
        QObject::connect(asker, &QObject::destroyed, dialog, [dialog] { dialog->done(QDialog::Rejected); });
    auto showing = showInWindowDialog(dialog);
    const int answer = co_await std::move(showing);
    co_return answer;
}

QCoro::Task<bool> FormDialog::run(FormDialog *dialog, QWidget *asker)
{
    auto showing = showModal(dialog, asker);
    const int answer = co_await std::move(showing);
    co_return answer == QDialog::Accepted;
}

Text *FormDialog::addHeading(const QString &literal, const QString &objectName)
{
    setWindowTitle(translateUiLiteral(literal));
    auto *heading = new Text(literal, textStyleOf(20, QFont::Bold));
    if (!objectName.isEmpty())
        heading->setObjectName(objectName);
    heading->setWordWrap(false);
    heading->setOverflow(Text::Overflow::Ellipsis);
    heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // one line, cut when narrow
    m_column->addWidget(heading);
    return heading;
}

Text *FormDialog::addErrorLine(const QString &objectName)
{
    auto *line = Text::plain(QString(), textStyleOf(13, QFont::Normal, errorTextColor(MorvaneTheme::modeAt(this))));
    line->setObjectName(objectName);
    line->setWordWrap(true);
    line->hide();
    m_column->addWidget(line);
    return line;
}

QScrollArea *FormDialog::addScrollingFields(QWidget *fields)
{
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    // Not a Tab stop of its own between the fields and the buttons.
    scroll->setFocusPolicy(Qt::NoFocus);
    if (!fields->objectName().isEmpty())
        fields->setStyleSheet(fields->styleSheet()
                              + QStringLiteral("QWidget#%1 { background: transparent; }").arg(fields->objectName()));
    scroll->setWidget(fields);
    m_column->addWidget(scroll, 1);
    return scroll;
}

const DialogButtons &FormDialog::addButtons(const QString &saveLiteral, const QString &saveIcon,
                                            std::function<void()> onSave)
{
    m_actions = new QWidget(this);
    m_actions->setObjectName(QStringLiteral("dialogActions"));
    m_buttonRow = new QHBoxLayout(m_actions);
    m_buttonRow->setContentsMargins(0, 0, 0, 0);
    m_buttonRow->addStretch();
    m_buttons = DialogButtons::make(this, parentWidget() ? parentWidget() : this, saveLiteral, saveIcon);
    m_saveLabel = saveLiteral;
    m_buttonRow->addWidget(m_buttons.cancel);
    m_buttonRow->addWidget(m_buttons.save);
    connect(m_buttons.save, &QPushButton::clicked, this, [onSave = std::move(onSave)] {
        if (onSave)
            onSave();
    });
    m_column->addWidget(m_actions);
    return m_buttons;
}

void FormDialog::showProgressInSaveButton(qreal penWidth)
{
    const MorvaneThemeData theme =
        MorvaneTheme::forMode(MorvaneTheme::modeAt(parentWidget() ? parentWidget() : this));
    m_buttons.save->setMinimumWidth(96);
    auto *inside = new QHBoxLayout(m_buttons.save);
    inside->setContentsMargins(0, 0, 0, 0);
    m_saveProgress = new BusySpinner(18, theme.onPrimary, m_buttons.save, penWidth);
    m_saveProgress->setObjectName(QStringLiteral("saveProgress"));
    m_saveProgress->hide();
    inside->addWidget(m_saveProgress, 0, Qt::AlignCenter);
    m_progressInButton = true;
}

void FormDialog::showProgressBesideSaveButton(bool keepIcon)
{
    m_keepSaveIcon = keepIcon;
    const MorvaneThemeData theme =
        MorvaneTheme::forMode(MorvaneTheme::modeAt(parentWidget() ? parentWidget() : this));
    m_saveProgress = new BusySpinner(16, theme.primary, m_actions);
    m_saveProgress->setObjectName(QStringLiteral("saveProgress"));
    m_saveProgress->hide();
    m_buttonRow->insertWidget(m_buttonRow->indexOf(m_buttons.save), m_saveProgress);
}

void FormDialog::showMessage(const QString &literal, const QString &data, std::chrono::milliseconds duration)
{
    showMessageText(data.isNull() ? translateUiLiteral(literal) : translateUiPrefix(literal, data), duration);
}

void FormDialog::showMessageText(const QString &text, std::chrono::milliseconds duration)
{
    MessageHost *host = MessageHost::of(this);
    if (!host)
        return;
    if (host->parentWidget() == this && m_actions)
        host->keepClear(m_actions);
    host->showSnackBar(text, duration);
}

void FormDialog::reject()
{
    if (!m_saving)
        QDialog::reject();
}

void FormDialog::closeEvent(QCloseEvent *event)
{
    if (m_saving) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void FormDialog::setFieldEnabled(QWidget *field, bool enabled)
{
    if (!m_saving) {
        field->setEnabled(enabled);
        return;
    }
    for (auto &[held, wanted] : m_held) {
        if (held == field) {
            wanted = enabled;
            return;
        }
    }
    m_held.append({field, enabled});
}

QCoro::Task<bool> FormDialog::runSave(std::function<QCoro::Task<>()> work, QString failurePrefix)
{
    if (m_saving)
        co_return false;
    const auto self = m_scope.self(this);
    setSaving(true);
    try {
        auto running = work();
        co_await std::move(running);
    } catch (const std::exception &error) {
        if (!self)
            co_return false;
        // Every field keeps its value, for a second try.
        setSaving(false);
        showSaveFailure(failurePrefix, m_failureWithKind ? errorText(error) : failureMessage(error));
        co_return false;
    }
    if (!self)
        co_return false;
    setSaving(false);
    co_return true;
}

void FormDialog::setSaving(bool saving)
{
    m_saving = saving;
    if (m_progressInButton || !m_savingLabel.isEmpty())
        m_buttons.save->setText(translateUiLiteral(saving ? m_savingLabel : m_saveLabel));
    if (m_saveProgress) {
        if (saving)
            m_saveIcon = m_buttons.save->icon();
        m_saveProgress->setVisible(saving);
        if (!m_keepSaveIcon)
            m_buttons.save->setIcon(saving ? QIcon() : m_saveIcon);
    }
    if (!saving) {
        const QList<std::pair<QPointer<QWidget>, bool>> held = std::exchange(m_held, {});
        for (const auto &[widget, enabled] : held)
            if (widget)
                widget->setEnabled(enabled);
        savingChanged(false);
        return;
    }
    m_held.clear();
    // The dialog's own first (its wishes for fields are kept), then every input holds still.
    savingChanged(true);
    // The snack bar's own button stays usable.
    const QList<MessageHost *> hosts = findChildren<MessageHost *>(QString(), Qt::FindDirectChildrenOnly);
    const QList<QWidget *> widgets = findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!takesInput(widget)
            || std::any_of(hosts.begin(), hosts.end(), [widget](const MessageHost *host) { return host->isAncestorOf(widget); }))
            continue;
        const bool wished = std::any_of(m_held.cbegin(), m_held.cend(), [widget](const auto &held) { return held.first == widget; });
        if (!wished)
            m_held.append({widget, !widget->testAttribute(Qt::WA_ForceDisabled)});
        widget->setEnabled(false);
    }
}

void FormDialog::layoutChanged(bool) {}

void FormDialog::savingChanged(bool) {}

void FormDialog::showSaveFailure(const QString &prefix, const QString &text)
{
    showMessage(prefix, text);
}

void FormDialog::setCompactRule(CompactRule rule)
{
    m_rule = rule;
    applyCompactRule();
}

void FormDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    applyCompactRule();
}

void FormDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    applyCompactRule();
}

void FormDialog::applyCompactRule()
{
    if (!m_rule)
        return;
    const QWidget *host = parentWidget() ? parentWidget()->window() : nullptr;
    const int windowWidth = host ? host->width() : width();
    m_compact = windowWidth < m_rule->windowWidth;
    layoutChanged(m_compact);
    m_column->setContentsMargins(m_compact ? QMargins(12, 12, 12, 8) : QMargins(kContentMargin, 20, kContentMargin, 16));
    if (!host)
        return;
    if (m_compact) {
        if (m_rule->fields)
            m_rule->fields->setMaximumHeight(host->height() * m_rule->fieldsHeightPercent / 100);
        setMinimumWidth(0);
        setMaximumWidth(host->width());
    } else {
        if (m_rule->fields)
            m_rule->fields->setMaximumHeight(QWIDGETSIZE_MAX);
        setMaximumWidth(std::min(host->width(), m_rule->contentWidth + 2 * kContentMargin));
    }
}
