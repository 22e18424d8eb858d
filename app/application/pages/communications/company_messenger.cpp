/*
 * Draws the chat with native widgets while an embedded frame, normally one pixel large, does the
 * talking to the relay. The model holds the state behind the bridge: each of its changes arrives
 * in `updated()`, which throws the drawn content away and builds it again from the snapshot.
 * Clicks go the other way, as named commands through `perform()`. Only the composer, the two
 * search fields, the frame and the close button outlive a redraw, so what must survive belongs in
 * them or in the model. For previews and other pages of the relay the frame is enlarged to cover
 * the native layer.
 */
#include "pages/communications/company_messenger.h"

#include "models/communications/chat_snapshot.h"
#include "pages/communications/communications_frame_native.h"
#include "screen/confirm_dialog.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "services/communications/chat_bridge.h"
#include "theme/morvane_theme.h"
#include "utils/uuid_v4.h"
#include "widgets/communications/chat_avatar.h"
#include "widgets/communications/chat_text.h"
#include "widgets/communications/new_chat_dialog.h"
#include "widgets/communications/publish_dialog.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/notice_ticker.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/controls/text_lines_height.h"
#include "widgets/lists/card_list_area.h"
#include "widgets/lists/card_list_model.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

QColor blend(const QColor &base, const QColor &tint, double amount)
{
    return QColor::fromRgbF(base.redF() + (tint.redF() - base.redF()) * amount,
                            base.greenF() + (tint.greenF() - base.greenF()) * amount,
                            base.blueF() + (tint.blueF() - base.blueF()) * amount);
}

// The icon's colour is fixed in the pixmap when the button is made; a later palette shows only in
// buttons built after it. The tooltip doubles as the accessible name, since the button has no
// text.
QToolButton *messengerIconButton(const QString &icon, const QString &tooltip, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    const QColor color = button->palette().color(QPalette::ButtonText);
    button->setIcon(QIcon(iconPixmap(icon, color, 22)));
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QFrame *messengerDivider(Qt::Orientation orientation)
{
    auto *line = new QFrame;
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedSize(orientation == Qt::Horizontal ? QSize(QWIDGETSIZE_MAX, 1) : QSize(1, QWIDGETSIZE_MAX));
    // `setFixedSize` has set the minimum as well as the maximum. Without lowering the long side's
    // minimum again the line would demand the largest width or height a widget can have, and
    // stretch the window with it.
    if (orientation == Qt::Horizontal)
        line->setMinimumWidth(0);
    else
        line->setMinimumHeight(0);
    return line;
}

Text *centred(const QString &text, const QString &name)
{
    auto *label = Text::plain(text);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The model comes first because the bridge, the frame and every drawing read from it. The
// persistent inputs are made once, hidden and owned by this widget; `redraw()` lends them to the
// content it builds. The frame is made before the first redraw, which gives it its place.
CompanyMessenger::CompanyMessenger(Authorize authorize, Options options, QWidget *parent)
    : QWidget(parent)
    , m_authorize(std::move(authorize))
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("companyMessenger"));
    m_model = new ChatMessengerModel({m_options.board, m_options.fileOpener, m_options.uploader}, this);
    m_bridge = m_model->bridge();
    connect(m_model, &ChatMessengerModel::changed, this, &CompanyMessenger::updated);
    connect(m_model, &ChatMessengerModel::failed, this, &CompanyMessenger::showFailure);

    m_composer = new QPlainTextEdit(this);
    m_composer->setObjectName(QStringLiteral("composer"));
    m_composer->setPlaceholderText(QStringLiteral("Scrivi un messaggio"));
    m_composer->setTabChangesFocus(true);
    m_composer->hide();
    connect(m_composer, &QPlainTextEdit::textChanged, this, [this] {
        // At most 16000 characters, as the chat accepts.
        if (m_composer->toPlainText().size() > kMaxTextLength) {
            QString text = m_composer->toPlainText().left(kMaxTextLength);
            // The signals are blocked while the text is cut, or `setPlainText` would run this same
            // slot again from inside itself. The height below is then worked out from the
            // shortened text.
            const QSignalBlocker blocker(m_composer);
            m_composer->setPlainText(text);
            m_composer->moveCursor(QTextCursor::End);
        }
        // For a plain text edit the document's height is counted in lines, not pixels. Three lines
        // give a box three lines tall without a bar; nine give a box of six lines with a bar when
        // needed; an empty text still gets one line.
        const int needed = static_cast<int>(m_composer->document()->size().height());
        const int lines = qBound(1, needed, 6);
        m_composer->setFixedHeight(textLinesHeight(m_composer, lines));
        // While every line is shown there is nothing to scroll to: no bar beside the text.
        m_composer->setVerticalScrollBarPolicy(needed > lines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    });
    m_composer->setFixedHeight(textLinesHeight(m_composer, 1));
    m_composer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    const auto searchField = [this](const QString &hint, const QString &name) {
        auto *field = new QLineEdit(this);
        field->setObjectName(name);
        field->setPlaceholderText(hint);
        field->setClearButtonEnabled(true);
        field->addAction(QIcon(iconPixmap(QStringLiteral("search"), palette().color(QPalette::PlaceholderText), 18)),
                         QLineEdit::LeadingPosition);
        field->hide();
        // `textEdited` is sent for typing but not for `setText`, so `setSearchText()` can copy the
        // text into the other field without being called back.
        connect(field, &QLineEdit::textEdited, this, [this](const QString &text) { setSearchText(text); });
        return field;
    };
    m_roomSearch = searchField(QStringLiteral("Cerca una conversazione"), QStringLiteral("roomSearch"));
    m_messageSearch = searchField(QStringLiteral("Cerca nei messaggi caricati"), QStringLiteral("messageSearch"));

    m_native = new QWidget(this);
    m_native->setObjectName(QStringLiteral("messengerNative"));
    m_native->setAutoFillBackground(true);
    m_nativeLayout = new QVBoxLayout(m_native);
    m_nativeLayout->setContentsMargins(0, 0, 0, 0);
    m_nativeLayout->setSpacing(0);

    m_closeOverlay = new QPushButton(QStringLiteral("Torna alla chat"), this);
    m_closeOverlay->setObjectName(QStringLiteral("closeOverlay"));
    m_closeOverlay->setProperty("morvaneRole", QStringLiteral("filled"));
    m_closeOverlay->setIcon(
        QIcon(iconPixmap(QStringLiteral("close"), MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).onPrimary, 18)));
    m_closeOverlay->setCursor(Qt::PointingHandCursor);
    connect(m_closeOverlay, &QPushButton::clicked, this, [this] { overlay(QStringLiteral("closePreview")); });

    buildFrame();
    redraw();
}

// The order matters. Ending the scope stops the coroutines, and disconnecting the model keeps the
// signals of its disposal from redrawing a widget that is being destroyed. The frame is deleted by
// hand while the model still exists; left to the base class, both would go as children in the
// order Qt picks.
CompanyMessenger::~CompanyMessenger()
{
    m_scope.end();
    disconnect(m_model, nullptr, this, nullptr);
    // Commands still waiting end with "Chat chiusa."; the frame goes with its bridge.
    m_model->dispose();
    delete m_frame.data();
}

// ---- reading the snapshot ---------------------------------------------------------------------

const ChatSnapshot &CompanyMessenger::snapshot() const
{
    return m_model->snapshot();
}

QString CompanyMessenger::selected() const
{
    return m_model->selected();
}

bool CompanyMessenger::can(const QString &capability) const
{
    return m_model->can(capability);
}

bool CompanyMessenger::isBoard() const
{
    return m_model->isBoard();
}

QStringList CompanyMessenger::optionEntries() const
{
    return m_model->optionEntries();
}

// ---- requests from the owner ------------------------------------------------------------------

void CompanyMessenger::setSearchRequests(int value)
{
    m_model->setSearchRequests(value);
}

// The model decides whether a value is a new request; the dialog opens only when it answers true.
void CompanyMessenger::setPublishRequests(int value)
{
    if (m_model->setPublishRequests(value))
        publish();
}

// ---- commands ---------------------------------------------------------------------------------

void CompanyMessenger::showFailure(const QString &text)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(text);
}

// The one way commands leave this class by name. A QCoro task starts when it is called and runs on
// if its result is dropped, which is why the click handlers can call this without awaiting it.
QCoro::Task<bool> CompanyMessenger::perform(QString action, QJsonObject args)
{
    return m_model->perform(std::move(action), std::move(args));
}

// The composer is cleared only after the model reports success, so a failed send leaves the text
// there to be tried again. `alive` guards the lines after the wait, when the widget may be gone.
QCoro::Task<> CompanyMessenger::send()
{
    const auto alive = m_scope.self(this);
    auto sending = m_model->send(m_composer->toPlainText());
    const bool sent = co_await std::move(sending);
    if (!sent || !alive)
        co_return;
    m_composer->clear();
    scrollToNewest();
}

QCoro::Task<> CompanyMessenger::publish()
{
    if (!can(QStringLiteral("board.publish")))
        co_return;
    const auto alive = m_scope.self(this);
    // The dialog and this coroutine share the string. It can therefore be read after the dialog
    // has closed, whatever has become of the dialog by then.
    auto text = std::make_shared<QString>();
    auto asking = showInWindowDialog(new PublishDialog(text, this));
    const int answer = co_await std::move(asking);
    if (!alive || answer != QDialog::Accepted || text->isEmpty())
        co_return;
    // Each confirmed notice gets a fresh id; the dialog's cancel and an empty text have both
    // returned before one is made.
    auto publishing = perform(QStringLiteral("publish"),
                              {{QStringLiteral("text"), *text}, {QStringLiteral("transaction"), newUuidV4()}});
    co_await std::move(publishing);
}

// The room id is taken by value: the row or header whose menu asked may be replaced by a redraw
// while the question is still open. Nothing is removed unless the answer is yes.
QCoro::Task<> CompanyMessenger::deleteChat(QString roomId)
{
    const auto alive = m_scope.self(this);
    ConfirmQuestion question;
    question.objectName = QStringLiteral("deleteChatDialog");
    question.title = QStringLiteral("Elimina chat");
    question.text = QStringLiteral("La chat verrà rimossa dal tuo account. Gli altri partecipanti conserveranno la "
                                   "propria copia.");
    question.cancelLabel = QStringLiteral("Annulla");
    question.actionLabel = QStringLiteral("Elimina");
    question.plainText = true;
    auto asking = askToConfirm(this, question);
    if (!co_await std::move(asking) || !alive)
        co_return;
    auto deleting = m_model->removeChat(roomId);
    co_await std::move(deleting);
}

QCoro::Task<> CompanyMessenger::clearBoard()
{
    const auto alive = m_scope.self(this);
    ConfirmQuestion question;
    question.objectName = QStringLiteral("clearBoardDialog");
    question.title = QStringLiteral("Svuota bacheca");
    question.text = QStringLiteral("Rimuovere tutti gli avvisi aziendali per tutti gli utenti?");
    question.cancelLabel = QStringLiteral("Annulla");
    question.actionLabel = QStringLiteral("Svuota");
    question.plainText = true;
    auto asking = askToConfirm(this, question);
    if (!co_await std::move(asking) || !alive)
        co_return;
    // Unlike deleting a chat, this names no room: the command goes out without arguments once the
    // question is confirmed.
    auto clearing = perform(QStringLiteral("clearBoard"));
    co_await std::move(clearing);
}

bool CompanyMessenger::mayStartChat() const
{
    // A ticket's thread is its one conversation: its people are not offered for another.
    return can(QStringLiteral("chat.send")) && !snapshot().ticket;
}

QCoro::Task<> CompanyMessenger::newChat()
{
    // Tested again here and not only where the buttons are drawn, so that every caller is bound by
    // it.
    if (!mayStartChat())
        co_return;
    const auto alive = m_scope.self(this);
    // The names are copied before the dialog opens, since the snapshot may be replaced while it
    // waits. The dialog's choice comes back in the shared object and is passed on unchanged as the
    // arguments of "open".
    QList<NewChatDialog::Member> members;
    for (const ChatMember &member : snapshot().members)
        members << NewChatDialog::Member{member.id, member.name};
    auto chosen = std::make_shared<QJsonObject>();
    auto asking = showInWindowDialog(new NewChatDialog(members, chosen, this));
    const int answer = co_await std::move(asking);
    if (!alive || answer != QDialog::Accepted || chosen->isEmpty())
        co_return;
    auto opening = perform(QStringLiteral("open"), *chosen);
    co_await std::move(opening);
}

QCoro::Task<> CompanyMessenger::pickAttachment(bool camera)
{
    // This desktop has no camera picker; the camera button is never offered.
    if (camera)
        co_return;
    auto picking = m_model->pickAttachment();
    co_await std::move(picking);
}

QCoro::Task<> CompanyMessenger::attachFile(std::unique_ptr<ChatFileStream> stream)
{
    auto uploading = m_model->attachFile(std::move(stream));
    co_await std::move(uploading);
}

// The message and the file are copies, so the command stays correct if the bubble it came from is
// redrawn meanwhile. The file is addressed by room, event and its index within that message.
QCoro::Task<> CompanyMessenger::attachment(QString action, ChatMessage message, ChatFile file)
{
    const QJsonObject args{{QStringLiteral("roomId"), message.roomId},
                           {QStringLiteral("eventId"), message.id},
                           {QStringLiteral("index"), file.index}};
    // Only a preview needs the frame's own page on screen, and it is uncovered before the command
    // starts. "play" and "save" leave the native layer in front.
    if (action == QLatin1String("preview"))
        m_bridge->showOverlay(true);
    auto call = perform(action, args);
    co_await std::move(call);
}

// Opening uncovers the frame first and then sends the command. Closing sends the command first,
// then hides the frame without waiting for the answer, so a slow page cannot hold the user in the
// overlay.
QCoro::Task<> CompanyMessenger::overlay(QString action)
{
    if (action == QLatin1String("closePreview")) {
        auto call = perform(action);
        m_bridge->showOverlay(false);
        co_await std::move(call);
        co_return;
    }
    m_bridge->showOverlay(true);
    auto call = perform(action);
    co_await std::move(call);
}

// A failed frame does not recover, so a new one replaces it. The link is reset before that, so
// that the new frame meets a bridge without the old failure, and the redraw comes last to replace
// the error text.
void CompanyMessenger::retry()
{
    m_bridge->resetLink();
    ++m_frameGeneration;
    buildFrame();
    redraw();
}

// ---- the bridge's changes ---------------------------------------------------------------------

void CompanyMessenger::updated()
{
    if (m_scope.ended())
        return;
    // The model is given the text now in the composer and may hand back another to show in its
    // place. No value means the composer is left alone, with its cursor and its undo history. When
    // the text is replaced, the list also goes back to following the newest message.
    if (const std::optional<QString> unsent = m_model->followSelection(m_composer->toPlainText())) {
        m_composer->setPlainText(*unsent);
        m_stickToNewest = true;
    }
    redraw();
}

// A field is written only if its text differs. Setting the same text again would send the cursor
// to the end while the user types in the middle of a word.
void CompanyMessenger::setSearchText(const QString &text)
{
    // One text filters both lists.
    if (m_roomSearch->text() != text)
        m_roomSearch->setText(text);
    if (m_messageSearch->text() != text)
        m_messageSearch->setText(text);
    m_model->setSearchText(text);
}

// The flag is set even without a list on screen, so that the next redraw places the new one at its
// end. The animation belongs to the scroll bar and dies with it if a redraw replaces the list
// within those 180 ms.
void CompanyMessenger::scrollToNewest()
{
    m_stickToNewest = true;
    if (!m_messageScroll)
        return;
    QScrollBar *bar = m_messageScroll->verticalScrollBar();
    auto *animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(180);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(bar->maximum());
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- layers -----------------------------------------------------------------------------------

void CompanyMessenger::buildFrame()
{
    delete m_frame.data();
    if (m_options.frameFactory)
        m_frame = m_options.frameFactory(m_authorize, m_bridge, this);
    else
        m_frame = new CommunicationsFrame(m_authorize, m_bridge, this);
    if (m_frame) {
        m_frame->setObjectName(QStringLiteral("messengerFrame"));
        m_frame->show();
        m_frame->lower();
    }
}

void CompanyMessenger::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Crossing the limit between the narrow and the wide arrangement needs other widgets, so the
    // content is rebuilt. Any other resize only moves the layers, which spares the lists from
    // being built for each pixel.
    if (m_drawnNarrow != static_cast<int>(isNarrow())) {
        redraw();
        return;
    }
    placeLayers();
}

// The bridge's overlay flag decides everything here. With it set, the frame fills the widget, the
// native layer hides and the close button sits 16 pixels from the top right: at a width of 800 and
// a button of 150 its left edge is 634.
void CompanyMessenger::placeLayers()
{
    const bool overlayShown = m_bridge->overlayVisible();
    if (m_frame) {
        // One pixel and not hidden: to Qt the frame remains a shown widget while the native layer
        // covers it.
        m_frame->setGeometry(overlayShown ? rect() : QRect(0, 0, 1, 1));
        // Out of the way of screen readers while it is only the chat's engine.
        m_frame->setAccessibleName(overlayShown ? QStringLiteral("Chat") : QString());
        m_frame->setAccessibleDescription(QString());
        m_frame->setFocusPolicy(overlayShown ? Qt::StrongFocus : Qt::NoFocus);
    }
    m_native->setGeometry(rect());
    m_native->setVisible(!overlayShown);
    m_closeOverlay->setVisible(overlayShown);
    if (overlayShown) {
        m_closeOverlay->adjustSize();
        m_closeOverlay->move(width() - m_closeOverlay->width() - 16, 16);
        m_closeOverlay->raise();
    } else {
        m_native->raise();
    }
}

// Replaces all drawn content. The steps depend on each other: note the focus, take the persistent
// inputs out of the old content, measure the scroll position, drop the old content, build the new
// one, then give focus and position back.
void CompanyMessenger::redraw()
{
    // Noted before the inputs are hidden and moved, since either step takes the focus away from
    // them.
    QWidget *focused = QApplication::focusWidget();
    // The persistent inputs survive the rebuild.
    for (QWidget *input : {static_cast<QWidget *>(m_composer), static_cast<QWidget *>(m_roomSearch),
                           static_cast<QWidget *>(m_messageSearch)}) {
        input->hide();
        // Brought back under this widget before the old content goes; left inside it they would be
        // deleted with their text.
        input->setParent(this);
    }
    int distanceFromNewest = 0;
    if (m_messageScroll) {
        const QScrollBar *bar = m_messageScroll->verticalScrollBar();
        // The board is read from the top and a conversation from the bottom, so each is measured
        // from its own newest end. In a conversation with the bar at 700 of 900 the distance is
        // 200; if the new list reaches 950, it is placed at 750.
        distanceFromNewest = isBoard() ? bar->value() : bar->maximum() - bar->value();
    }
    if (m_content) {
        QWidget *old = m_content;
        old->hide();
        old->setParent(nullptr);
        // Deleted later and not at once, because the redraw may have been started by a button
        // inside this very content whose click is still being handled.
        old->deleteLater();
    }
    m_messageScroll = nullptr;
    m_drawnNarrow = isNarrow();
    m_native->setPalette(palette());
    m_native->setBackgroundRole(QPalette::Window);
    m_content = buildNative();
    m_nativeLayout->addWidget(m_content);
    m_content->show();
    placeLayers();
    // An input that the new content does not use is still hidden under this widget and must not
    // take the focus.
    if (focused && (focused == m_composer || focused == m_roomSearch || focused == m_messageSearch)
        && focused->isVisible())
        focused->setFocus();
    if (m_messageScroll) {
        // Keeps the reader's place: the newest message stays in view unless they scrolled away.
        const QPointer<CardListArea> area = m_messageScroll;
        const bool board = isBoard();
        const bool stick = m_stickToNewest;
        // Waits for the event loop, because the range of the new bar is known only once the list
        // has been laid out. With `area` as the context the call is dropped if another redraw has
        // removed the list by then.
        QTimer::singleShot(0, area, [area, distanceFromNewest, board, stick] {
            QScrollBar *bar = area->verticalScrollBar();
            if (board)
                bar->setValue(stick ? 0 : distanceFromNewest);
            else
                bar->setValue(stick ? bar->maximum() : bar->maximum() - distanceFromNewest);
        });
        // `sliderMoved` is sent when the user drags the bar, not when `setValue` moves it, so the
        // placement above does not clear the flag.
        connect(m_messageScroll->verticalScrollBar(), &QScrollBar::sliderMoved, this, [this](int) {
            m_stickToNewest = false;
        });
    }
}

// Picks one view, and the order of the tests is their priority. A failure hides even a snapshot
// that is already there, and without a snapshot there is only the spinner. After that come the
// ticker, the board, the narrow arrangement with one column at a time, and the wide one with the
// list beside the conversation.
QWidget *CompanyMessenger::buildNative()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (const std::optional<QString> &failure = m_bridge->error()) {
        layout->addStretch();
        layout->addWidget(centred(*failure, QStringLiteral("messengerFailure")));
        auto *retryButton = new QPushButton(QStringLiteral("Riprova"));
        retryButton->setObjectName(QStringLiteral("messengerRetry"));
        connect(retryButton, &QPushButton::clicked, this, &CompanyMessenger::retry);
        layout->addWidget(retryButton, 0, Qt::AlignHCenter);
        layout->addStretch();
        return content;
    }
    if (!m_bridge->snapshot()) {
        auto *spinner = new BusySpinner(32, palette().color(QPalette::Highlight));
        spinner->setObjectName(QStringLiteral("messengerProgress"));
        layout->addStretch();
        layout->addWidget(spinner, 0, Qt::AlignCenter);
        layout->addStretch();
        return content;
    }
    if (m_options.ticker) {
        layout->addWidget(buildTicker());
        return content;
    }
    if (isBoard()) {
        layout->addWidget(buildConversation());
        return content;
    }
    if (isNarrow()) {
        // In the narrow arrangement the selection alone decides which column is seen: no room
        // selected means the list. The back button in the conversation header works by selecting
        // an empty room id.
        layout->addWidget(selected().isEmpty() ? buildConversations() : buildConversation());
        return content;
    }
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QWidget *list = buildConversations();
    list->setFixedWidth(kListWidth);
    row->addWidget(list);
    row->addWidget(messengerDivider(Qt::Vertical));
    if (selected().isEmpty())
        row->addWidget(centred(QStringLiteral("Scegli un collega per iniziare"), QStringLiteral("chooseColleague")), 1);
    else
        row->addWidget(buildConversation(), 1);
    layout->addLayout(row);
    return content;
}

QWidget *CompanyMessenger::buildTicker()
{
    QStringList notices;
    for (const ChatMessage &message : snapshot().messages)
        notices << message.sender + QStringLiteral(": ") + message.text;
    // Each notice becomes "sender: text" and the bullet stands only between two of them; without
    // notices a fixed sentence runs instead.
    const QString line = notices.isEmpty() ? QStringLiteral("Nessuna comunicazione aziendale")
                                           : notices.join(QStringLiteral("     •     "));
    auto *ticker = new NoticeTicker(line);
    ticker->setObjectName(QStringLiteral("boardTicker"));
    return ticker;
}

QWidget *CompanyMessenger::buildConversations()
{
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("conversationList"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);

    auto *header = new QHBoxLayout;
    TextStyle titleStyle;
    titleStyle.pixelSize = 18;
    titleStyle.weight = QFont::DemiBold;
    header->addWidget(Text::plain(QStringLiteral("Messaggi"), titleStyle), 1);
    const bool mayStart = mayStartChat();
    if (mayStart) {
        QToolButton *write = messengerIconButton(QStringLiteral("edit"), QStringLiteral("Scrivi a un collega"),
                                                 QStringLiteral("writeColleague"), column);
        write->setEnabled(!m_model->isBusy());
        connect(write, &QToolButton::clicked, this, [this] { newChat(); });
        header->addWidget(write);
    }
    const QStringList entries = optionEntries();
    if (!entries.isEmpty()) {
        QToolButton *options = messengerIconButton(QStringLiteral("more_vert"), QStringLiteral("Opzioni chat"),
                                                   QStringLiteral("chatOptions"), column);
        options->setPopupMode(QToolButton::InstantPopup);
        auto *menu = new QMenu(options);
        menu->setObjectName(QStringLiteral("chatOptionsMenu"));
        for (const QString &entry : entries) {
            // Three labels cover all entries: "link" and "publish" have their own, and any other
            // entry gets the one for security and recovery.
            const QString label = entry == QLatin1String("link")      ? QStringLiteral("Collega un tuo dispositivo")
                                  : entry == QLatin1String("publish") ? QStringLiteral("Pubblica in bacheca")
                                                                      : QStringLiteral("Sicurezza e recupero");
            QAction *action = menu->addAction(label);
            action->setData(entry);
            connect(action, &QAction::triggered, this, [this, entry] {
                // Publishing has a native dialog. The other entries are pages of the relay, so the
                // entry's own name is sent as the command and the frame is uncovered to show it.
                if (entry == QLatin1String("publish"))
                    publish();
                else
                    overlay(entry);
            });
        }
        options->setMenu(menu);
        header->addWidget(options);
    }
    layout->addLayout(header);

    // The field is lent to this column until the next redraw takes it back, so the typed text
    // lasts although the column does not.
    m_roomSearch->setParent(column);
    m_roomSearch->show();
    layout->addWidget(m_roomSearch);

    auto *list = new QWidget;
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    if (can(QStringLiteral("board.view"))) {
        auto *board = new QPushButton;
        board->setObjectName(QStringLiteral("boardEntry"));
        board->setFlat(true);
        board->setCursor(Qt::PointingHandCursor);
        auto *boardRow = new QHBoxLayout(board);
        boardRow->setContentsMargins(8, 6, 8, 6);
        boardRow->addWidget(iconLabel(QStringLiteral("notifications_active"), palette().color(QPalette::Highlight), 24));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        TextStyle bold;
        bold.weight = QFont::DemiBold;
        texts->addWidget(Text::plain(QStringLiteral("Comunicazioni aziendali"), bold));
        texts->addWidget(Text::plain(QStringLiteral("Avvisi per l’azienda")));
        boardRow->addLayout(texts, 1);
        board->setMinimumHeight(56);
        // The board is not opened here; the command asks for it, and the view changes when the
        // model reports the change and the content is redrawn.
        connect(board, &QPushButton::clicked, this,
                [this] { perform(QStringLiteral("view"), {{QStringLiteral("view"), QStringLiteral("board")}}); });
        listLayout->addWidget(board);
    }
    // An empty search keeps every room. Otherwise name and preview are searched together in lower
    // case: the room "Anna" with the preview "Ciao" is searched as "anna ciao", so "CIAO" finds
    // it, while "annac" does not, because of the space between the two.
    const QString needle = m_model->searchText().toLower();
    int shown = 0;
    for (const ChatRoom &room : snapshot().rooms) {
        const QString haystack = (room.name + QLatin1Char(' ') + room.preview).toLower();
        if (!needle.isEmpty() && !haystack.contains(needle))
            continue;
        listLayout->addWidget(buildRoomRow(room));
        ++shown;
    }
    // Reached both when there are no rooms and when the search excludes them all.
    if (shown == 0) {
        listLayout->addSpacing(24);
        listLayout->addWidget(iconLabel(QStringLiteral("chat"), palette().color(QPalette::PlaceholderText), 56), 0,
                              Qt::AlignHCenter);
        listLayout->addWidget(centred(QStringLiteral("Nessuna conversazione"), QStringLiteral("noConversations")));
        if (mayStart) {
            auto *write = new QPushButton(QStringLiteral("Scrivi a un collega"));
            write->setObjectName(QStringLiteral("writeColleagueEmpty"));
            write->setFlat(true);
            connect(write, &QPushButton::clicked, this, [this] { newChat(); });
            listLayout->addWidget(write, 0, Qt::AlignHCenter);
        }
    }
    listLayout->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    return column;
}

QWidget *CompanyMessenger::buildRoomRow(const ChatRoom &room)
{
    // Copies, because `room` refers into the snapshot, while the click handler made below may run
    // after the snapshot has been replaced.
    const QString id = room.id;
    const QString name = room.name;
    auto *row = new QPushButton;
    row->setObjectName(QStringLiteral("room_") + id);
    row->setFlat(true);
    row->setCheckable(true);
    // The highlighted row is taken from the model's selection at each redraw, not from which row
    // was clicked last.
    row->setChecked(id == selected());
    row->setEnabled(!m_model->isBusy());
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(64);
    row->setAccessibleName(name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 4, 6);
    layout->setSpacing(10);
    layout->addWidget(new ChatAvatar(ChatText::initials(name), 24));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    TextStyle semiBold;
    semiBold.weight = QFont::DemiBold;
    texts->addWidget(Text::plain(name, semiBold, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1));
    texts->addWidget(Text::plain(room.preview, TextStyle{},
                                 Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1));
    layout->addLayout(texts, 1);
    const int unread = room.unread;
    // Zero draws no badge at all.
    if (unread > 0) {
        auto *badge = Text::plain(QString::number(unread));
        badge->setObjectName(QStringLiteral("unreadBadge"));
        badge->setAlignment(Qt::AlignCenter);
        badge->setMinimumWidth(22);
        badge->setStyleSheet(QStringLiteral("background: palette(highlight); color: palette(highlighted-text);"
                                            "border-radius: 10px; padding: 1px 6px;"));
        layout->addWidget(badge);
    }
    // The menu button lies inside the row, which is itself a button, and has its own click:
    // opening the menu does not select the room.
    layout->addWidget(roomMenuButton(id));
    connect(row, &QPushButton::clicked, this,
            [this, id] { perform(QStringLiteral("select"), {{QStringLiteral("roomId"), id}}); });
    return row;
}

// Used by the rows of the list and by the conversation header. The room id is captured in the
// actions, so a menu acts on the room it was made for even if the selection changes while it is
// open.
QPushButton *CompanyMessenger::roomMenuButton(const QString &roomId)
{
    auto *button = new QPushButton;
    button->setObjectName(QStringLiteral("roomMenu"));
    button->setFlat(true);
    button->setToolTip(QStringLiteral("Opzioni conversazione"));
    button->setAccessibleName(QStringLiteral("Opzioni conversazione"));
    button->setIcon(QIcon(iconPixmap(QStringLiteral("more_vert"), palette().color(QPalette::ButtonText), 20)));
    auto *menu = new QMenu(button);
    QAction *print = menu->addAction(QStringLiteral("Stampa chat"));
    print->setData(QStringLiteral("print"));
    connect(print, &QAction::triggered, this,
            [this, roomId] { perform(QStringLiteral("print"), {{QStringLiteral("roomId"), roomId}}); });
    // A self-ticket's thread stays: the customer's request is kept whole.
    if (!snapshot().ticket) {
        QAction *remove = menu->addAction(QStringLiteral("Elimina chat"));
        remove->setData(QStringLiteral("delete"));
        // Goes through `deleteChat()`, which asks first, whereas printing is sent straight away.
        connect(remove, &QAction::triggered, this, [this, roomId] { deleteChat(roomId); });
    }
    button->setMenu(menu);
    return button;
}

// Draws the board and a single conversation with the same code. The board has no avatar, room
// menu, button for older messages or composer; in their place come the notice buttons that the
// user's rights allow.
QWidget *CompanyMessenger::buildConversation()
{
    const bool board = isBoard();
    auto *column = new QWidget;
    column->setObjectName(board ? QStringLiteral("boardView") : QStringLiteral("conversationView"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(8, 8, 8, 8);
    header->setSpacing(8);
    // A widget made for the board alone has no list to return to, so it gets no back button.
    if (board && !m_options.board) {
        QToolButton *back =
            messengerIconButton(QStringLiteral("arrow_back"), QStringLiteral("Torna alle conversazioni"),
                                QStringLiteral("backToChats"), column);
        connect(back, &QToolButton::clicked, this,
                [this] { perform(QStringLiteral("view"), {{QStringLiteral("view"), QStringLiteral("chat")}}); });
        header->addWidget(back);
    }
    if (!board && isNarrow()) {
        QToolButton *back = messengerIconButton(QStringLiteral("arrow_back"), QStringLiteral("Conversazioni"),
                                                QStringLiteral("backToList"), column);
        connect(back, &QToolButton::clicked, this,
                [this] { perform(QStringLiteral("select"), {{QStringLiteral("roomId"), QString()}}); });
        header->addWidget(back);
    }
    const QString title =
        board ? QStringLiteral("Comunicazioni aziendali") : snapshot().title;
    if (!board)
        header->addWidget(new ChatAvatar(ChatText::initials(title), 20));
    TextStyle titleStyle;
    titleStyle.pixelSize = 17;
    titleStyle.weight = QFont::DemiBold;
    auto *titleText = Text::plain(title, titleStyle, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    titleText->setObjectName(QStringLiteral("conversationTitle"));
    header->addWidget(titleText, 1);
    // Two separate rights: publishing follows a capability, while emptying the board follows the
    // snapshot's `admin` flag. Either button can appear without the other.
    if (board && can(QStringLiteral("board.publish"))) {
        QToolButton *add = messengerIconButton(QStringLiteral("add"), QStringLiteral("Pubblica avviso"),
                                               QStringLiteral("publishNotice"), column);
        connect(add, &QToolButton::clicked, this, [this] { publish(); });
        header->addWidget(add);
    }
    if (board && snapshot().admin) {
        QToolButton *sweep = messengerIconButton(QStringLiteral("delete"), QStringLiteral("Svuota bacheca"),
                                                 QStringLiteral("clearBoard"), column);
        connect(sweep, &QToolButton::clicked, this, [this] { clearBoard(); });
        header->addWidget(sweep);
    }
    if (!board)
        header->addWidget(roomMenuButton(selected()));
    layout->addLayout(header);
    layout->addWidget(messengerDivider(Qt::Horizontal));

    if (m_model->isSearching()) {
        m_messageSearch->setParent(column);
        m_messageSearch->show();
        auto *searchRow = new QHBoxLayout;
        searchRow->setContentsMargins(12, 8, 12, 8);
        searchRow->addWidget(m_messageSearch);
        layout->addLayout(searchRow);
    }
    if (m_model->isBusy()) {
        auto *progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("messengerBusy"));
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedHeight(3);
        layout->addWidget(progress);
    }

    // The text filters messages only while message search is on. With "ordine" typed in the room
    // search and message search off, the conversation still shows every message; with it on, only
    // those whose text contains "ordine" in any case.
    const QString needle = m_model->searchText().toLower();
    QList<ChatMessage> messages;
    for (const ChatMessage &message : snapshot().messages) {
        if (m_model->isSearching() && !message.text.toLower().contains(needle))
            continue;
        messages << message;
    }
    // On this path `m_messageScroll` stays null, as `redraw()` left it, and so no scroll position
    // is restored. A search without a match ends here too.
    if (messages.isEmpty()) {
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("messageList"));
        auto *emptyLayout = new QVBoxLayout(empty);
        emptyLayout->addStretch();
        emptyLayout->addWidget(centred(board ? QStringLiteral("Nessun avviso pubblicato")
                                             : QStringLiteral("Scrivi il primo messaggio"),
                                       QStringLiteral("noMessages")));
        emptyLayout->addStretch();
        layout->addWidget(empty, 1);
    } else {
        if (!board) {
            auto *older = new QPushButton(QStringLiteral("Messaggi precedenti"));
            older->setObjectName(QStringLiteral("olderMessages"));
            older->setFlat(true);
            older->setEnabled(!m_model->isBusy());
            connect(older, &QPushButton::clicked, this, [this] { perform(QStringLiteral("older")); });
            layout->addWidget(older, 0, Qt::AlignHCenter);
        }
        // Bubbles only for the messages on screen: a long conversation opens and redraws at once.
        auto *model = new CardListModel;
        CardListView::Names names;
        names.list = QStringLiteral("messageScroll");
        auto *view = new CardListView(model, names, column);
        // The model cannot have this parent from the start, since the view needs the model in
        // order to be constructed.
        model->setParent(view); // goes with the view that reads it
        view->setContentsMargins(12, 8, 12, 8);
        QStringList ids;
        ids.reserve(messages.size());
        // The rows are named by position, so row 0 is the first message left after filtering. They
        // fit only the `messages` list gathered above, and the builder below indexes that same
        // list.
        for (qsizetype i = 0; i < messages.size(); ++i)
            ids.append(QString::number(i));
        // Sized from `ids` before the next line moves that list away.
        QStringList keys(ids.size());
        model->setRows(std::move(ids), keys, keys);
        // Bubbles are made later, as rows come into view, so the builder holds its own copy of the
        // filtered messages. Reading the snapshot then could meet other messages under the same
        // row numbers.
        view->setRowWidget([this, messages, board](int row, QWidget *parent) {
            return buildMessage(messages.at(row), board, parent);
        });
        // A conversation keeps its newest message in view; the board reads from the top.
        view->area()->setFollowsEnd(!board);
        m_messageScroll = view->area();
        layout->addWidget(view, 1);
    }

    // On the board the composer is not placed at all; it stays hidden under this widget and keeps
    // its text.
    if (!board)
        layout->addWidget(buildComposer());
    return column;
}

// Builds one bubble with sender, text, files and a footer. The click handlers hold copies of the
// message and file, because they can run long after this call has returned.
QWidget *CompanyMessenger::buildMessage(const ChatMessage &message, bool board, QWidget *parent)
{
    const bool mine = message.mine;
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    auto *holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("message_") + message.id);
    auto *placement = new QHBoxLayout(holder);
    placement->setContentsMargins(0, 0, 0, 0);

    auto *bubble = new QFrame;
    bubble->setObjectName(QStringLiteral("bubble"));
    bubble->setMaximumWidth(640);
    // Only the user's own messages in a conversation take the primary tint, stronger on a dark
    // theme: 28 percent against 16. Everything else, including the user's own notices on the
    // board, gets the neutral 6 percent.
    const QColor fill = !board && mine ? blend(theme.card, theme.primary, theme.isDark() ? 0.28 : 0.16)
                                       : blend(theme.card, theme.onSurface, 0.06);
    // The object name in the selector matters: a QLabel is a QFrame as well, and a rule for every
    // QFrame would also give the labels inside the bubble a background and round corners.
    bubble->setStyleSheet(QStringLiteral("QFrame#bubble { background: %1; border-radius: 14px; }").arg(fill.name()));
    auto *content = new QVBoxLayout(bubble);
    content->setContentsMargins(12, 8, 12, 6);
    content->setSpacing(4);
    // A conversation leaves the sender off the user's own bubbles, which tint and side already
    // mark. On the board all notices look alike, so each one names its sender.
    if (!mine || board) {
        TextStyle senderStyle;
        senderStyle.weight = QFont::Bold;
        senderStyle.color = theme.isDark() ? blend(theme.primary, theme.onSurface, 0.35) : theme.primary.darker(120);
        auto *sender = Text::plain(message.sender, senderStyle);
        sender->setObjectName(QStringLiteral("messageSender"));
        content->addWidget(sender);
    }
    auto *text = Text::plain(message.text);
    text->setObjectName(QStringLiteral("messageText"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    content->addWidget(text);

    for (const ChatFile &file : message.files) {
        // The MIME type decides how a file opens: "audio/ogg" is played without leaving the native
        // view, "image/png" is previewed in the frame. The icon button and the file name run the
        // same action.
        const bool audio = file.mime.startsWith(QLatin1String("audio/"));
        const QString action = audio ? QStringLiteral("play") : QStringLiteral("preview");
        auto *fileRow = new QHBoxLayout;
        fileRow->setSpacing(4);
        QToolButton *open = messengerIconButton(audio ? QStringLiteral("arrow_forward") : QStringLiteral("document"),
                                                audio ? QStringLiteral("Ascolta vocale") : QStringLiteral("Anteprima"),
                                                QStringLiteral("openAttachment"), bubble);
        connect(open, &QToolButton::clicked, this,
                [this, action, message, file] { attachment(action, message, file); });
        fileRow->addWidget(open);
        auto *name = new QPushButton(file.name);
        name->setObjectName(QStringLiteral("attachmentName"));
        name->setFlat(true);
        name->setMaximumWidth(360);
        connect(name, &QPushButton::clicked, this, [this, action, message, file] { attachment(action, message, file); });
        fileRow->addWidget(name, 1);
        if (audio) {
            QToolButton *pause = messengerIconButton(QStringLiteral("power"), QStringLiteral("Pausa"),
                                                     QStringLiteral("pauseAttachment"), bubble);
            // Names neither message nor file, so the command is the same whichever bubble it is
            // pressed in.
            connect(pause, &QToolButton::clicked, this, [this] { perform(QStringLiteral("pause")); });
            fileRow->addWidget(pause);
        }
        QToolButton *save = messengerIconButton(QStringLiteral("save"), QStringLiteral("Salva allegato"),
                                                QStringLiteral("saveAttachment"), bubble);
        connect(save, &QToolButton::clicked, this,
                [this, message, file] { attachment(QStringLiteral("save"), message, file); });
        fileRow->addWidget(save);
        content->addLayout(fileRow);
    }

    auto *footer = new QHBoxLayout;
    footer->setSpacing(6);
    TextStyle small;
    small.pixelSize = 11;
    auto *time = Text::plain(ChatText::clock(message.time), small);
    time->setObjectName(QStringLiteral("messageTime"));
    footer->addWidget(time);
    // Only the user's own messages carry a state: a clock while pending, a check mark afterwards.
    // The change from one to the other comes with a redraw.
    if (mine) {
        const bool pending = message.pending;
        QLabel *state = iconLabel(pending ? QStringLiteral("list_clock") : QStringLiteral("check"),
                                  palette().color(QPalette::PlaceholderText), 14);
        state->setObjectName(pending ? QStringLiteral("messagePending") : QStringLiteral("messageSent"));
        footer->addWidget(state);
    }
    footer->addStretch();
    if (board) {
        auto *ack = new QPushButton(QStringLiteral("Conferma lettura"));
        ack->setObjectName(QStringLiteral("acknowledge"));
        ack->setFlat(true);
        connect(ack, &QPushButton::clicked, this, [this, message] {
            perform(QStringLiteral("ack"), {{QStringLiteral("roomId"), message.roomId},
                                            {QStringLiteral("eventId"), message.id}});
        });
        footer->addWidget(ack);
    }
    content->addLayout(footer);

    // The bubble's side comes from the stretches around it. One before it pushes the user's own
    // messages to the right, one after it keeps the others on the left. On the board the bubble's
    // factor of 100 lets it grow to its maximum of 640 pixels first, and the two equal stretches
    // then centre it.
    if (board) {
        placement->addStretch();
        placement->addWidget(bubble, 100);
        placement->addStretch();
    } else if (mine) {
        placement->addStretch();
        placement->addWidget(bubble);
    } else {
        placement->addWidget(bubble);
        placement->addStretch();
    }
    return holder;
}

// Puts the pending files, the persistent composer and its buttons into a new box. Whether
// something is being recorded comes from the snapshot, so the buttons change when the snapshot
// does and not at the click.
QWidget *CompanyMessenger::buildComposer()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("composerBox"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 8, 12, 12);
    layout->setSpacing(6);

    const QList<ChatFile> &files = snapshot().files;
    if (!files.isEmpty()) {
        auto *chips = new QHBoxLayout;
        chips->setSpacing(6);
        for (int index = 0; index < files.size(); ++index) {
            auto *chip = new QPushButton(files.at(index).name);
            chip->setObjectName(QStringLiteral("pendingFile"));
            chip->setToolTip(QStringLiteral("Rimuovi"));
            chip->setIcon(QIcon(iconPixmap(QStringLiteral("close"), palette().color(QPalette::ButtonText), 14)));
            chip->setLayoutDirection(Qt::RightToLeft);
            // The index is the file's position in the snapshot that was drawn. It holds because a
            // changed list of files brings a redraw with new chips and new numbers.
            connect(chip, &QPushButton::clicked, this,
                    [this, index] { perform(QStringLiteral("removeFile"), {{QStringLiteral("index"), index}}); });
            chips->addWidget(chip);
        }
        chips->addStretch();
        layout->addLayout(chips);
    }

    const bool recording = snapshot().recording;
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    QToolButton *attach =
        messengerIconButton(QStringLiteral("add"), QStringLiteral("Allega"), QStringLiteral("attach"), box);
    attach->setEnabled(!m_model->isBusy());
    connect(attach, &QToolButton::clicked, this, [this] { pickAttachment(); });
    // Like the other buttons of the row this one is aligned to the bottom, so it stays beside the
    // last line while the composer grows from one to six lines.
    row->addWidget(attach, 0, Qt::AlignBottom);
    m_composer->setParent(box);
    m_composer->show();
    row->addWidget(m_composer, 1, Qt::AlignBottom);
    QToolButton *voice = messengerIconButton(
        recording ? QStringLiteral("close") : QStringLiteral("phone_in_talk"),
        recording ? QStringLiteral("Termina vocale") : QStringLiteral("Registra vocale"), QStringLiteral("voice"), box);
    // The helper has already drawn the icon in the palette's colour; during a recording it is
    // replaced by one in a colour of its own, to stand out.
    if (recording)
        voice->setIcon(QIcon(iconPixmap(QStringLiteral("close"), QColor(0xd3, 0x2f, 0x2f), 22)));
    voice->setEnabled(!m_model->isBusy());
    // The handler uses the state the button was drawn with, so the command sent matches the icon
    // and tooltip the user saw when pressing it.
    connect(voice, &QToolButton::clicked, this, [this, recording] {
        perform(recording ? QStringLiteral("stopRecord") : QStringLiteral("record"));
    });
    row->addWidget(voice, 0, Qt::AlignBottom);
    auto *sendButton = new QPushButton;
    sendButton->setObjectName(QStringLiteral("send"));
    sendButton->setToolTip(QStringLiteral("Invia"));
    sendButton->setAccessibleName(QStringLiteral("Invia"));
    sendButton->setProperty("morvaneRole", QStringLiteral("filled"));
    // A filled button: its icon is drawn in the colour on the primary fill.
    sendButton->setIcon(QIcon(
        iconPixmap(QStringLiteral("send"), MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).onPrimary, 20)));
    // Sending is held back during a recording, so the voice message can be ended and attached
    // first. An empty composer does not disable the button: `send()` passes the text to the model
    // as it is and clears it only on success.
    sendButton->setEnabled(!m_model->isBusy() && !recording && can(QStringLiteral("chat.send")));
    connect(sendButton, &QPushButton::clicked, this, [this] { send(); });
    row->addWidget(sendButton, 0, Qt::AlignBottom);
    layout->addLayout(row);
    if (recording) {
        auto *notice = Text::plain(QStringLiteral("Registrazione in corso · premi Stop per allegare il vocale"));
        notice->setObjectName(QStringLiteral("recordingNotice"));
        layout->addWidget(notice);
    }
    return box;
}
