/*
 * Shows a modal sheet with one large button per entry and hands back the value of the one clicked.
 * `ask` is the whole round trip: it creates the sheet, shows it, waits, and returns the answer
 * copied out when the sheet finished. A click stores the value in `m_answer` and then accepts;
 * closing in another way leaves `m_answer` empty, which is how a dismissal is told apart.
 */
#include "pages/documents/upload_source_sheet.h"

#include "screen/in_window_dialog.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

UploadSourceSheet::UploadSourceSheet(QString heading, QString subtitle, QList<Entry> entries, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("uploadSourceSheet"));
    setModal(true);
    setMinimumWidth(420);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent ? parent : this));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 16);
    layout->setSpacing(6);

    auto *handle = new QFrame(this);
    handle->setObjectName(QStringLiteral("sheetHandle"));
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(theme.divider.name()));
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    layout->addSpacing(8);

    auto *title = new Text(heading, textStyleOf(18, QFont::Bold));
    title->setObjectName(QStringLiteral("uploadSourceHeading"));
    layout->addWidget(title);
    auto *sub = new Text(subtitle, textStyleOf(13, QFont::Normal, theme.hintText));
    sub->setWordWrap(true);
    layout->addWidget(sub);
    layout->addSpacing(6);

    for (const Entry &entry : std::as_const(entries)) {
        auto *button = new QPushButton(this);
        // `entryButton` finds the button by this name, so the prefix must be the same in both
        // places and the values should differ within one sheet.
        button->setObjectName(QStringLiteral("uploadSource_") + entry.value);
        button->setFlat(true);
        button->setEnabled(entry.enabled);
        button->setCursor(entry.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        button->setMinimumHeight(60);
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(14);
        const QColor ink = entry.enabled ? theme.primary : theme.hintText;
        row->addWidget(iconLabel(entry.icon, ink, 24, button));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        // An enabled entry passes no colour and keeps the text style's default; a disabled one is
        // greyed with the hint colour, like its icon.
        texts->addWidget(new Text(entry.title, textStyleOf(15, QFont::DemiBold, entry.enabled
                                                                 ? std::optional<QColor>()
                                                                 : std::optional<QColor>(theme.hintText))));
        auto *line = new Text(entry.line, textStyleOf(12, QFont::Normal, theme.hintText));
        line->setWordWrap(true);
        texts->addWidget(line);
        row->addLayout(texts, 1);
        // The labels lie on top of the button and would otherwise take the mouse events meant for
        // it. This has to come after `addLayout`, because only then do the two texts become
        // children of the button and turn up in `findChildren`.
        for (QWidget *child : button->findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Copied because `entry` refers into the constructor's parameter, which no longer exists
        // when the click arrives.
        const QString value = entry.value;
        connect(button, &QPushButton::clicked, this, [this, value] {
            // Must be set before `accept`, which emits `finished` at once; the handler in `ask`
            // reads the answer at that moment.
            m_answer = value;
            accept();
        });
        layout->addWidget(button);
    }
}

QCoro::Task<std::optional<QString>> UploadSourceSheet::ask(QString heading, QString subtitle, QList<Entry> entries,
                                                           QWidget *parent)
{
    auto *sheet = new UploadSourceSheet(std::move(heading), std::move(subtitle), std::move(entries), parent);
    // The sheet is deleted once the wait ends; its answer is read just before, when it closes.
    auto answer = std::make_shared<std::optional<QString>>();
    // Connected before the sheet is shown so that no closing is missed. The shared pointer keeps
    // the result alive in the coroutine after the sheet is deleted.
    connect(sheet, &QDialog::finished, sheet, [sheet, answer] { *answer = sheet->answer(); });
    auto showing = showInWindowDialog(sheet);
    co_await std::move(showing);
    co_return *answer;
}

// With `enabled` false the constructor greys the entry and disables its button, so it emits no
// click and its value can never become the answer.
UploadSourceSheet::Entry UploadSourceSheet::unavailableCapture(QString value, QString icon, QString title)
{
    return {std::move(value), std::move(icon), std::move(title), QStringLiteral("Disponibile su Android e iPhone/iPad."),
            false};
}

QPushButton *UploadSourceSheet::entryButton(const QString &value) const
{
    // Null when no entry has this value.
    return findChild<QPushButton *>(QStringLiteral("uploadSource_") + value);
}
