/*
 * Shows the account's passkeys as a list of cards and lets the user rename or remove one. Data
 * flows one way: read() fetches the list and hands back a closure that stores it in m_passkeys,
 * and rebuild() then draws the whole list anew from m_passkeys, the loading and error state and
 * m_busy. A card's menu calls act(), which asks in a dialog, sets m_busy around the service call
 * and reloads after a success. While m_busy is set the card menus are disabled and pull to refresh
 * does nothing, so a change and a user's re-read do not overlap.
 */
#include "pages/account/passkey_management_page.h"

#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "pages/dialog_parts.h"
#include "pages/log.h"
#include "screen/confirm_dialog.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "screen/section_page.h"
#include "services/session/passkey_service.h"
#include "utils/app_exception.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

namespace {


// Counted in QString units, both by the input's limit and by the counter beside it.
constexpr int kNameMaxLength = 64;

TextStyle styleOf(qreal pixelSize, int weight)
{
    TextStyle style;
    style.pixelSize = pixelSize;
    style.weight = weight;
    return style;
}

// The label has no parent; the layout it is added to gives it one.
QLabel *passkeyIcon()
{
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("passkeyIcon"));
    label->setPixmap(iconPixmap(QStringLiteral("key"), QColor(0x7a, 0xa7, 0xff), 28));
    return label;
}

// `remembered` follows the input, trimmed; "Salva" closes only when it is not empty.
QDialog *renameDialog(const Passkey &passkey, std::shared_ptr<QString> remembered, QWidget *parent)
{
    // The string is shared with act(), which reads the new name after the dialog has closed.
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("renamePasskeyDialog"));
    dialog->setWindowTitle(translateUiLiteral(QStringLiteral("Rinomina passkey")));
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(new Text(QStringLiteral("Rinomina passkey"), styleOf(18, QFont::Bold)));
    layout->addWidget(new QLabel(QStringLiteral("Nome"), dialog));
    auto *input = new QLineEdit(passkey.shownName(), dialog);
    input->setObjectName(QStringLiteral("passkeyName"));
    // The input already holds the shown name here; QLineEdit cuts a longer text down to the limit
    // at this call.
    input->setMaxLength(kNameMaxLength);
    auto *counter = new QLabel(dialog);
    counter->setObjectName(QStringLiteral("passkeyNameCounter"));
    counter->setAlignment(Qt::AlignRight);
    layout->addWidget(input);
    layout->addWidget(counter);
    // The counter shows the raw length and the remembered name is trimmed: typing " Mac " shows
    // 5/64 and remembers "Mac".
    const auto follow = [input, counter, remembered] {
        *remembered = input->text().trimmed();
        counter->setText(QStringLiteral("%1/%2").arg(input->text().size()).arg(kNameMaxLength));
    };
    // Run once by hand, before any typing, so that "Salva" on an unchanged name finds it
    // remembered and the counter is not blank.
    follow();
    QObject::connect(input, &QLineEdit::textChanged, dialog, follow);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *cancel = dialog_parts::dialogButton(QStringLiteral("Annulla"), dialog);
    QPushButton *save = dialog_parts::dialogButton(QStringLiteral("Salva"), dialog);
    save->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Blank input leaves the dialog open, so an accepted dialog means a name that is not empty.
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, remembered] {
        if (!remembered->isEmpty())
            dialog->accept();
    });
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    input->setFocus();
    return dialog;
}

} // namespace

PasskeyManagementPage::PasskeyManagementPage(QWidget *parent)
    : LoadingPage(Company(QString(), QString(), QString()), [] {
                      Setup setup;
                      setup.failureWithKind = true;
                      return setup;
                  }(), parent)
{
    setObjectName(QStringLiteral("PasskeyManagementPage"));
    // The platform's refresh key goes through pullToRefresh() and so obeys the same limits as the
    // wheel.
    auto *refresh = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh, &QShortcut::activated, this, &PasskeyManagementPage::pullToRefresh);
    // Called from this constructor's body, where virtual calls already reach this class's
    // buildBody(), read() and refresh(); from the base constructor they would not.
    start();
}

// Lays out the top bar, the loading ring and the list. Ring and list both take the remaining
// height, because rebuild() shows one and hides the other.
QWidget *PasskeyManagementPage::buildBody(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    layout->addWidget(sectionTopBar(new Text(QStringLiteral("Gestisci passkey"), styleOf(20, QFont::DemiBold)), page));

    auto *ring = new QProgressBar(page);
    ring->setObjectName(QStringLiteral("loadingRing"));
    // An equal minimum and maximum of 0 turn the bar into an endless busy indicator, as no
    // progress is known.
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedSize(48, 6);
    m_loadingRing = new QWidget(page);
    auto *ringLayout = new QVBoxLayout(m_loadingRing);
    ringLayout->addWidget(ring, 0, Qt::AlignCenter);
    layout->addWidget(m_loadingRing, 1);

    m_scroll = new QScrollArea(page);
    m_scroll->setObjectName(QStringLiteral("passkeyList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The list lies on the page's own background, whatever the theme.
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#passkeyListViewport, QWidget#passkeyListContent { background: transparent; }"));
    m_scroll->viewport()->setObjectName(QStringLiteral("passkeyListViewport"));
    m_scroll->viewport()->setAutoFillBackground(false);
    // A scroll area's wheel events arrive at its viewport, so the filter sits there and not on
    // m_scroll.
    m_scroll->viewport()->installEventFilter(this);
    layout->addWidget(m_scroll, 1);
    return page;
}

// A wheel turned upwards while the list is at its top is the desktop's pull to refresh.
bool PasskeyManagementPage::eventFilter(QObject *watched, QEvent *event)
{
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        // A list too short to scroll also stands at 0, so the gesture works there too. The event
        // is still passed on below, so normal scrolling is unaffected.
        const auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->angleDelta().y() > 0 && m_scroll->verticalScrollBar()->value() == 0)
            pullToRefresh();
    }
    return LoadingPage::eventFilter(watched, event);
}

// One turn of the wheel can send several events; once the first has started a load, isLoading()
// drops the rest.
void PasskeyManagementPage::pullToRefresh()
{
    if (!m_busy && !isLoading())
        load();
}

// Fetches without touching the page: m_passkeys changes when the returned closure is run. On a
// failure no closure is returned and the former list stays in memory, though rebuild() shows the
// error in its place.
QCoro::Task<LoadingPage::Apply> PasskeyManagementPage::read(std::optional<MemberPermission>)
{
    QList<Passkey> passkeys;
    try {
        // Inside the try: without an authenticator on this platform the service cannot be made,
        // and the page must say so instead of loading for ever.
        PasskeyService service;
        auto listing = service.list();
        passkeys = co_await std::move(listing);
    } catch (const std::exception &error) {
        qCWarning(lcAccount).noquote() << "passkeys not loaded:" << logText(error);
        // Passed on after logging, so that the base page learns of the failure and error() can
        // drive what rebuild() draws.
        throw;
    }
    // The closure is mutable because it moves the list out of its own capture; it can therefore
    // deliver the list once.
    co_return [this, passkeys = std::move(passkeys)]() mutable { m_passkeys = std::move(passkeys); };
}

void PasskeyManagementPage::refresh()
{
    rebuild();
}

// Runs one menu entry from question to reload. Both strings are taken by value, since the
// coroutine outlives the menu entry that started it. An unknown id, or a change already running,
// ends it without a dialog.
QCoro::Task<> PasskeyManagementPage::act(QString passkeyId, QString action)
{
    const auto found = std::find_if(m_passkeys.cbegin(), m_passkeys.cend(), [&](const Passkey &p) { return p.id() == passkeyId; });
    if (found == m_passkeys.cend() || m_busy)
        co_return;
    // A copy, because a reload while the dialog is open may replace m_passkeys and leave `found`
    // dangling.
    const Passkey passkey = *found;
    // Any action other than "remove" is handled as a rename.
    const bool removing = action == QLatin1String("remove");
    // The page may be destroyed during each wait below; `self` is tested after every one before a
    // member is used.
    const auto self = m_scope.self(this);
    auto remembered = std::make_shared<QString>();
    bool accepted = false;
    if (removing) {
        ConfirmQuestion question;
        question.objectName = QStringLiteral("removePasskeyDialog");
        question.title = QStringLiteral("Rimuovi passkey");
        question.text =
            QStringLiteral("Rimuovere \"") + passkey.shownName()
            + QStringLiteral(
                "\"? Non potrai più usarla per accedere a Morvane. Assicurati di avere un altro metodo di accesso.");
        question.cancelLabel = QStringLiteral("Annulla");
        question.actionLabel = QStringLiteral("Rimuovi");
        accepted = co_await askToConfirm(window(), std::move(question));
    } else {
        QDialog *dialog = renameDialog(passkey, remembered, window());
        const int answer = co_await showInWindowDialog(dialog);
        accepted = answer == QDialog::Accepted;
    }
    if (!self || !accepted)
        co_return;
    m_busy = true;
    // Redraws with the menus disabled and the busy bar shown before the request goes out.
    rebuild();
    PasskeyService service;
    try {
        if (removing)
            co_await service.remove(passkey.id());
        else
            co_await service.rename(passkey.id(), *remembered);
        // The service call has gone through by now; without the page there is just nobody left to
        // tell.
        if (!self)
            co_return;
        if (MessageHost *host = MessageHost::of(this))
            host->showSnackBar(translateUiLiteral(removing ? QStringLiteral("Passkey rimossa.") : QStringLiteral("Nome aggiornato.")));
        // Cleared before the reload, so that the cards drawn from the new list have their menus
        // enabled again.
        m_busy = false;
        co_await load();
        co_return;
    } catch (const std::exception &error) {
        qCWarning(lcAccount).noquote() << "passkey not changed:" << logText(error);
        if (!self)
            co_return;
        if (MessageHost *host = MessageHost::of(this))
            host->showSnackBar(QStringLiteral("Operazione non riuscita. Riprova."), std::chrono::seconds(4));
    }
    // Reached after a failure alone. The list in memory is still what was last read, so it is
    // redrawn and not fetched again.
    m_busy = false;
    rebuild();
}

// Builds one card from the passkey and the current m_busy. The frame has no parent until rebuild()
// adds it to the column; a change of m_busy shows after the next rebuild().
QWidget *PasskeyManagementPage::card(const Passkey &passkey)
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("passkeyCard"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setProperty("morvaneRole", QStringLiteral("card"));
    frame->setProperty("passkeyId", passkey.id());
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 10, 6, 10);
    row->setSpacing(12);
    row->addWidget(passkeyIcon(), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = Text::plain(passkey.shownName(), styleOf(15, QFont::DemiBold));
    title->setObjectName(QStringLiteral("passkeyTitle"));
    texts->addWidget(title);
    // A passkey without a last use gets a fixed text in place of a date.
    const QString lastUse = passkey.lastUsedAt() ? QStringLiteral("Ultimo accesso: ") + Passkey::shownDate(*passkey.lastUsedAt())
                                                 : QStringLiteral("Non ancora utilizzata");
    auto *subtitle = new Text(QStringLiteral("Creata il ") + Passkey::shownDate(passkey.createdAt()) + QLatin1Char('\n') + lastUse,
                              styleOf(13, QFont::Normal));
    subtitle->setObjectName(QStringLiteral("passkeySubtitle"));
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);

    auto *menuButton = new QToolButton(frame);
    menuButton->setObjectName(QStringLiteral("passkeyMenu"));
    menuButton->setText(QStringLiteral("⋮"));
    menuButton->setStyleSheet(QStringLiteral("QToolButton { font-size: 18px; padding: 2px 8px; } QToolButton::menu-indicator { image: none; }"));
    menuButton->setAutoRaise(true);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setEnabled(!m_busy);
    // Owned by the button, so it goes away with the card at the next rebuild().
    auto *menu = new QMenu(menuButton);
    // The handlers keep the id and not the passkey, whose reference may not survive a reload.
    const QString id = passkey.id();
    const auto self = m_scope.self(this);
    for (const auto &[literal, value] : {std::pair{QStringLiteral("Rinomina"), QStringLiteral("rename")},
                                         std::pair{QStringLiteral("Rimuovi"), QStringLiteral("remove")}}) {
        QAction *entry = menu->addAction(translateUiLiteral(literal));
        entry->setData(value);
        // The returned task is dropped on purpose: the coroutine goes on by itself and act()
        // reports its own failures.
        connect(entry, &QAction::triggered, this, [this, id, value] { act(id, value); });
    }
    menuButton->setMenu(menu);
    row->addWidget(menuButton, 0, Qt::AlignTop);
    return frame;
}

// Replaces the whole content instead of patching it, so each change of state needs just one call.
// An error wins over the list, which keeps passkeys from an earlier read from passing as current
// after a failed one.
void PasskeyManagementPage::rebuild()
{
    // Nothing can be drawn until buildBody() has made the scroll area.
    if (!m_scroll)
        return;
    m_loadingRing->setVisible(isLoading());
    m_scroll->setVisible(!isLoading());
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("passkeyListContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    if (error()) {
        // The reason went to the log; the user reads one fixed text.
        auto *error = new Text(QStringLiteral("Impossibile caricare le passkey. Riprova."));
        error->setObjectName(QStringLiteral("passkeyError"));
        column->addWidget(error);
        auto *retry = new QPushButton(translateUiLiteral(QStringLiteral("Riprova")));
        retry->setObjectName(QStringLiteral("passkeyRetry"));
        retry->setFlat(true);
        connect(retry, &QPushButton::clicked, this, [this] { load(); });
        column->addWidget(retry, 0, Qt::AlignLeft);
    } else if (m_passkeys.isEmpty()) {
        auto *empty = new Text(QStringLiteral("Nessuna passkey registrata."));
        empty->setObjectName(QStringLiteral("passkeyEmpty"));
        column->addWidget(empty);
    } else {
        for (const Passkey &passkey : std::as_const(m_passkeys))
            column->addWidget(card(passkey));
    }
    if (m_busy) {
        auto *bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("busyBar"));
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(3);
        column->addWidget(bar);
    }
    // The content is stretched to the viewport's height; this takes up the spare space and keeps
    // the cards at the top.
    column->addStretch();
    // Done last because QScrollArea wants the widget's layout in place before it takes the widget
    // over.
    m_scroll->setWidget(content); // deletes the previous content
}
