#include "pages/materials/material_requests_page.h"

#include "backend_client/backend_client.h"
#include "models/materials/material_request_text.h"
#include "pages/materials/material_request_dialog.h"
#include "pages/notifications/notification_settings_page.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace {

const QString kLoadFailed = QStringLiteral("Impossibile caricare le richieste. Riprova.");
const QString kEmpty =
    QStringLiteral("Nessuna richiesta materiale. Usa “Nuova richiesta” per inviarne una alla segreteria.");
constexpr std::chrono::seconds kSnackBarTime{4};

QString createdText(const QJsonObject &row)
{
    const QString stored = MaterialRequestText::text(row, QStringLiteral("created_at"));
    const QDateTime created = QDateTime::fromString(stored, Qt::ISODateWithMs);
    if (!created.isValid())
        return stored.left(16);
    return created.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QPushButton *cardButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

MaterialRequestsPage::MaterialRequestsPage(Company company, QWidget *parent, BackendClient *client)
    : QWidget(parent)
    , m_company(std::move(company))
    , m_client(client ? client : &BackendClient::instance())
    , m_service(std::make_shared<MaterialRequestService>(*m_client))
{
    setObjectName(QStringLiteral("MaterialRequestsPage"));
    SectionPage::markFrame(this);
    if (const std::optional<User> user = m_client->currentUser())
        m_userId = user->id;
    m_openDialog = [](Company company, std::optional<QJsonObject> row, QWidget *parent) {
        return MaterialRequestDialog::open(std::move(company), std::move(row), parent);
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_gate = new MemberFeatureGate(QStringLiteral("materials.view"),
                                   [this](QWidget *parent) { return buildAuthorized(parent); });
    layout->addWidget(m_gate);
    load(); // at once, whatever the gate decides; catches its own failures
}

MaterialRequestsPage::~MaterialRequestsPage() = default;

QWidget *MaterialRequestsPage::buildAuthorized(QWidget *parent)
{
    auto *body = new QWidget(parent);
    body->setObjectName(QStringLiteral("materialRequestsBody"));
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *topBar = new QWidget(body);
    topBar->setObjectName(QStringLiteral("topBar"));
    topBar->setProperty("morvaneRole", QStringLiteral("topBar"));
    auto *topLayout = new QHBoxLayout(topBar);
    topLayout->setContentsMargins(16, 8, 8, 8);
    topLayout->addWidget(Text::plain(QStringLiteral("Richiesta materiale"), textStyleOf(20, QFont::Bold)));
    topLayout->addStretch();
    QList<SectionAction> actions{SectionAction::iconButton(SectionIcon::Refresh, QStringLiteral("Aggiorna"), [this] {
        load();
    })};
    if (m_company.isAdministrator()) {
        actions.append(SectionAction::iconButton(SectionIcon::Settings, QStringLiteral("Impostazioni email"),
                                                 [this] { openEmailSettings(); }));
    }
    actions.append(SectionAction::homeButton());
    m_toolbar = new UnifiedSectionActions(actions);
    topLayout->addWidget(m_toolbar);
    addSectionBackButton(topBar);
    SectionPage::markTopBar(topBar);
    outer->addWidget(topBar);

    auto *stackHolder = new QWidget(body);
    m_stack = new QStackedLayout(stackHolder);
    m_progressView = new QWidget(stackHolder);
    auto *progressLayout = new QVBoxLayout(m_progressView);
    auto *spinner = new BusySpinner(32, MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).primary, m_progressView);
    spinner->setObjectName(QStringLiteral("materialRequestsProgress"));
    progressLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(m_progressView);

    m_messageView = Text::plain(QString(), stackHolder);
    m_messageView->setObjectName(QStringLiteral("materialRequestsMessage"));
    m_messageView->setAlignment(Qt::AlignCenter);
    m_messageView->setWordWrap(true);
    m_messageView->setContentsMargins(24, 24, 24, 24);
    m_stack->addWidget(m_messageView);

    auto *scroll = new QScrollArea(stackHolder);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("materialRequestsList"));
    list->setStyleSheet(QStringLiteral("QWidget#materialRequestsList { background: transparent; }"));
    m_listLayout = new QVBoxLayout(list);
    m_listLayout->setContentsMargins(16, 8, 16, 88); // room under the last card for the floating button
    m_listLayout->setSpacing(10);
    scroll->setWidget(list);
    m_listView = scroll;
    m_stack->addWidget(scroll);
    outer->addWidget(stackHolder, 1);

    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    m_newButton = new QPushButton(QIcon(iconPixmap(QStringLiteral("add"), theme.onPrimary, 20)),
                                  QStringLiteral("Nuova richiesta"), body);
    m_newButton->setObjectName(QStringLiteral("newMaterialRequest"));
    m_newButton->setIconSize(QSize(20, 20));
    m_newButton->setMinimumHeight(52);
    m_newButton->setCursor(Qt::PointingHandCursor);
    m_newButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                              " border-radius: 16px; padding: 0 20px; font-weight: 600; }")
                                   .arg(theme.primary.name(), theme.onPrimary.name()));
    connect(m_newButton, &QPushButton::clicked, this, [this] { newRequest(std::nullopt); });
    body->installEventFilter(this);
    m_body = body;
    redraw();
    return body;
}

bool MaterialRequestsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && watched->objectName() == QLatin1String("materialRequestCard")) {
        const auto *release = static_cast<QMouseEvent *>(event);
        auto *frame = static_cast<QWidget *>(watched);
        const QWidget *lastLine = frame->findChild<QWidget *>(QStringLiteral("materialRequestLine3"));
        if (release->button() == Qt::LeftButton && lastLine && release->position().y() <= lastLine->geometry().bottom()) {
            setExpanded(frame->property("requestId").toString(), !frame->property("expanded").toBool());
            return true;
        }
    }
    if (watched == m_body && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeNewButton();
    return QWidget::eventFilter(watched, event);
}

void MaterialRequestsPage::placeNewButton()
{
    if (!m_body || !m_newButton)
        return;
    m_newButton->adjustSize();
    m_newButton->move(m_body->width() - m_newButton->width() - 24, m_body->height() - m_newButton->height() - 24);
    m_newButton->raise();
}

void MaterialRequestsPage::showSnackBar(const QString &text)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(text, kSnackBarTime);
}

QCoro::Task<> MaterialRequestsPage::load()
{
    const QPointer<MaterialRequestsPage> self(this);
    const quint64 generation = ++m_loadGeneration; // only the latest started read lands
    const std::shared_ptr<MaterialRequestService> service = m_service;
    try {
        auto reading = service->getRequests(m_company.id());
        QList<QJsonObject> rows = co_await std::move(reading);
        if (!self || generation != m_loadGeneration)
            co_return;
        m_rows = std::move(rows);
        m_error.reset();
    } catch (const std::exception &) {
        if (!self || generation != m_loadGeneration)
            co_return;
        m_error = kLoadFailed;
    }
    m_loading = false;
    redraw();
}

QCoro::Task<> MaterialRequestsPage::action(QString id, QString action)
{
    if (m_busy.contains(id))
        co_return;
    const QPointer<MaterialRequestsPage> self(this);
    m_busy.insert(id);
    redraw();
    const std::shared_ptr<MaterialRequestService> service = m_service;
    auto sending = service->send(MaterialRequestService::actionBody(m_company.id(), id, action));
    const MaterialRequestAnswer answer = co_await std::move(sending);
    if (!self)
        co_return;
    switch (answer.kind) {
    case MaterialRequestAnswer::Kind::Success: {
        auto reloading = load();
        co_await std::move(reloading);
        if (!self)
            co_return;
        break;
    }
    case MaterialRequestAnswer::Kind::Refused:
        showSnackBar(answer.error.value_or(QStringLiteral("Operazione non completata.")));
        break;
    case MaterialRequestAnswer::Kind::Unreadable:
        showSnackBar(QStringLiteral("Operazione non completata. Riprova."));
        break;
    }
    m_busy.remove(id);
    redraw();
}

QCoro::Task<> MaterialRequestsPage::newRequest(std::optional<QJsonObject> row)
{
    const QPointer<MaterialRequestsPage> self(this);
    DialogOpener opener = m_openDialog;
    auto dialog = opener(m_company, std::move(row), this);
    co_await std::move(dialog);
    if (!self)
        co_return;
    auto reloading = load();
    co_await std::move(reloading);
}

QCoro::Task<> MaterialRequestsPage::openEmailSettings()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !m_company.isAdministrator())
        co_return;
    auto pushing = navigator->push(new NotificationSettingsPage(m_company));
    co_await std::move(pushing);
}

QStringList MaterialRequestsPage::subtitleLines(const QJsonObject &row)
{
    QString requester = QStringLiteral("Richiesto da ") + MaterialRequestText::text(row, QStringLiteral("requester_name"));
    const QString customer = MaterialRequestText::text(row, QStringLiteral("customer_name_snapshot"));
    if (!customer.isEmpty())
        requester += QStringLiteral(" · Cliente: ") + customer;
    return {MaterialRequestText::descriptions(row), requester,
            createdText(row) + QStringLiteral(" · ") + MaterialRequestText::statusLabel(row) + QStringLiteral(" · ")
                + MaterialRequestText::emailStatusLabel(row)};
}

bool MaterialRequestsPage::canEdit(const QJsonObject &row) const
{
    return MaterialRequestText::isOpen(row)
        && (m_company.isAdministrator()
            || (!m_userId.isEmpty() && MaterialRequestText::text(row, QStringLiteral("requested_by")) == m_userId));
}

bool MaterialRequestsPage::canRetry(const QJsonObject &row) const
{
    return !MaterialRequestText::isEmailSent(row);
}

bool MaterialRequestsPage::canComplete(const QJsonObject &row) const
{
    return m_company.isAdministrator() && MaterialRequestText::isOpen(row);
}

QWidget *MaterialRequestsPage::card(const QString &id) const
{
    if (!m_listView)
        return nullptr;
    for (QFrame *frame : m_listView->findChildren<QFrame *>(QStringLiteral("materialRequestCard"))) {
        if (!frame->property("stale").toBool() && frame->property("requestId").toString() == id)
            return frame;
    }
    return nullptr;
}

void MaterialRequestsPage::setExpanded(const QString &id, bool expanded)
{
    if (expanded)
        m_expanded.insert(id);
    else
        m_expanded.remove(id);
    redraw();
}

QWidget *MaterialRequestsPage::buildCard(const QJsonObject &row)
{
    const QString id = MaterialRequestText::text(row, QStringLiteral("id"));
    const bool expanded = m_expanded.contains(id);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("materialRequestCard"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setProperty("morvaneRole", QStringLiteral("card"));
    frame->setProperty("requestId", id);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 10, 8, 10);

    auto *header = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    Text *title = Text::plain(MaterialRequestText::title(row), textStyleOf(15, QFont::DemiBold));
    title->setObjectName(QStringLiteral("materialRequestTitle"));
    title->setWordWrap(true);
    texts->addWidget(title);
    const QStringList lines = subtitleLines(row);
    for (int i = 0; i < lines.size(); ++i) {
        Text *line = Text::plain(lines.at(i), textStyleOf(13, QFont::Normal, theme.hintText));
        line->setObjectName(QStringLiteral("materialRequestLine%1").arg(i + 1));
        line->setWordWrap(true);
        texts->addWidget(line);
    }
    header->addLayout(texts, 1);
    auto *expand = new QToolButton(frame);
    expand->setObjectName(QStringLiteral("materialRequestExpand"));
    expand->setArrowType(expanded ? Qt::UpArrow : Qt::DownArrow);
    expand->setToolTip(expanded ? QStringLiteral("Comprimi") : QStringLiteral("Espandi"));
    expand->setAccessibleName(expand->toolTip());
    connect(expand, &QToolButton::clicked, this, [this, id, expanded] { setExpanded(id, !expanded); });
    header->addWidget(expand, 0, Qt::AlignTop);
    column->addLayout(header);
    // A press on the card's heading opens or closes it too; its buttons keep their own presses.
    frame->setCursor(Qt::PointingHandCursor);
    frame->setProperty("expanded", expanded);
    frame->installEventFilter(this);
    if (!expanded)
        return frame;

    for (const QJsonObject &item : MaterialRequestText::items(row)) {
        auto *itemRow = new QHBoxLayout;
        auto *itemTexts = new QVBoxLayout;
        itemTexts->setSpacing(0);
        Text *name = Text::plain(MaterialRequestText::itemName(item), textStyleOf(14, QFont::Medium));
        name->setObjectName(QStringLiteral("materialItemName"));
        itemTexts->addWidget(name);
        if (MaterialRequestText::hasMaterial(item)) {
            Text *description = Text::plain(item.value(QLatin1String("description")).toString(),
                                            textStyleOf(13, QFont::Normal, theme.hintText));
            description->setObjectName(QStringLiteral("materialItemDescription"));
            description->setWordWrap(true);
            itemTexts->addWidget(description);
        }
        itemRow->addLayout(itemTexts, 1);
        Text *quantity = Text::plain(QStringLiteral("× ")
                                         + MaterialRequestText::quantity(item.value(QLatin1String("quantity"))),
                                     textStyleOf(14, QFont::DemiBold));
        quantity->setObjectName(QStringLiteral("materialItemQuantity"));
        itemRow->addWidget(quantity, 0, Qt::AlignTop);
        column->addLayout(itemRow);
    }
    const QString notes = MaterialRequestText::text(row, QStringLiteral("notes"));
    if (!notes.isEmpty()) {
        Text *notesLine = Text::plain(notes);
        notesLine->setObjectName(QStringLiteral("materialRequestNotes"));
        notesLine->setWordWrap(true);
        column->addWidget(notesLine);
    }
    auto *buttons = new QHBoxLayout;
    const bool busy = m_busy.contains(id);
    if (canEdit(row)) {
        QPushButton *edit = cardButton(QStringLiteral("Modifica"), QStringLiteral("materialRequestEdit"), frame);
        edit->setIcon(sectionIcon(SectionIcon::Edit, palette().color(QPalette::ButtonText)));
        edit->setEnabled(!busy);
        connect(edit, &QPushButton::clicked, this, [this, row] { newRequest(row); });
        buttons->addWidget(edit);
    }
    if (canRetry(row)) {
        QPushButton *retry = cardButton(QStringLiteral("Riprova invio"), QStringLiteral("materialRequestRetry"), frame);
        retry->setEnabled(!busy);
        connect(retry, &QPushButton::clicked, this, [this, id] { action(id, QStringLiteral("retry")); });
        buttons->addWidget(retry);
    }
    if (canComplete(row)) {
        QPushButton *complete =
            cardButton(QStringLiteral("Segna completata"), QStringLiteral("materialRequestComplete"), frame);
        complete->setEnabled(!busy);
        connect(complete, &QPushButton::clicked, this, [this, id] { action(id, QStringLiteral("complete")); });
        buttons->addWidget(complete);
    }
    buttons->addStretch();
    column->addLayout(buttons);
    return frame;
}

void MaterialRequestsPage::redraw()
{
    if (!m_stack)
        return;
    if (m_loading) {
        m_stack->setCurrentWidget(m_progressView);
        return;
    }
    if (m_error || m_rows.isEmpty()) {
        m_messageView->setPlainText(m_error.value_or(kEmpty));
        m_stack->setCurrentWidget(m_messageView);
        return;
    }
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setProperty("stale", true);
            widget->deleteLater(); // a card's own button may be the one that asked for this redraw
        }
        delete item;
    }
    for (const QJsonObject &row : std::as_const(m_rows))
        m_listLayout->addWidget(buildCard(row));
    m_listLayout->addStretch();
    m_stack->setCurrentWidget(m_listView);
}
