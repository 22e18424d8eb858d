/*
 * Shows one support session on a single screen and keeps it in step with the clock and the
 * backend. The constructor lays out the frame, starts a one-second timer, then logs the opening
 * before the diagnostics load; the other granted areas load one by one, each from its own button.
 * The state sits in members from which rebuild() draws the whole content afresh, so a change stays
 * unseen until a rebuild, the countdown text apart. Expiry wipes the loaded data, and both loads
 * test m_closed and m_expired after their await, so a late answer cannot bring it back.
 */
#include "pages/platform/developer_support_session_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "models/support/support_fields.h"
#include "pages/dialog_parts.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "services/platform/platform_access_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/label_column.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

namespace {

// The operators read only the first page of a scope.
constexpr int kShownRecords = 50;
constexpr int kLabelColumnWidth = 125;

// Builds a centred busy bar, without a parent: the layout that the caller adds it to takes it
// over. The same object name is used for the diagnostics and for a loading area.
QWidget *progressRow()
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("supportSessionProgress"));
    auto *layout = new QHBoxLayout(row);
    auto *bar = new QProgressBar;
    // An empty range (minimum and maximum both 0) makes QProgressBar show a busy animation instead
    // of a percentage, as no progress figure is known.
    bar->setRange(0, 0);
    bar->setMaximumWidth(200);
    layout->addStretch(1);
    layout->addWidget(bar);
    layout->addStretch(1);
    return row;
}

} // namespace

// The request is moved into m_request, so everything after the initialiser list reads the member
// and not the parameter. A null client falls back to the shared instance.
DeveloperSupportSessionPage::DeveloperSupportSessionPage(SupportAccessRequest request, QWidget *parent,
                                                         BackendClient *client)
    : QWidget(parent)
    , m_request(std::move(request))
    , m_service(std::make_shared<PlatformAccessService>(client ? *client : BackendClient::instance(),
                                                        BackendConfigurationService()))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("DeveloperSupportSessionPage"));
    SectionPage::markFrame(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *title = new Text(QString(), textStyleOf(20, QFont::DemiBold), Qt::AlignLeft | Qt::AlignVCenter,
                           Text::Overflow::Ellipsis, 1);
    title->setText(QStringLiteral("Assistenza • "), m_request.companyName());
    title->setObjectName(QStringLiteral("supportSessionTitle"));
    QWidget *topBar = sectionTopBar(title, this);
    // updateToolbar() uses this pointer without a null test, so it has to be set before the first
    // rebuild(), like m_scroll below.
    m_toolbar = topBar->findChild<UnifiedSectionActions *>();
    outer->addWidget(topBar);
    m_scroll = seeThroughScrollArea(this);
    outer->addWidget(m_scroll, 1);

    // The order matters from here on. The remaining time settles m_expired, which decides what the
    // first rebuild() draws, and openSession() comes last because a coroutine runs in the caller
    // until its first suspension and may rebuild the content itself.
    updateRemaining();
    m_timer = Platform::clock().createTimer([this] { tick(); });
    m_timer->start(std::chrono::seconds(1), Timer::Mode::Repeating);
    rebuild();
    openSession();
}

// Marks the page closed while its members still exist, so that tick(), rebuild() or a load that
// still gets its turn during teardown returns at once.
DeveloperSupportSessionPage::~DeveloperSupportSessionPage()
{
    m_closed = true;
}

// Gives the Italian name of a scope. An unknown key comes back unchanged, so a scope missing from
// the table still gets a chip and a card, titled with its raw key.
QString DeveloperSupportSessionPage::scopeLabel(const QString &key)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("diagnostics"), QStringLiteral("Diagnostica")},
        {QStringLiteral("customers"), QStringLiteral("Clienti")},
        {QStringLiteral("systems"), QStringLiteral("Impianti")},
        {QStringLiteral("interventions"), QStringLiteral("Interventi")},
        {QStringLiteral("documents"), QStringLiteral("Documenti")},
    };
    return labels.value(key, key);
}

// Names both the diagnostics figures and the record fields from one table, so a changed entry
// shows in both places. A key without an entry is shown as it came: "foo_bar" stays "foo_bar".
QString DeveloperSupportSessionPage::fieldLabel(const QString &key)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("id"), QStringLiteral("ID")},
        {QStringLiteral("customer_id"), QStringLiteral("Cliente")},
        {QStringLiteral("site_id"), QStringLiteral("Sito")},
        {QStringLiteral("system_id"), QStringLiteral("Impianto")},
        {QStringLiteral("intervention_id"), QStringLiteral("Intervento")},
        {QStringLiteral("customer_type"), QStringLiteral("Tipo cliente")},
        {QStringLiteral("first_name"), QStringLiteral("Nome")},
        {QStringLiteral("last_name"), QStringLiteral("Cognome")},
        {QStringLiteral("company_name"), QStringLiteral("Ragione sociale")},
        {QStringLiteral("city"), QStringLiteral("Città")},
        {QStringLiteral("province"), QStringLiteral("Provincia")},
        {QStringLiteral("system_type"), QStringLiteral("Tipo impianto")},
        // A system's name, not a person's first name ("Nome" above).
        {QStringLiteral("name"), withMeaning(QStringLiteral("Nome"), QStringLiteral("denominazione"))},
        {QStringLiteral("brand"), QStringLiteral("Marca")},
        {QStringLiteral("model"), QStringLiteral("Modello")},
        {QStringLiteral("serial_number"), QStringLiteral("Seriale")},
        {QStringLiteral("source_type"), QStringLiteral("Origine")},
        {QStringLiteral("active"), QStringLiteral("Attivo")},
        {QStringLiteral("updated_at"), QStringLiteral("Aggiornato")},
        {QStringLiteral("installation_date"), QStringLiteral("Installazione")},
        {QStringLiteral("status"), QStringLiteral("Stato")},
        {QStringLiteral("scheduled_at"), QStringLiteral("Programmato")},
        {QStringLiteral("started_at"), QStringLiteral("Inizio")},
        {QStringLiteral("completed_at"), QStringLiteral("Fine")},
        {QStringLiteral("description"), QStringLiteral("Descrizione")},
        {QStringLiteral("outcome"), QStringLiteral("Esito")},
        {QStringLiteral("work_performed"), QStringLiteral("Lavoro eseguito")},
        {QStringLiteral("under_warranty"), QStringLiteral("Garanzia")},
        {QStringLiteral("title"), QStringLiteral("Titolo")},
        {QStringLiteral("category"), QStringLiteral("Categoria")},
        {QStringLiteral("document_area"), QStringLiteral("Area documento")},
        {QStringLiteral("document_date"), QStringLiteral("Data documento")},
        {QStringLiteral("file_name"), QStringLiteral("File")},
        {QStringLiteral("mime_type"), QStringLiteral("Tipo file")},
        {QStringLiteral("file_size"), QStringLiteral("Dimensione")},
        {QStringLiteral("page_count"), QStringLiteral("Pagine")},
        {QStringLiteral("created_at"), QStringLiteral("Creato")},
    };
    return labels.value(key, key);
}

// Nested values become compact JSON, for example ["a","b"], and return before the test for empty
// text: an empty array therefore gives "[]", while an empty string gives no value. Scalars are
// left to support_fields::valueText().
std::optional<QString> DeveloperSupportSessionPage::valueText(const QJsonValue &value)
{
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    std::optional<QString> text = support_fields::valueText(value);
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

// The timer pointer is null once close() has run, and the timer is kept but stopped after
// enterExpired(); both cases answer false.
bool DeveloperSupportSessionPage::isTimerRunning() const
{
    return m_timer && m_timer->isActive();
}

// The member holds milliseconds and the helper is handed microseconds: 90 seconds are stored as
// 90,000 and passed on as 90,000,000. The figure is as old as the last updateRemaining().
QString DeveloperSupportSessionPage::remainingLabel() const
{
    return support_fields::remainingLabel(m_remainingMs * 1000);
}

// Reads the clock afresh instead of trusting m_expired, which may lag by up to a tick. The loads
// use it after a failure to tell a request refused because time ran out from an ordinary error. A
// request without an expiry answers false here.
bool DeveloperSupportSessionPage::pastExpiry() const
{
    return m_request.expiresAt() && *m_request.expiresAt() < Platform::clock().now();
}

// Recomputes the time left and latches expiry. With an expiry at 10:01:30 and the clock at
// 10:00:00 it stores 90,000 ms; an expiry one minute ago gives -60,000, which is raised to 0 and
// sets m_expired. A request without an expiry also gets 0 and so counts as expired. The flag is
// set here but not cleared, so a clock that is put back does not reopen the session.
void DeveloperSupportSessionPage::updateRemaining()
{
    const std::optional<QDateTime> &expiry = m_request.expiresAt();
    m_remainingMs = expiry ? std::max<qint64>(0, Platform::clock().now().msecsTo(*expiry)) : 0;
    if (m_remainingMs == 0)
        m_expired = true;
}

// Writes the log entry first and asks for the diagnostics only when that attempt has ended,
// whether it succeeded or failed. The entry carries the granted scopes, for example {"scopes":
// ["diagnostics", "customers"]}.
QCoro::Task<> DeveloperSupportSessionPage::openSession()
{
    const auto self = m_scope.self(this);
    QJsonObject metadata;
    metadata.insert(QStringLiteral("scopes"), QJsonArray::fromStringList(m_request.scopes()));
    try {
        auto writing = m_service->writePlatformLog(metadata, m_request.id());
        co_await std::move(writing);
    } catch (const std::exception &) {
        // The backend logs every read itself; a lost opening entry must not keep the session shut.
    }
    // The order of the two tests counts: m_closed is a member, so it may be read only once self
    // has shown that the page still exists. The same holds after the other awaits.
    if (!self || m_closed)
        co_return;
    loadDiagnostics();
}

// Serves both the first load and the toolbar's refresh. It does not turn away a call because
// m_loadingDiagnostics is set, since the flag is already true from construction and the first load
// would never start; updateToolbar() withholds the refresh callback during a load instead.
QCoro::Task<> DeveloperSupportSessionPage::loadDiagnostics()
{
    if (m_expired || m_closed)
        co_return;
    const auto self = m_scope.self(this);
    m_loadingDiagnostics = true;
    m_diagnosticsError.reset();
    // Draws the busy bar and takes the callback off the refresh action before the request goes
    // out.
    rebuild();
    try {
        auto reading = m_service->loadSupportDiagnostics(m_request.id());
        QJsonObject diagnostics = co_await std::move(reading);
        // Expiry may have struck during the wait. Storing the answer now would refill what
        // clearData() has just emptied, so it is dropped, and the loading flag needs no reset
        // because clearData() did that too.
        if (!self || m_closed || m_expired)
            co_return;
        m_diagnostics = std::move(diagnostics);
    } catch (const std::exception &error) {
        if (!self || m_closed || m_expired)
            co_return;
        // A failure after the expiry time ends the session here, without waiting for the next
        // tick, and shows the expired card in place of an error text. The rebuild at the end draws
        // either outcome.
        if (pastExpiry())
            enterExpired();
        else
            m_diagnosticsError = failureMessage(error);
    }
    m_loadingDiagnostics = false;
    rebuild();
}

// Loads one granted area. The scope is taken by value because the coroutine goes on using it after
// the caller has returned. A second call for an area still loading does nothing, while different
// areas may load side by side; "diagnostics" is refused because loadDiagnostics() reads it through
// its own request.
QCoro::Task<> DeveloperSupportSessionPage::loadScope(QString scope)
{
    if (m_expired || m_closed || scope == QLatin1String("diagnostics") || m_loadingScopes.contains(scope))
        co_return;
    const auto self = m_scope.self(this);
    m_loadingScopes.insert(scope);
    // Only the old error goes when a reload starts. Rows from an earlier load stay in m_scopeData,
    // so they remain visible during the reload and also beside the error text if it fails.
    m_scopeErrors.remove(scope);
    rebuild();
    try {
        auto reading = m_service->loadSupportScopeData(m_request.id(), scope);
        DeveloperSupportScopeData data = co_await std::move(reading);
        if (!self || m_closed || m_expired)
            co_return;
        m_scopeData.insert(scope, std::move(data));
        m_loadingScopes.remove(scope);
    } catch (const std::exception &error) {
        if (!self || m_closed || m_expired)
            co_return;
        // Without this the card would keep its busy bar and its button would stay disabled after a
        // failure.
        m_loadingScopes.remove(scope);
        if (pastExpiry())
            enterExpired();
        else
            m_scopeErrors.insert(scope, failureMessage(error));
    }
    rebuild();
}

// Runs once a second. An ordinary tick only rewrites the countdown label, which leaves the scroll
// position and selected text alone; the content is rebuilt just at the moment of expiry.
void DeveloperSupportSessionPage::tick()
{
    if (m_closed)
        return;
    // Taken before updateRemaining(), which sets m_expired itself. Comparing the two values finds
    // the change from running to expired, so the block below runs once and not on later ticks.
    const bool wasExpired = m_expired;
    updateRemaining();
    if (!wasExpired && m_expired) {
        enterExpired();
        rebuild();
        // Refreshes the backend's view of the requests; nothing here depends on the answer.
        auto refreshing = [](std::shared_ptr<PlatformAccessService> service) -> QCoro::Task<> {
            try {
                auto reading = service->loadSupportRequests();
                co_await std::move(reading);
            } catch (const std::exception &) {
            }
        };
        // The service goes in as a parameter and not as a capture: a coroutine keeps its
        // parameters in its own frame, whereas captures live in the lambda object, which is gone
        // when tick() returns. The shared pointer keeps the service alive until the answer
        // arrives, even if the page is deleted meanwhile.
        refreshing(m_service);
        return;
    }
    // The label is missing while the expired card is shown, and the QPointer also turns null when
    // the label is deleted with its content.
    if (m_countdown)
        m_countdown->setPlainText(remainingLabel());
}

// Closes the session to further reads and drops what was read. It does not redraw: each caller has
// to follow it with rebuild(), or the old data would stay on screen although the members are
// empty.
void DeveloperSupportSessionPage::enterExpired()
{
    m_expired = true;
    m_remainingMs = 0;
    // Stopped but not destroyed, because this can run inside the timer's own callback by way of
    // tick().
    if (m_timer)
        m_timer->stop();
    clearData();
}

// Empties the loading marks along with the data. Loads still under way leave early once m_expired
// is set and do not remove their own marks, so this is the place where those disappear.
void DeveloperSupportSessionPage::clearData()
{
    m_diagnostics = QJsonObject();
    m_loadingDiagnostics = false;
    m_diagnosticsError.reset();
    m_scopeData.clear();
    m_loadingScopes.clear();
    m_scopeErrors.clear();
}

// Ends the session in the backend first and closes the page only if that worked; after a failure
// the session and its countdown carry on. Unlike the loads it does not stop at m_expired: a
// revocation that succeeds just after expiry still closes the page.
QCoro::Task<> DeveloperSupportSessionPage::revoke()
{
    const auto self = m_scope.self(this);
    try {
        auto revoking = m_service->revokeAccess(m_request.id());
        co_await std::move(revoking);
        if (!self || m_closed)
            co_return;
        close(true);
    } catch (const std::exception &error) {
        if (!self || m_closed)
            co_return;
        // Without a message host above the page the failure goes unreported.
        if (MessageHost *host = MessageHost::of(this))
            host->showSnackBar(translateUiPrefix(QStringLiteral("Impossibile revocare la sessione: "), failureMessage(error)));
    }
}

// Sets m_closed before the signal goes out, so that nothing triggered by a listener can rebuild
// the page or start another load. The page is still used after the signal, so a directly connected
// slot must not delete it on the spot.
void DeveloperSupportSessionPage::close(bool result)
{
    m_closed = true;
    m_timer.reset();
    emit finished(result);
    // Pops only when this page is on top; otherwise the call would take away whichever page has
    // been opened over it. A page shown without a navigator just emits the signal.
    Navigator *navigator = Navigator::of(this);
    if (navigator && navigator->currentPage() == this)
        navigator->pop(result);
}

// The home button is offered in every state, the refresh action only until expiry. While
// diagnostics load, the action is passed an empty callback, which is what prevents overlapping
// loads from the toolbar.
void DeveloperSupportSessionPage::updateToolbar()
{
    QList<SectionAction> actions{SectionAction::homeButton()};
    if (!m_expired) {
        // The callback is stored in the toolbar, so it holds the guarded reference and tests it
        // when it runs instead of relying on a bare this.
        const auto self = m_scope.self(this);
        SectionCallback refresh;
        if (!m_loadingDiagnostics)
            refresh = [self] {
                if (self)
                    self->loadDiagnostics();
            };
        actions.append(SectionAction::iconButton(SectionIcon::Refresh,
                                                 translateUiLiteral(QStringLiteral("Aggiorna diagnostica")), refresh));
    }
    m_toolbar->setActions(actions);
}

// Draws toolbar and content from the current members and has to be called after each change to
// them. The new content is built in full before the old one is taken out. Focus and text
// selections in the old widgets are lost, which is why tick() avoids it.
void DeveloperSupportSessionPage::rebuild()
{
    if (m_closed)
        return;
    updateToolbar();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("supportSessionContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);
    column->addWidget(buildSessionCard());
    if (m_expired) {
        column->addWidget(buildExpiredCard());
    } else {
        column->addWidget(buildDiagnostics());
        column->addWidget(buildAuthorizedAreas());
    }
    column->addStretch(1);
    // The old content may hold the button whose click led here: it goes once that click is over.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    // The scroll area takes ownership of the new content. The old one was taken out above because
    // setWidget() would otherwise delete it right here.
    m_scroll->setWidget(content);
}

// Draws the same card in two forms chosen by m_expired: running, with a countdown and a button
// that revokes, or expired, with neither countdown nor revocation and a button that merely closes
// the page.
QWidget *DeveloperSupportSessionPage::buildSessionCard()
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    QFrame *card = cardFrame(QStringLiteral("supportSessionCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(iconLabel(m_expired ? QStringLiteral("lock_outline") : QStringLiteral("eye_open"),
                                  theme.onSurface, 24));
    auto *title = new Text(m_expired ? QStringLiteral("Sessione assistenza scaduta")
                                     : QStringLiteral("Sessione assistenza in sola lettura"),
                           textStyleOf(17, QFont::DemiBold));
    title->setObjectName(QStringLiteral("supportSessionState"));
    titleRow->addWidget(title);
    // Let go of the label from the previous build, which is about to be deleted with its content.
    // In the expired form it stays null, and tick() then has nothing to update.
    m_countdown = nullptr;
    if (!m_expired) {
        auto *chip = new QFrame;
        chip->setProperty("morvaneRole", QStringLiteral("card"));
        chip->setFrameShape(QFrame::StyledPanel);
        auto *chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(8, 2, 8, 2);
        chipRow->addWidget(iconLabel(QStringLiteral("history"), theme.onSurface, 16));
        m_countdown = Text::plain(remainingLabel(), textStyleOf(13, QFont::DemiBold));
        m_countdown->setObjectName(QStringLiteral("supportSessionCountdown"));
        chipRow->addWidget(m_countdown);
        titleRow->addWidget(chip);
    }
    titleRow->addStretch(1);
    column->addLayout(titleRow);

    // Takes the fixed wording and the request's own text as two arguments, so they reach Text as
    // separate pieces. It captures locals by reference and must not outlive this method.
    const auto line = [&column, &theme](const QString &literal, const QString &data) {
        auto *text = new Text;
        text->setTextStyle(textStyleOf(13, QFont::Normal, theme.hintText));
        text->setWordWrap(true);
        text->setText(literal, data);
        column->addWidget(text);
    };
    line(QStringLiteral("Azienda: "), m_request.companyName());
    // A reason made up only of spaces is treated like a missing one, so no "Motivo:" line appears
    // without text behind it.
    if (m_request.reason() && !m_request.reason()->trimmed().isEmpty())
        line(QStringLiteral("Motivo: "), *m_request.reason());
    if (m_request.approvedAt())
        line(QStringLiteral("Attivata: "), support_fields::localTimeText(m_request.approvedAtText()));
    if (m_request.expiresAt())
        line(QStringLiteral("Scadenza: "), support_fields::localTimeText(m_request.expiresAtText()));

    auto *chips = new QHBoxLayout;
    for (const QString &scope : m_request.scopes()) {
        auto *chip = new Text(scopeLabel(scope), textStyleOf(12, QFont::DemiBold));
        chip->setObjectName(QStringLiteral("supportSessionScope"));
        chip->setProperty("morvaneRole", QStringLiteral("card"));
        chip->setContentsMargins(8, 2, 8, 2);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    column->addWidget(dialog_parts::wrappedText(
        m_expired
            ? QStringLiteral("L’autorizzazione è terminata. Il database non consente più alcun accesso ai dati "
                             "dell’azienda.")
            : QStringLiteral("Le autorizzazioni sono applicate dal database. La sessione non rende lo sviluppatore "
                             "membro dell’azienda e non abilita modifiche. Ogni lettura delle aree autorizzate "
                             "viene registrata nei log piattaforma."),
        textStyleOf(13)));

    auto *button = new QPushButton(iconPixmap(m_expired ? QStringLiteral("close") : QStringLiteral("person_off"),
                                              theme.onSurface, 18),
                                   translateUiLiteral(m_expired ? QStringLiteral("Chiudi")
                                                                : QStringLiteral("Termina sessione")));
    button->setObjectName(m_expired ? QStringLiteral("supportSessionClose") : QStringLiteral("supportSessionEnd"));
    // After expiry there is nothing left to revoke, so the page closes without asking the backend.
    // Before it, revoke() decides whether the page may close.
    if (m_expired) {
        button->setDefault(true);
        connect(button, &QPushButton::clicked, this, [this] { close(true); });
    } else {
        connect(button, &QPushButton::clicked, this, [this] { revoke(); });
    }
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(button);
    buttonRow->addStretch(1);
    column->addLayout(buttonRow);
    return card;
}

// Stands in for both the diagnostics and the areas once m_expired is set; it depends on nothing
// but the theme, as the session data has been wiped by then.
QWidget *DeveloperSupportSessionPage::buildExpiredCard()
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    QFrame *card = cardFrame(QStringLiteral("supportSessionClosedCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->addWidget(iconLabel(QStringLiteral("shield_person"), theme.onSurface, 28), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(new Text(QStringLiteral("Accesso chiuso automaticamente"), textStyleOf(15, QFont::DemiBold)));
    texts->addWidget(dialog_parts::wrappedText(
        QStringLiteral("La scadenza è applicata lato database e viene registrata nell’audit assistenza."),
        textStyleOf(13, QFont::Normal, theme.hintText)));
    row->addLayout(texts, 1);
    return card;
}

// Shows one of three things, in this order: the busy bar while loading, the error card after a
// failure, otherwise the figures. During a refresh the earlier figures therefore give way to the
// bar.
QWidget *DeveloperSupportSessionPage::buildDiagnostics()
{
    if (m_loadingDiagnostics)
        return progressRow();
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    if (m_diagnosticsError) {
        QFrame *card = cardFrame(QStringLiteral("supportDiagnosticsError"));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(16, 14, 16, 14);
        row->addWidget(iconLabel(QStringLiteral("error"), errorTextColor(MorvaneTheme::modeAt(this)), 24), 0,
                       Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->addWidget(new Text(QStringLiteral("Diagnostica non disponibile"), textStyleOf(15, QFont::DemiBold)));
        Text *detail = Text::plain(*m_diagnosticsError, textStyleOf(13));
        detail->setObjectName(QStringLiteral("supportDiagnosticsErrorText"));
        detail->setWordWrap(true);
        texts->addWidget(detail);
        row->addLayout(texts, 1);
        return card;
    }
    QFrame *card = cardFrame(QStringLiteral("supportDiagnosticsCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->addWidget(new Text(QStringLiteral("Diagnostica autorizzata"), textStyleOf(15, QFont::DemiBold)));
    auto *grid = new QGridLayout;
    // Counts the rows placed and not the keys visited, so skipped keys leave no gap: with the keys
    // "a", "authorized_scopes" and "z", "a" lands in row 0 and "z" in row 1. QJsonObject hands out
    // its keys in sorted order, which fixes the order on screen.
    int shown = 0;
    for (auto it = m_diagnostics.constBegin(); it != m_diagnostics.constEnd(); ++it) {
        // What the session itself runs on is shown in the session card, not among the figures.
        if (it.key() == QLatin1String("authorized_scopes") || it.key() == QLatin1String("remaining_seconds"))
            continue;
        auto *label = new Text(fieldLabel(it.key()), textStyleOf(13, QFont::Normal, theme.hintText));
        // A figure without a value keeps its row and shows a dash, whereas recordCard() leaves
        // such a field out.
        const std::optional<QString> value = it.value().isNull() ? std::optional<QString>() : valueText(it.value());
        Text *shownValue = Text::plain(value.value_or(QStringLiteral("—")), textStyleOf(13, QFont::Bold),
                                       Qt::AlignRight | Qt::AlignVCenter);
        shownValue->setObjectName(QStringLiteral("supportDiagnosticsValue_") + it.key());
        grid->addWidget(label, shown, 0);
        grid->addWidget(shownValue, shown, 1);
        ++shown;
    }
    if (shown == 0) {
        delete grid; // nothing to lay out: the layout was never handed to the card
        column->addWidget(new Text(QStringLiteral("Nessun dato diagnostico disponibile."), textStyleOf(13)));
    } else {
        column->addLayout(grid);
    }
    return card;
}

// Makes one card for each granted scope other than "diagnostics", which has its own section. The
// scopes "diagnostics", "customers" and "documents" give two cards in that order; "diagnostics"
// alone, or no scope at all, gives the single notice instead.
QWidget *DeveloperSupportSessionPage::buildAuthorizedAreas()
{
    QStringList areas;
    for (const QString &scope : m_request.scopes()) {
        if (scope != QLatin1String("diagnostics"))
            areas.append(scope);
    }
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    if (areas.isEmpty()) {
        QFrame *card = cardFrame(QStringLiteral("supportOnlyDiagnosticsCard"));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(16, 14, 16, 14);
        row->addWidget(iconLabel(QStringLiteral("lock_outline"), theme.onSurface, 24), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->addWidget(new Text(QStringLiteral("Solo diagnostica autorizzata"), textStyleOf(15, QFont::DemiBold)));
        texts->addWidget(
            dialog_parts::wrappedText(QStringLiteral("Nessuna area dati aziendale è leggibile in questa sessione."),
                                      textStyleOf(13, QFont::Normal, theme.hintText)));
        row->addLayout(texts, 1);
        return card;
    }
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new Text(QStringLiteral("Aree dati autorizzate"), textStyleOf(16, QFont::DemiBold)));
    for (const QString &scope : std::as_const(areas))
        column->addWidget(scopeCard(scope));
    return box;
}

// Draws one area from three members keyed by scope: m_loadingScopes, m_scopeErrors and
// m_scopeData. They are looked up independently, so a busy bar or an error can appear together
// with the rows of an earlier load.
QWidget *DeveloperSupportSessionPage::scopeCard(const QString &scope)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    QFrame *card = cardFrame(QStringLiteral("supportScopeCard_") + scope);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    auto *header = new QHBoxLayout;
    header->addWidget(new Text(scopeLabel(scope), textStyleOf(15, QFont::DemiBold)));
    header->addStretch(1);
    const bool loading = m_loadingScopes.contains(scope);
    // Presence in the map means loaded, even with zero rows: such an area offers "Aggiorna" and
    // says that no record is available. After a first load that failed there is no entry, and the
    // button still reads "Carica".
    const auto data = m_scopeData.constFind(scope);
    // "Carica" reads the scope's data here (not an upload).
    auto *button = new QPushButton(translateUiLiteral(data == m_scopeData.cend()
                                                          ? withMeaning(QStringLiteral("Carica"), QStringLiteral("lettura"))
                                                          : QStringLiteral("Aggiorna")));
    button->setObjectName(QStringLiteral("supportScopeLoad_") + scope);
    if (!loading)
        button->setIcon(QIcon(iconPixmap(QStringLiteral("eye_open"), theme.onSurface, 18)));
    button->setEnabled(!loading && !m_expired);
    // The scope is captured by copy because the reference points into a list local to
    // buildAuthorizedAreas(), which is gone by the time of a click.
    connect(button, &QPushButton::clicked, this, [this, scope] { loadScope(scope); });
    header->addWidget(button);
    column->addLayout(header);
    if (loading)
        column->addWidget(progressRow());
    column->addWidget(dialog_parts::wrappedText(
        QStringLiteral("Sola lettura. La richiesta al database viene verificata di nuovo contro scope e scadenza."),
        textStyleOf(13, QFont::Normal, theme.hintText)));
    const auto error = m_scopeErrors.constFind(scope);
    if (error != m_scopeErrors.cend()) {
        Text *text = Text::plain(*error, textStyleOf(13, QFont::Normal, errorTextColor(MorvaneTheme::modeAt(this))));
        text->setObjectName(QStringLiteral("supportScopeError"));
        text->setWordWrap(true);
        column->addWidget(text);
    }
    if (data != m_scopeData.cend()) {
        const QList<QJsonObject> &rows = data->rows();
        auto *count = new Text;
        count->setObjectName(QStringLiteral("supportScopeCount"));
        count->setPlainText(QString::number(rows.size()) + translateUiLiteral(QStringLiteral(" record caricati")));
        column->addWidget(count);
        if (rows.isEmpty())
            column->addWidget(new Text(QStringLiteral("Nessun record disponibile.")));
        // The count above covers all rows received, the cards at most kShownRecords of them: 120
        // rows read as 120 loaded but give 50 cards, while 8 rows give 8.
        for (int i = 0; i < rows.size() && i < kShownRecords; ++i)
            column->addWidget(recordCard(rows.at(i)));
    }
    return card;
}

// Lists the fields of one record in the sorted key order of QJsonObject. The row number advances
// only for fields that have a value, so those left out make no empty lines; a record without
// values gives an empty frame.
QWidget *DeveloperSupportSessionPage::recordCard(const QJsonObject &record)
{
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("supportRecordCard"));
    box->setFrameShape(QFrame::StyledPanel);
    box->setProperty("morvaneRole", QStringLiteral("card"));
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(10, 8, 10, 8);
    auto *labels = new LabelColumn(kLabelColumnWidth, box);
    int row = 0;
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        const std::optional<QString> value = valueText(it.value());
        if (!value)
            continue;
        auto *label = new Text(fieldLabel(it.key()), textStyleOf(13, QFont::Bold));
        labels->add(label);
        auto *shown = new QLabel(*value);
        shown->setObjectName(QStringLiteral("supportRecordValue"));
        // QLabel guesses the format by default and would render a value that looks like markup as
        // rich text; plain text shows it exactly as stored.
        shown->setTextFormat(Qt::PlainText);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        shown->setWordWrap(true);
        grid->addWidget(label, row, 0, Qt::AlignTop);
        grid->addWidget(shown, row, 1);
        ++row;
    }
    return box;
}
