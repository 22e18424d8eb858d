/*
 * Shows the material requests linked to one intervention and lets the user link another or copy
 * one's summary out through a callback. The widget reads its list on first show. Linking fetches
 * the candidates, awaits a chooser, sends the link and then reloads. Both coroutines write their
 * outcome into the request list, the message and the linking flag, and redraw() rebuilds the
 * visible state from these three. The widget can be destroyed during any await, so members are
 * touched again only after checking that it is still there.
 */
#include "pages/interventions/intervention_material_requests.h"

#include "backend_client/backend_client.h"
#include "models/materials/material_request_text.h"
#include "screen/dialog_wait.h"
#include "screen/discard_later.h"
#include "screen/reload_while_alive.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Covers a failure anywhere in link(), so it also appears when reading the linkable requests
// fails, before anything was chosen.
const QString kLinkFailed = QStringLiteral("Collegamento non riuscito. Verifica permessi e cliente della richiesta.");

QString requesterLine(const MaterialRequest &request)
{
    return QStringLiteral("Richiesto da ") + request.requesterName;
}

// A request's summary and requester, with `trailing` at the end.
QWidget *entry(const MaterialRequest &request, QWidget *trailing, const QColor &hint)
{
    // Created without a parent: the layout the caller adds the row to takes ownership, just as
    // this row's layout adopts `trailing`.
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("materialRequestEntry"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    Text *summary = Text::plain(InterventionMaterialRequests::summary(request), textStyleOf(14, QFont::Medium));
    summary->setObjectName(QStringLiteral("materialRequestSummary"));
    summary->setWordWrap(true);
    texts->addWidget(summary);
    Text *requester = Text::plain(requesterLine(request), textStyleOf(13, QFont::Normal, hint));
    requester->setObjectName(QStringLiteral("materialRequestRequester"));
    texts->addWidget(requester);
    // Stretch 1 gives the texts all the spare width, which keeps `trailing` at the right edge.
    layout->addLayout(texts, 1);
    layout->addWidget(trailing, 0, Qt::AlignVCenter);
    return row;
}

// Runs `onClick` when the watched widget is pressed and released with the left button.
class ClickFilter final : public QObject
{
public:
    ClickFilter(std::function<void()> onClick, QObject *parent) : QObject(parent), m_onClick(std::move(onClick)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_onClick();
            // Returning true ends the event here. The watched widget may be on its way out once
            // m_onClick has closed the dialog, so nothing is passed on to it.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

// A null `client` selects the process-wide one. The chooser starts as the static choose() dialog
// and stays so until setChooser() replaces it.
InterventionMaterialRequests::InterventionMaterialRequests(QString companyId, QString interventionId,
                                                           QString customerId, CopyHandler onCopyToMaterialsUsed,
                                                           QWidget *parent, BackendClient *client)
    : QFrame(parent)
    , m_companyId(std::move(companyId))
    , m_interventionId(std::move(interventionId))
    , m_customerId(std::move(customerId))
    , m_onCopy(std::move(onCopyToMaterialsUsed))
    , m_service(std::make_shared<MaterialRequestService>(client ? *client : BackendClient::instance()))
    , m_choose(&InterventionMaterialRequests::choose)
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("interventionMaterialRequests"));
    setFrameShape(QFrame::StyledPanel);
    setProperty("morvaneRole", QStringLiteral("card"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    Text *heading = Text::plain(QStringLiteral("Richieste materiale collegate"), textStyleOf(15, QFont::Bold));
    heading->setObjectName(QStringLiteral("materialRequestsHeading"));
    column->addWidget(heading);
    auto *entries = new QWidget(this);
    m_entries = new QVBoxLayout(entries);
    m_entries->setContentsMargins(0, 0, 0, 0);
    m_entries->setSpacing(0);
    column->addWidget(entries);
    m_messageText = Text::plain(QString(), textStyleOf(13, QFont::Normal, errorTextColor(MorvaneTheme::modeAt(this))));
    m_messageText->setObjectName(QStringLiteral("materialRequestsMessage"));
    m_messageText->setWordWrap(true);
    m_messageText->hide();
    column->addWidget(m_messageText);
    m_linkButton = new QPushButton(this);
    m_linkButton->setObjectName(QStringLiteral("linkMaterialRequest"));
    m_linkButton->setFlat(true);
    m_linkButton->setCursor(Qt::PointingHandCursor);
    m_linkButton->setIcon(QIcon(iconPixmap(QStringLiteral("link"), palette().color(QPalette::ButtonText), 18)));
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. No caller can catch its exceptions, so link() handles them itself.
    connect(m_linkButton, &QPushButton::clicked, this, [this] { link(); });
    column->addWidget(m_linkButton, 0, Qt::AlignLeft);
    // Must come last, as redraw() uses the entries layout, the message text and the button. It
    // also gives the button its label, which is not set above.
    redraw();
}

InterventionMaterialRequests::~InterventionMaterialRequests() = default;

// Only the first show reads from the backend; hiding and showing the widget again keeps the rows
// it has. The flag is set before load() so that a further show during the read starts no second
// one.
void InterventionMaterialRequests::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    if (m_loadedOnce)
        return;
    m_loadedOnce = true;
    load(); // catches its own failures
}

QString InterventionMaterialRequests::summary(const MaterialRequest &request)
{
    return MaterialRequestText::summary(request);
}

// Replaces the rows and clears the message on success, including one left by a failed link. On
// failure the earlier rows stay: with three requests shown, a failed reload leaves the three with
// the message below them.
QCoro::Task<> InterventionMaterialRequests::load()
{
    const auto self = m_scope.self(this);
    // This share lives in the coroutine's frame, so the service outlasts the await even if the
    // widget and its own share are gone.
    const std::shared_ptr<MaterialRequestService> service = m_service;
    try {
        auto reading = service->getLinkedRequests(m_companyId, m_interventionId);
        QList<MaterialRequest> rows = co_await std::move(reading);
        if (!self)
            co_return;
        m_requests = std::move(rows);
        m_message.reset();
    } catch (const std::exception &) {
        // The exception may arrive after the widget is gone, so the failure path needs the same
        // check as the success path.
        if (!self)
            co_return;
        m_message = QStringLiteral("Richieste materiale non disponibili.");
    }
    redraw();
}

// Runs one link at a time: m_linking is set before the first await, so a second call returns at
// once while the first is reading, choosing or linking. Cancelling the chooser sends nothing and
// leaves rows and message as they were.
QCoro::Task<> InterventionMaterialRequests::link()
{
    if (m_linking)
        co_return;
    const auto self = m_scope.self(this);
    m_linking = true;
    redraw();
    const std::shared_ptr<MaterialRequestService> service = m_service;
    try {
        auto reading = service->getLinkableRequests(m_companyId, m_customerId);
        QList<MaterialRequest> offered = co_await std::move(reading);
        if (!self)
            co_return;
        // A copy, because the callable must stay alive while its coroutine is suspended, even if
        // setChooser() swaps the member or the widget is destroyed.
        Chooser chooser = m_choose;
        auto choosing = chooser(std::move(offered), this);
        const std::optional<MaterialRequest> chosen = co_await std::move(choosing);
        if (!self)
            co_return;
        if (chosen) {
            auto linking = service->linkRequest(chosen->id,
                                                m_interventionId);
            co_await std::move(linking);
            // The list is read again from the backend rather than extended by the chosen request.
            // m_linking is still true here, so the button stays disabled until the reload has
            // ended.
            auto reloading = reloadWhileAlive(self);
            const bool alive = co_await std::move(reloading);
            if (!alive)
                co_return;
        }
    } catch (const std::exception &) {
        if (!self)
            co_return;
        m_message = kLinkFailed;
    }
    // Success, cancel and failure all end here, which enables the button again. The early returns
    // skip it only because no widget is left to update.
    m_linking = false;
    redraw();
}

// Completes with the picked request, or with none when the dialog ends in any other way, such as
// "Annulla" or Escape. `requests` is taken by value so that it lives in the coroutine's frame.
QCoro::Task<std::optional<MaterialRequest>> InterventionMaterialRequests::choose(QList<MaterialRequest> requests,
                                                                             QWidget *parent)
{
    auto *dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(QStringLiteral("linkMaterialRequestDialog"));
    dialog->setWindowTitle(QStringLiteral("Collega richiesta materiale"));
    dialog->setModal(true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *outer = new QVBoxLayout(dialog);
    outer->addWidget(Text::plain(QStringLiteral("Collega richiesta materiale"), textStyleOf(18, QFont::Bold)));
    // Shared between the click handlers and this coroutine: the dialog deletes itself on closing,
    // so the result must not be stored in it.
    auto chosen = std::make_shared<std::optional<MaterialRequest>>();
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(dialog));
    if (requests.isEmpty()) {
        Text *none = Text::plain(QStringLiteral("Nessuna richiesta disponibile per questo cliente."),
                                 textStyleOf(14), Qt::AlignCenter);
        none->setObjectName(QStringLiteral("noLinkableRequests"));
        // Same size as the scroll area below, so the dialog measures the same with or without
        // requests.
        none->setFixedSize(560, 360);
        outer->addWidget(none);
    } else {
        auto *scroll = new QScrollArea(dialog);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setFixedSize(560, 360);
        auto *list = new QWidget;
        list->setObjectName(QStringLiteral("linkableRequests"));
        // The id selector limits the rule to the list itself; a bare background rule would also
        // reach the rows and buttons inside it.
        list->setStyleSheet(QStringLiteral("QWidget#linkableRequests { background: transparent; }"));
        auto *column = new QVBoxLayout(list);
        for (const MaterialRequest &request : std::as_const(requests)) {
            auto *pick = new QToolButton;
            pick->setObjectName(QStringLiteral("chooseMaterialRequest"));
            pick->setIcon(QIcon(iconPixmap(QStringLiteral("link"), theme.primary, 20)));
            pick->setToolTip(QStringLiteral("Collega"));
            pick->setAccessibleName(QStringLiteral("Collega"));
            pick->setProperty("requestId", request.id);
            // Captures the request by copy, so each handler keeps its own. The result is stored
            // before accept(), which ends the wait.
            const auto choose = [dialog, chosen, request] {
                *chosen = request;
                dialog->accept();
            };
            QObject::connect(pick, &QToolButton::clicked, dialog, choose);
            // The whole entry chooses, not only its icon.
            QWidget *row = entry(request, pick, theme.hintText);
            row->setCursor(Qt::PointingHandCursor);
            // The filter is a child of the row because installEventFilter() takes no ownership. A
            // left click on the icon is consumed by the button, so it does not also reach the row.
            row->installEventFilter(new ClickFilter(choose, row));
            column->addWidget(row);
        }
        // The resizable scroll area stretches the list to its full height; this takes up the rest
        // and keeps a few rows together at the top.
        column->addStretch();
        scroll->setWidget(list);
        outer->addWidget(scroll);
    }
    auto *cancel = new QPushButton(QStringLiteral("Annulla"), dialog);
    cancel->setObjectName(QStringLiteral("cancelLinkMaterialRequest"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    outer->addWidget(cancel, 0, Qt::AlignRight);
    DialogWait wait(dialog);
    // open() returns immediately, unlike exec(), so the event loop keeps running while the
    // coroutine is suspended in the wait set up before it.
    dialog->open();
    co_await wait;
    co_return *chosen;
}

// Rebuilds every row from m_requests instead of updating single ones, so it can be called after
// any state change and as often as needed.
void InterventionMaterialRequests::redraw()
{
    discardLayoutItems(m_entries);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    for (const MaterialRequest &request : std::as_const(m_requests)) {
        auto *copy = new QToolButton;
        copy->setObjectName(QStringLiteral("copyMaterialRequest"));
        copy->setToolTip(QStringLiteral("Riporta nei materiali utilizzati"));
        copy->setAccessibleName(copy->toolTip());
        copy->setIcon(QIcon(iconPixmap(QStringLiteral("content_copy"), palette().color(QPalette::ButtonText), 20)));
        // Captured by value below, so a button keeps its text when load() replaces m_requests. It
        // is the same summary the row displays.
        const QString text = summary(request);
        connect(copy, &QToolButton::clicked, this, [this, text] {
            if (m_onCopy)
                m_onCopy(text);
        });
        m_entries->addWidget(entry(request, copy, theme.hintText));
    }
    m_messageText->setVisible(m_message.has_value());
    m_messageText->setPlainText(m_message.value_or(QString()));
    m_linkButton->setText(m_linking ? QStringLiteral("Collegamento…") : QStringLiteral("Collega richiesta materiale"));
    m_linkButton->setEnabled(!m_linking);
}
