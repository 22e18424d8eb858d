/*
 * Lists entries as flat buttons in a scrolling column and reports the picked one through the
 * dialog's result code. `choose` opens the dialog, awaits that code and turns it back into an
 * index into the list it was given. Nothing is read from the dialog after it closes, so its
 * lifetime does not matter to the caller.
 */
#include "pages/hardware/hardware_choice_dialog.h"

#include "l10n/translate_ui_literal.h"
#include "screen/in_window_dialog.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QFrame>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

HardwareChoiceDialog::HardwareChoiceDialog(QString titleLiteral, QString titleData, QList<Entry> entries,
                                           QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("hardwareChoiceDialog"));
    setWindowTitle(translateUiPrefix(titleLiteral, titleData));
    setModal(true);
    // Grows by 56 per entry up to a cap: 3 entries give 120 + 168 = 288, while 8 would give 568
    // and are held at 560. Beyond that the list scrolls.
    resize(460, qMin(560, 120 + int(entries.size()) * 56));
    auto *outer = new QVBoxLayout(this);
    auto *title = new Text(QString(), textStyleOf(18, QFont::Bold));
    title->setObjectName(QStringLiteral("hardwareChoiceTitle"));
    title->setText(titleLiteral, titleData);
    title->setWordWrap(true);
    outer->addWidget(title);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Created without a parent; `setWidget` below hands it to the scroll area, which then owns it.
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("hardwareChoiceList"));
    // The selector limits the transparent background to the list itself, so the buttons inside do
    // not inherit it.
    list->setStyleSheet(QStringLiteral("QWidget#hardwareChoiceList { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    const QColor iconColor = palette().color(QPalette::ButtonText);
    for (int i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries.at(i);
        // Names and places are stored data: the button shows them as they are.
        QString text = entry.title;
        if (!entry.subtitle.isEmpty())
            text += QLatin1Char('\n') + entry.subtitle;
        auto *button = new QPushButton(QIcon(iconPixmap(entry.icon, iconColor, 22)), text, list);
        // The name carries the position rather than the title, so entries with equal titles stay
        // distinct.
        button->setObjectName(QStringLiteral("hardwareChoice%1").arg(i));
        button->setIconSize(QSize(22, 22));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
        // The result code carries the entry: the dialog is gone by the time its opener resumes.
        connect(button, &QPushButton::clicked, this, [this, i] { done(kFirstEntry + i); });
        column->addWidget(button);
    }
    // Takes up the spare height, keeping a short list at the top instead of spreading its buttons.
    column->addStretch(1);
    scroll->setWidget(list);
    outer->addWidget(scroll, 1);
}

QCoro::Task<std::optional<int>> HardwareChoiceDialog::choose(QWidget *place, QString titleLiteral, QString titleData,
                                                             QList<Entry> entries)
{
    // A null `place` is accepted and gives a dialog without a parent.
    auto *dialog = new HardwareChoiceDialog(std::move(titleLiteral), std::move(titleData), std::move(entries),
                                            place ? place->window() : nullptr);
    auto showing = showInWindowDialog(dialog);
    const int answer = co_await std::move(showing);
    std::optional<int> chosen;
    // `Rejected` is 0 and `Accepted` is 1, so `kFirstEntry` is 2: code 2 means index 0 and code 5
    // means index 3. Anything lower is a close without a pick and leaves `chosen` empty.
    if (answer >= kFirstEntry)
        chosen = answer - kFirstEntry;
    co_return chosen;
}
