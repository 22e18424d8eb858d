/*
 * Lets a company's administrators request, follow and revoke time-limited support access; other
 * members see the same list without the form or the buttons. LoadingPage drives the loading:
 * read() fetches the requests, and the closure it returns stores them and rebuilds the cards.
 * createRequest() and revoke() share m_busy, so only one of them runs at a time, and each starts a
 * new load after a success. A one-second timer calls tick(), which moves the countdowns, redraws
 * the cards at an expiry and reloads at growing intervals while a row is still marked active past
 * its expiry.
 */
#include "pages/support/support_access_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "models/support/support_fields.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "screen/message_host.h"
#include "screen/section_page.h"
#include "services/support/support_access_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/load_error_view.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace {

// One choice of the duration box: the minutes kept as the item's data and sent with the request,
// and the label before translation.
struct Duration
{
    int minutes;
    const char *label;
};

// The order matters, because retranslateForm() gives combo item i the label of entry i. The box
// must be filled from this array alone, in this order.
constexpr Duration kDurations[] = {
    {30, "30 minuti"}, {60, "1 ora"}, {120, "2 ore"}, {240, "4 ore"}, {480, "8 ore"},
};

// Seconds to wait between reloads while a row stays overdue. The wait starts here and doubles up
// to the limit below: 5, 10, 20, 40, 60, 60.
constexpr int kFirstOverdueDelaySeconds = 5;
constexpr int kLongestOverdueDelaySeconds = 60;

// True for a row the backend still marks active although its expiry has come; an expiry equal to
// now already counts. A row without an expiry is not overdue, so it triggers no automatic reload.
bool isOverdue(const SupportAccessRequest &request, const QDateTime &now)
{
    return request.status() == QLatin1String("active") && request.expiresAt() && *request.expiresAt() <= now;
}

// The gap is handed on in microseconds: with 90 seconds left, msecsTo() gives 90,000 and
// remainingLabel() receives 90,000,000.
QString remainingText(const QDateTime &expiry, const QDateTime &now)
{
    return support_fields::remainingLabel(now.msecsTo(expiry) * 1000);
}

// Builds one wrapping line of a card and keeps interface wording apart from data. Data alone goes
// through setPlainText(), so a reason written by a user is not handled as a literal; with both
// given, the literal leads. The text has no parent yet, so the caller must add it to a layout.
Text *line(const QString &literal, const QString &data, const QColor &color)
{
    auto *text = new Text;
    text->setTextStyle(textStyleOf(13, QFont::Normal, color));
    text->setWordWrap(true);
    if (literal.isEmpty())
        text->setPlainText(data);
    else if (data.isEmpty())
        text->setText(literal);
    else
        text->setText(literal, data);
    return text;
}

LoadingPage::Setup supportAccessSetup()
{
    LoadingPage::Setup setup;
    setup.names.progress = QStringLiteral("supportAccessProgress");
    setup.names.errorText = QStringLiteral("supportAccessError");
    setup.names.retry = QStringLiteral("supportAccessRetry");
    return setup;
}

} // namespace

// Without a client the process-wide one is used. start() is called here because virtual calls made
// from the base constructor would not reach this class's overrides, such as buildBody() and
// read().
SupportAccessPage::SupportAccessPage(Company company, QWidget *parent, BackendClient *client)
    : LoadingPage(std::move(company), supportAccessSetup(), parent)
    , m_service(std::make_shared<SupportAccessService>(client ? *client : BackendClient::instance()))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("SupportAccessPage"));
    // The timer comes from the same platform clock that tick() and the cards read the time from,
    // so ticks and countdowns follow one source.
    m_timer = Platform::clock().createTimer([this] { tick(); });
    m_timer->start(std::chrono::seconds(1), Timer::Mode::Repeating);
    start();
}

// Puts the top bar above the loading states, outside them, so the bar does not depend on which
// state is shown. The states take all the remaining height through the stretch factor.
QWidget *SupportAccessPage::buildBody(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *title = new Text(QStringLiteral("Accesso assistenza"), textStyleOf(20, QFont::DemiBold),
                           Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    title->setObjectName(QStringLiteral("supportAccessTitle"));
    QWidget *topBar = sectionTopBar(title, page);
    m_toolbar = topBar->findChild<UnifiedSectionActions *>();
    outer->addWidget(topBar);

    QScrollArea *scroll = seeThroughScrollArea();
    // Not a Tab stop of its own: Tab goes from the page's fields straight on.
    scroll->setFocusPolicy(Qt::NoFocus);
    QWidget *content = buildContent();
    // The selector names the content widget by its id, which keeps the transparent background off
    // the cards and fields inside it.
    content->setStyleSheet(QStringLiteral("QWidget#supportAccessContent { background: transparent; }"));
    scroll->setWidget(content);
    outer->addWidget(buildStates(scroll, page), 1);
    return page;
}

SupportAccessPage::~SupportAccessPage() = default;

// The areas a request can cover, in the order of the check boxes. retranslateForm() finds the key
// of box i at index i, so boxes and keys must keep the same order and number.
const QStringList &SupportAccessPage::scopeKeys()
{
    static const QStringList keys{QStringLiteral("diagnostics"), QStringLiteral("customers"), QStringLiteral("systems"),
                                  QStringLiteral("interventions"), QStringLiteral("documents")};
    return keys;
}

// Returns the label before translation; callers pass it through translateUiLiteral(). An unknown
// key comes back unchanged, so a card still names a scope this list does not have.
QString SupportAccessPage::scopeLabel(const QString &key)
{
    if (key == QLatin1String("diagnostics"))
        return QStringLiteral("Solo diagnostica tecnica");
    if (key == QLatin1String("customers"))
        return QStringLiteral("Clienti");
    if (key == QLatin1String("systems"))
        return QStringLiteral("Impianti e dispositivi");
    if (key == QLatin1String("interventions"))
        return QStringLiteral("Interventi");
    if (key == QLatin1String("documents"))
        return QStringLiteral("Documenti (sola lettura)");
    return key;
}

// Creates m_list, the layout rebuildList() fills, and leaves it empty until requests have been
// read.
QWidget *SupportAccessPage::buildContent()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("supportAccessContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);
    column->addWidget(buildInfoCard());
    // For other members the form is never built and its field pointers stay unset, which is why
    // updateForm() and retranslateForm() test them first.
    if (isAdministrator())
        column->addWidget(buildForm());
    auto *heading = new Text(QStringLiteral("Richieste e accessi"), textStyleOf(16, QFont::DemiBold));
    heading->setObjectName(QStringLiteral("supportRequestsHeading"));
    column->addWidget(heading);
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("supportRequestList"));
    m_list = new QVBoxLayout(list);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(8);
    column->addWidget(list);
    column->addStretch(1);
    return content;
}

QWidget *SupportAccessPage::buildInfoCard()
{
    QFrame *card = cardFrame(QStringLiteral("supportInfoCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->addWidget(new Text(QStringLiteral("Assistenza Morvane"), textStyleOf(22, QFont::Black)));
    auto *body = new Text(QStringLiteral(
        "Lo sviluppatore non può leggere i dati della tua azienda per impostazione predefinita. L’accesso viene "
        "concesso solo per le aree selezionate, è in sola lettura, può essere revocato in qualsiasi momento e termina "
        "automaticamente alla scadenza."));
    body->setWordWrap(true);
    column->addWidget(body);
    if (!isAdministrator()) {
        auto *notice = new Text(
            QStringLiteral("Solo proprietario e utenti con diritti amministrativi possono autorizzare l’assistenza."),
            textStyleOf(14, QFont::Bold));
        notice->setObjectName(QStringLiteral("supportAdminNotice"));
        notice->setWordWrap(true);
        column->addWidget(notice);
    }
    return card;
}

// Creates the fields without their translatable item texts and lets retranslateForm() fill these
// in at the end, so first display and language change share one path.
QWidget *SupportAccessPage::buildForm()
{
    QFrame *card = cardFrame(QStringLiteral("supportRequestForm"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->addWidget(new Text(QStringLiteral("Nuova richiesta"), textStyleOf(16, QFont::DemiBold)));
    m_reasonLabel = new Text(QStringLiteral("Motivo / problema da verificare"), textStyleOf(13, QFont::Medium));
    column->addWidget(m_reasonLabel);
    m_reason = new QPlainTextEdit;
    m_reason->setObjectName(QStringLiteral("supportReason"));
    // Room for three lines of text in the current font, plus 16 pixels for frame and margins.
    m_reason->setFixedHeight(m_reason->fontMetrics().lineSpacing() * 3 + 16);
    column->addWidget(m_reason);
    column->addWidget(new Text(QStringLiteral("Aree autorizzate"), textStyleOf(14, QFont::DemiBold)));
    for (const QString &key : scopeKeys()) {
        auto *box = new QCheckBox;
        box->setObjectName(QStringLiteral("supportScope_") + key);
        // Set before the connection below, so restoring the initial state does not run the handler
        // and reorder m_selectedScopes.
        box->setChecked(m_selectedScopes.contains(key));
        // Removing the key before appending it rules out duplicates. The list follows the order of
        // ticking: with customers and documents chosen, unticking and ticking customers again
        // gives documents, customers.
        connect(box, &QCheckBox::toggled, this, [this, key](bool checked) {
            m_selectedScopes.removeAll(key);
            if (checked)
                m_selectedScopes.append(key);
            updateForm();
        });
        m_scopeBoxes.append(box);
        column->addWidget(box);
    }
    auto *durationRow = new QHBoxLayout;
    durationRow->addWidget(new Text(QStringLiteral("Durata massima dopo l’accettazione")));
    m_durationBox = new QComboBox;
    m_durationBox->setObjectName(QStringLiteral("supportDuration"));
    // The items start with an empty text and carry their minutes as data, so the choice does not
    // depend on the language.
    for (const Duration &duration : kDurations)
        m_durationBox->addItem(QString(), duration.minutes);
    m_durationBox->setCurrentIndex(m_durationBox->findData(m_duration));
    // Connected only after the box is filled and set: adding the first item already selects index
    // 0, and the handler would then replace m_duration with 30.
    connect(m_durationBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A cleared choice counts as the default.
        m_duration = index < 0 ? 120 : m_durationBox->itemData(index).toInt();
    });
    durationRow->addWidget(m_durationBox);
    durationRow->addStretch(1);
    column->addLayout(durationRow);
    m_submit = new QPushButton;
    m_submit->setObjectName(QStringLiteral("supportSubmit"));
    connect(m_submit, &QPushButton::clicked, this, [this] { createRequest(); });
    auto *submitRow = new QHBoxLayout;
    submitRow->addWidget(m_submit);
    submitRow->addStretch(1);
    column->addLayout(submitRow);
    // Both calls need the finished form: the first writes to the boxes, the durations and the
    // button, the second sets what is enabled.
    retranslateForm();
    updateForm();
    return card;
}

// Renews the texts that do not belong to Text widgets. m_reason stands for the whole form here:
// when it is null there is no form, and the unchecked uses of m_durationBox and m_submit below are
// not reached.
void SupportAccessPage::retranslateForm()
{
    if (!m_reason)
        return;
    m_reason->setPlaceholderText(translateUiLiteral(QStringLiteral("Es. errore durante importazione documenti")));
    for (int i = 0; i < m_scopeBoxes.size(); ++i)
        m_scopeBoxes.at(i)->setText(translateUiLiteral(scopeLabel(scopeKeys().at(i))));
    for (int i = 0; i < m_durationBox->count(); ++i)
        m_durationBox->setItemText(i, translateUiLiteral(QString::fromUtf8(kDurations[i].label)));
    m_submit->setText(translateUiLiteral(QStringLiteral("Richiedi assistenza")));
}

// A palette change needs new cards, because their colours and icon pixmaps were computed from the
// theme when they were built. During a load this is skipped; a load that lands rebuilds them
// anyway.
void SupportAccessPage::changeEvent(QEvent *event)
{
    LoadingPage::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslateForm();
        updateToolbar();
    } else if (event->type() == QEvent::PaletteChange && !isLoading()) {
        rebuildList();
    }
}

// Applies m_busy and the scope selection to every control. Sending needs at least one scope, the
// same condition createRequest() checks again. The card buttons are included, so a revoke cannot
// start while a request is being sent.
void SupportAccessPage::updateForm()
{
    if (m_submit)
        m_submit->setEnabled(!m_busy && !m_selectedScopes.isEmpty());
    for (QCheckBox *box : std::as_const(m_scopeBoxes))
        box->setEnabled(!m_busy);
    if (m_durationBox)
        m_durationBox->setEnabled(!m_busy);
    for (QPushButton *button : std::as_const(m_cardButtons))
        button->setEnabled(!m_busy);
}

// Sets the actions anew, with an empty refresh callback while a load runs, so the button cannot
// start a second one. It must run again whenever the loading state or the language changes.
void SupportAccessPage::updateToolbar()
{
    // The callback is held by the toolbar, so it goes through a guarded reference and does nothing
    // once the page is gone.
    const auto self = m_scope.self(this);
    SectionCallback refresh;
    if (!isLoading())
        refresh = [self] {
            if (self)
                self->load();
        };
    if (!m_toolbar)
        return;
    m_toolbar->setActions({SectionAction::homeButton(),
                           SectionAction::iconButton(SectionIcon::Refresh, translateUiLiteral(QStringLiteral("Aggiorna")),
                                                     refresh)});
}

void SupportAccessPage::setBusy(bool busy)
{
    m_busy = busy;
    updateForm();
}

void SupportAccessPage::showFailure(const QString &text)
{
    if (errorView())
        errorView()->messageText()->setText(QStringLiteral("Servizio assistenza non disponibile: "), text);
}

// Detects the end of a load by comparing the loading state with the one seen at the previous call.
// Only the change from loading to not loading plans the next overdue reload; other refreshes must
// not, or each would double the delay.
void SupportAccessPage::refresh()
{
    LoadingPage::refresh();
    updateToolbar();
    // Once a load ends, landed or failed, the next ask for a row still active past its expiry is set.
    if (m_wasLoading && !isLoading())
        scheduleOverdueReload(Platform::clock().now());
    m_wasLoading = isLoading();
}

// Runs in two steps: the coroutine only fetches, and the closure it returns changes the page.
// After the wait the coroutine itself touches no member; the requests are moved into the closure
// and from there into m_requests.
QCoro::Task<LoadingPage::Apply> SupportAccessPage::read(std::optional<MemberPermission>)
{
    ++m_loadCount;
    // This local copy keeps the service alive in the coroutine frame during the wait, even if the
    // page goes away meanwhile.
    const std::shared_ptr<SupportAccessService> service = m_service;
    auto reading = service->loadRequests(company().id());
    QList<SupportAccessRequest> requests = co_await std::move(reading);
    co_return [this, requests = std::move(requests)]() mutable {
        m_requests = std::move(requests);
        rebuildList();
    };
}

// Sends the form and reloads the list on success. The guards repeat what the disabled button
// already enforces, so a direct call is covered too. After a failure the reason stays in the field
// and can be sent again.
QCoro::Task<> SupportAccessPage::createRequest()
{
    if (!isAdministrator() || m_selectedScopes.isEmpty() || m_busy)
        co_return;
    // The page may be destroyed while the call is pending, so self is tested after the wait, on
    // success and on failure, before any member is used.
    const auto self = m_scope.self(this);
    const std::shared_ptr<SupportAccessService> service = m_service;
    setBusy(true);
    try {
        auto filing = service->createRequest(company().id(), m_reason->toPlainText(), m_selectedScopes, m_duration);
        co_await std::move(filing);
        if (!self)
            co_return;
        m_reason->clear();
        showSnackBar(QStringLiteral("Richiesta inviata. L’accesso inizierà solo dopo l’accettazione del Developer."));
        setBusy(false);
        load();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        showSnackBar(QStringLiteral("Impossibile creare la richiesta: "), failureMessage(error));
        setBusy(false);
    }
}

// Ends an active access or withdraws a pending request. The id is taken by value because the
// coroutine outlives the click: a rebuild during the wait can remove the card and button it came
// from.
QCoro::Task<> SupportAccessPage::revoke(QString requestId)
{
    if (!isAdministrator() || m_busy)
        co_return;
    const auto self = m_scope.self(this);
    const std::shared_ptr<SupportAccessService> service = m_service;
    setBusy(true);
    try {
        auto revoking = service->revoke(requestId);
        co_await std::move(revoking);
        if (!self)
            co_return;
        showSnackBar(QStringLiteral("Accesso assistenza revocato."));
        setBusy(false);
        load();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        showSnackBar(QStringLiteral("Impossibile revocare l’accesso: "), failureMessage(error));
        setBusy(false);
    }
}

// Replaces all cards with new ones built from m_requests. The button and countdown lists are
// emptied first, since their entries belong to the cards about to go; requestCard() fills them
// again.
void SupportAccessPage::rebuildList()
{
    m_cardButtons.clear();
    m_countdowns.clear();
    // takeAt() hands over the layout item but not its widget, so both are disposed of here. The
    // widget is hidden and detached at once but deleted later, which lets event handling still
    // under way on it finish.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    if (m_requests.isEmpty()) {
        QFrame *card = cardFrame(QStringLiteral("supportEmptyCard"));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(16, 14, 16, 14);
        row->addWidget(iconLabel(QStringLiteral("lock_outline"), theme.hintText, 28), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->addWidget(new Text(QStringLiteral("Nessun accesso assistenza"), textStyleOf(15, QFont::DemiBold)));
        texts->addWidget(line(QStringLiteral("I dati aziendali restano accessibili solo ai tuoi utenti autorizzati."),
                              QString(), theme.hintText));
        row->addLayout(texts, 1);
        m_list->addWidget(card);
        return;
    }
    // One time for all cards, so two rows with the same expiry cannot end up on different sides of
    // it.
    const QDateTime now = Platform::clock().now();
    for (const SupportAccessRequest &request : std::as_const(m_requests))
        m_list->addWidget(requestCard(request, now));
    updateForm();
}

// Builds the card of one request and registers its countdown and its button with the page. The
// look depends on isActiveAt(now) and not on the status alone, so an active row past its expiry is
// no longer drawn as active.
QWidget *SupportAccessPage::requestCard(const SupportAccessRequest &request, const QDateTime &now)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    const QString &status = request.status();
    const bool active = request.isActiveAt(now);
    const bool pending = status == QLatin1String("pending");
    const QString id = request.id();

    QFrame *card = cardFrame(QStringLiteral("supportRequestCard"));
    card->setProperty("requestId", id);
    auto *outer = new QHBoxLayout(card);
    outer->setContentsMargins(16, 12, 12, 12);
    outer->setSpacing(12);
    const QString icon = active ? QStringLiteral("support_agent") : pending ? QStringLiteral("history")
                                                                            : QStringLiteral("lock_outline");
    outer->addWidget(iconLabel(icon, active ? theme.primary : theme.hintText, 28), 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *titleRow = new QHBoxLayout;
    // "Scaduto" is the fallback: besides expired requests it covers a row marked active that is
    // not active at now, and any status not named here.
    const QString title = active                              ? QStringLiteral("ASSISTENZA ATTIVA")
                        : pending                             ? QStringLiteral("In attesa del Developer")
                        : status == QLatin1String("revoked") ? QStringLiteral("Revocato")
                                                              : QStringLiteral("Scaduto");
    auto *titleText = new Text(title, textStyleOf(15, active ? QFont::Black : QFont::DemiBold));
    titleText->setObjectName(QStringLiteral("supportRequestTitle"));
    titleRow->addWidget(titleText);
    if (active) {
        // The dereference relies on isActiveAt() being true only for a request that has an expiry.
        const QDateTime expiry = *request.expiresAt();
        auto *chip = new QFrame;
        chip->setObjectName(QStringLiteral("supportCountdownChip"));
        chip->setProperty("morvaneRole", QStringLiteral("card"));
        chip->setFrameShape(QFrame::StyledPanel);
        auto *chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(8, 2, 8, 2);
        chipRow->addWidget(iconLabel(QStringLiteral("history"), theme.onSurface, 16));
        Text *countdown = Text::plain(remainingText(expiry, now), textStyleOf(13, QFont::DemiBold));
        countdown->setObjectName(QStringLiteral("supportCountdown"));
        chipRow->addWidget(countdown);
        titleRow->addWidget(chip);
        // Registered so that tick() can rewrite this label each second without rebuilding the
        // card.
        m_countdowns.append({countdown, expiry});
    }
    titleRow->addStretch(1);
    texts->addLayout(titleRow);

    const QString reason = request.reason().value_or(QString()).trimmed();
    if (!reason.isEmpty())
        texts->addWidget(line(QString(), reason, theme.onSurface));
    // Each scope is translated separately and the joined text is passed as data. Customers and
    // interventions give "Clienti • Interventi" before translation.
    QStringList labels;
    for (const QString &scope : request.scopes())
        labels.append(translateUiLiteral(scopeLabel(scope)));
    if (!labels.isEmpty())
        texts->addWidget(line(QStringLiteral("Autorizzato: "), labels.join(QStringLiteral(" • ")), theme.hintText));
    // The requested length is shown only while pending; later the activation and expiry times take
    // its place. The unit is translated here because line() treats its second argument as plain
    // data: 120 gives "120 minuti".
    if (pending) {
        const QString minutes = QString::number(request.requestedDurationMinutes());
        texts->addWidget(line(QStringLiteral("Durata richiesta: "),
                              minutes + translateUiLiteral(QStringLiteral(" minuti")), theme.hintText));
    }
    // An empty text means there is no time to show, and the line is left out. This does not look
    // at the status, so a revoked request can still show both times.
    const QString approved = support_fields::localTimeText(request.approvedAtText());
    if (!approved.isEmpty())
        texts->addWidget(line(QStringLiteral("Attivata: "), approved, theme.hintText));
    const QString expires = support_fields::localTimeText(request.expiresAtText());
    if (!expires.isEmpty())
        texts->addWidget(line(QStringLiteral("Scadenza: "), expires, theme.hintText));
    if (active)
        texts->addWidget(
            line(QStringLiteral("Puoi revocare immediatamente l’accesso in qualsiasi momento."), QString(), theme.hintText));
    outer->addLayout(texts, 1);

    // Every row the backend calls active gets "Revoca", also one whose expiry is missing or
    // unreadable: a company must always be able to end an access.
    const bool revocable = pending || status == QLatin1String("active");
    if (isAdministrator() && revocable) {
        // The same call serves both cases; only the label tells withdrawing a pending request from
        // ending an active access.
        auto *button = new QPushButton(iconPixmap(QStringLiteral("close"), theme.onSurface, 18),
                                       translateUiLiteral(pending ? QStringLiteral("Annulla") : QStringLiteral("Revoca")));
        button->setObjectName(QStringLiteral("supportRevokeButton"));
        button->setEnabled(!m_busy);
        const auto self = m_scope.self(this);
        connect(button, &QPushButton::clicked, this, [self, id] {
            if (self)
                self->revoke(id);
        });
        m_cardButtons.append(button);
        outer->addWidget(button, 0, Qt::AlignTop);
    }
    return card;
}

// Runs once a second. Countdowns still running only get a new text; an expiry that has been
// reached, even exactly now, asks for a rebuild. That rebuild waits until the loop is over,
// because rebuildList() empties the list being walked.
void SupportAccessPage::tick()
{
    const QDateTime now = Platform::clock().now();
    bool turned = false;
    for (const Countdown &countdown : std::as_const(m_countdowns)) {
        if (countdown.expiry <= now)
            turned = true;
        else if (countdown.label)
            countdown.label->setPlainText(remainingText(countdown.expiry, now));
    }
    // A row whose expiry just passed reads "Scaduto" until the backend says what it is now.
    if (turned && !isLoading())
        rebuildList();
    if (isLoading() || !hasOverdueRow(now))
        return;
    // An invalid time means no reload has been planned yet, so the first tick that finds an
    // overdue row loads at once. Later ticks wait for the time set by scheduleOverdueReload().
    if (!m_nextOverdueReload.isValid() || now >= m_nextOverdueReload)
        load();
}

bool SupportAccessPage::hasOverdueRow(const QDateTime &now) const
{
    return std::any_of(m_requests.cbegin(), m_requests.cend(),
                       [&now](const SupportAccessRequest &request) { return isOverdue(request, now); });
}

// Plans the next reload when a load has ended. If no row is overdue, delay and time are cleared,
// so the next overdue row starts again with an immediate load.
void SupportAccessPage::scheduleOverdueReload(const QDateTime &now)
{
    if (!hasOverdueRow(now)) {
        m_overdueDelaySeconds = 0;
        m_nextOverdueReload = QDateTime();
        return;
    }
    // Zero marks the first wait, which is 5 seconds. After that the delay doubles and is capped:
    // 40 would become 80 but is held at 60.
    m_overdueDelaySeconds = m_overdueDelaySeconds == 0
                                ? kFirstOverdueDelaySeconds
                                : std::min(m_overdueDelaySeconds * 2, kLongestOverdueDelaySeconds);
    m_nextOverdueReload = now.addSecs(m_overdueDelaySeconds);
}
