/*
 * Lists the calendars linked to a company and lets an administrator link, switch, unlink and
 * synchronise them. A read fetches the connections and the availability of the OAuth providers,
 * and the closure it returns stores both and marks the data as new. The rows are then described as
 * a list of kinds and indexes, from which widgets are built on request: an introduction with the
 * link buttons, progress, error or empty line, and one card per connection. The actions on a card
 * are coroutines that check role and busy state, ask where needed, call the service and load the
 * page again on success. Cards are not changed in place; a new state appears through that reload.
 */
#include "pages/calendar/calendar_connections_page.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "pages/calendar/calendar_oauth_dialog.h"
#include "pages/calendar/dav_connection_dialog.h"
#include "screen/confirm_dialog.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/calendar/calendar_connection_service.h"
#include "services/log.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/dialog_buttons.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/controls/switch_toggle.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>


namespace {

// An empty icon name gives a button with text alone. The icon is drawn in a fixed colour for the
// theme mode found at the parent, so it fits the theme the button was made under.
QPushButton *connectionButton(const QString &label, const QString &name, const QString &role, const QString &icon,
                              QWidget *parent)
{
    QPushButton *made = dialogButton(label, name, role, parent);
    if (!icon.isEmpty()) {
        // The icon takes the label's colour: on a filled button the theme's ink on primary.
        const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent));
        const QColor ink = role == QLatin1String("primary") ? theme.onPrimary : theme.primary;
        made->setIcon(QIcon(iconPixmap(icon, ink, 18)));
    }
    return made;
}

} // namespace

// Runs while the arguments for the base class are put together, before this class's members exist,
// so it must not depend on them. The constructor looks the title up again by the object name given
// here.
ListPage::Setup CalendarConnectionsPage::setupFor()
{
    Setup setup;
    setup.title = QStringLiteral("Calendari collegati");
    Names &names = setup.names;
    names.body = QStringLiteral("calendarConnectionsBody");
    names.title = QStringLiteral("calendarConnectionsTitle");
    names.list.list = QStringLiteral("calendarConnectionsList");
    return setup;
}

CalendarConnectionsPage::CalendarConnectionsPage(const SessionContext &context, QWidget *parent, BackendClient *client)
    : CalendarAdminPage(context, setupFor(),
                        {.refusal = QStringLiteral("Sezione riservata all\u2019amministratore aziendale."),
                         .refusedName = QStringLiteral("calendarConnectionsRefused"),
                         .mainName = QStringLiteral("calendarConnectionsMain"),
                         .mainSpacing = 0,
                         .syncFailure = QStringLiteral(
                             "Sincronizzazione non completata. Verifica i collegamenti e riprova."),
                         .syncInMenu = false},
                        parent, client)
    , m_service(std::make_shared<CalendarConnectionService>(client ? *client : BackendClient::instance()))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("CalendarConnectionsPage"));
    // Called here and not in a base constructor, where virtual calls would not yet reach this
    // class's read() and makeRows(). The service that read() copies is already set.
    start();
    // Shown as written in every language, as the rest of the page.
    if (auto *title = findChild<Text *>(QStringLiteral("calendarConnectionsTitle")))
        title->setPlainText(QStringLiteral("Calendari collegati"));
}

CalendarConnectionsPage::~CalendarConnectionsPage() = default;

// A failure to read the connections leaves this coroutine as an exception, while a failed
// availability request is caught and the read goes on. The members stay untouched until the
// returned closure runs, so the rows in use keep matching the old list during the waits.
QCoro::Task<ListPage::Apply> CalendarConnectionsPage::read(std::optional<MemberPermission>)
{
    // Both are copied before the first wait, so the second request does not need the page's
    // members.
    const std::shared_ptr<CalendarConnectionService> service = m_service;
    const QString companyId = company().id();
    auto reading = service->connections(companyId);
    QList<CalendarConnection> rows = co_await std::move(reading);
    // Without an answer both OAuth providers count as not available; nothing is reported.
    QJsonObject availability;
    try {
        auto asking = service->availability(companyId);
        availability = co_await std::move(asking);
    } catch (const std::exception &failure) {
        qCInfo(lcCalendar).noquote() << "calendar providers not available:" << logText(failure);
    }
    co_return [this, rows = std::move(rows), availability = std::move(availability)]() mutable {
        m_connections = std::move(rows);
        m_availability = std::move(availability);
        // Raises the data version; without it a refresh with the same busy and failed values would
        // keep the old rows.
        markRead();
    };
}

// The order of the tests matters: a suspended connection hides its last error, and an error hides
// the time of the last sync. The code "pending" arrives through the error field too but is worded
// as a sync in progress. A code not listed here falls through to the general advice to retry.
QString CalendarConnectionsPage::statusLine(const CalendarConnection &connection)
{
    if (!connection.syncEnabled())
        return QStringLiteral("Sincronizzazione sospesa");
    const QString code = connection.lastError().value_or(QString());
    if (code == QLatin1String("reauthorize"))
        return QStringLiteral("Autorizzazione scaduta: ricollega l\u2019account");
    if (code == QLatin1String("forbidden"))
        return QStringLiteral("Verifica il permesso di modifica del calendario");
    if (code == QLatin1String("configuration"))
        return QStringLiteral("Configurazione del servizio da completare");
    if (code == QLatin1String("pending"))
        return QStringLiteral("Sincronizzazione in corso");
    if (connection.lastError())
        return QStringLiteral("Sincronizzazione da riprovare");
    const QDateTime &at = connection.lastSyncedAt();
    // No error and no valid time means that a first sync has not been recorded yet.
    if (!at.isValid())
        return QStringLiteral("Attiva \u2022 In attesa del primo ciclo");
    // Day and month carry no leading zero and the year is left out: 5 March at 09:07 local time
    // reads "5/3 09:07".
    const QDateTime local = at.toLocalTime();
    return QStringLiteral("Attiva \u2022 Ultimo ciclo %1/%2 %3")
        .arg(local.date().day())
        .arg(local.date().month())
        .arg(local.time().toString(QStringLiteral("HH:mm")));
}

// The order here is the order on screen, and rowWidget() later looks rows up by the same
// positions. Two connections during a sync give introduction, progress and two cards, so 4 is
// returned. After a failed read the connections of the last good one still follow the error line.
qsizetype CalendarConnectionsPage::makeRows(bool busy, bool failed)
{
    QList<Row> rows{{RowKind::Intro}};
    if (busy)
        rows.append({RowKind::Progress});
    if (failed)
        rows.append({RowKind::Error});
    // Tests loading and not busy: during a sync the known list still holds, so the empty line may
    // stand under the progress bar, while during a load the answer is not known yet.
    if (!isLoading() && !failed && m_connections.isEmpty())
        rows.append({RowKind::Empty});
    // A row keeps the position in m_connections, not a copy, so the rows have to be made again
    // whenever that list is replaced.
    for (int i = 0; i < m_connections.size(); ++i)
        rows.append({RowKind::Connection, i});
    m_rows = rows;
    // The intro takes the availability as well.
    return rows.size();
}

// Built anew with each set of rows, so the busy state and the provider availability are read once
// here and need no later update.
QWidget *CalendarConnectionsPage::introWidget(QWidget *parent)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    const auto self = m_scope.self(this);
    auto *intro = new QWidget(parent);
    intro->setObjectName(QStringLiteral("calendarConnectionsIntro"));
    auto *column = new QVBoxLayout(intro);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(12);
    const auto wrapped = [&](const QString &shown, const TextStyle &style, const QString &name) {
        auto *made = Text::plain(shown, style, Qt::AlignLeft | Qt::AlignTop, Text::Overflow::Clip, 0, intro);
        made->setObjectName(name);
        made->setWordWrap(true);
        return made;
    };
    column->addWidget(wrapped(company().name(), textStyleOf(22, QFont::Bold), QStringLiteral("connectionsCompany")));
    column->addWidget(wrapped(QStringLiteral("Collega un calendario aziendale e scegli dove gestire gli appuntamenti "
                                             "condivisi. Usa un calendario dedicato a Morvane."),
                              textStyleOf(14), QStringLiteral("connectionsIntroText")));
    auto *note = new QFrame(intro);
    note->setProperty("morvaneRole", QStringLiteral("card"));
    auto *noteLayout = new QVBoxLayout(note);
    noteLayout->setContentsMargins(16, 12, 16, 12);
    noteLayout->addWidget(wrapped(QStringLiteral("Dopo il collegamento puoi attivare la sincronizzazione per ciascun "
                                                 "calendario. Gli eventi ricorrenti e le riunioni con invitati "
                                                 "richiedono gestione nel servizio di origine."),
                                  textStyleOf(14), QStringLiteral("connectionsNote")));
    column->addWidget(note);

    const bool busy = isBusy();
    auto *syncRow = new QHBoxLayout;
    syncRow->setSpacing(8);
    QPushButton *sync = connectionButton(QStringLiteral("Sincronizza ora"), QStringLiteral("connectionsSync"),
                                         QStringLiteral("outlined"), QStringLiteral("sync"), intro);
    sync->setEnabled(!busy);
    // The task is not awaited: a QCoro coroutine starts at once and runs on after its handle is
    // dropped. The guarded pointer covers a click that arrives when the page is going away.
    connect(sync, &QPushButton::clicked, this, [self] {
        if (self)
            self->synchronize();
    });
    syncRow->addWidget(sync);
    QPushButton *shared =
        connectionButton(QStringLiteral("Appuntamenti e conflitti"), QStringLiteral("connectionsShared"),
                         QStringLiteral("text"), QString(), intro);
    connect(shared, &QPushButton::clicked, this, [self] {
        if (!self)
            return;
        // The registry may return no page, in which case nothing is pushed.
        QWidget *page = SectionRegistry::instance().create(QStringLiteral("calendar_shared"), self->company());
        if (page)
            self->pushThenReload(page);
    });
    syncRow->addWidget(shared);
    syncRow->addStretch();
    column->addLayout(syncRow);

    auto *linkRow = new QHBoxLayout;
    linkRow->setSpacing(8);
    // These are the two keys that link() sends to the DAV dialog. The click handler copies the key
    // because the loop's list is gone when the click comes. The key also completes the object
    // name, as in "connectionsLink_nextcloud".
    for (const auto &[provider, label, icon] :
         {std::tuple{QStringLiteral("nextcloud"), QStringLiteral("Collega Nextcloud"), QStringLiteral("cloud")},
          std::tuple{QStringLiteral("icloud"), QStringLiteral("Collega iCloud"), QStringLiteral("calendar")}}) {
        QPushButton *made = connectionButton(label, QStringLiteral("connectionsLink_") + provider,
                                             QStringLiteral("primary"), icon, intro);
        connect(made, &QPushButton::clicked, this, [self, provider] {
            if (self)
                self->link(provider);
        });
        linkRow->addWidget(made);
    }
    linkRow->addStretch();
    column->addLayout(linkRow);

    // Adds one provider line. The key serves three purposes: it completes the object names, is
    // passed to link() on a click, and decides whether there is a button at all.
    const auto entry = [&](const QString &key, const QString &title, const QString &subtitle, bool linkable) {
        auto *line = new QWidget(intro);
        line->setObjectName(QStringLiteral("connectionsProvider_") + key);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 4, 0, 4);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(wrapped(title, textStyleOf(15, QFont::Bold), QStringLiteral("providerTitle")));
        texts->addWidget(
            wrapped(subtitle, textStyleOf(13, QFont::Normal, theme.hintText), QStringLiteral("providerSubtitle")));
        row->addLayout(texts, 1);
        // A provider that is not available keeps a disabled button, so the line looks the same
        // once it can be used. Exchange is passed as not linkable and gets no button.
        if (linkable || key != QLatin1String("exchange")) {
            QPushButton *made = dialogButton(QStringLiteral("Collega"), QStringLiteral("connectionsLink_") + key,
                                             QStringLiteral("text"), line);
            made->setEnabled(linkable);
            connect(made, &QPushButton::clicked, this, [self, key] {
                if (self)
                    self->link(key);
            });
            row->addWidget(made, 0, Qt::AlignVCenter);
        }
        column->addWidget(line);
    };
    for (const auto &[key, title] :
         {std::pair{QStringLiteral("google"), QStringLiteral("Google Calendar")},
          std::pair{QStringLiteral("microsoft365"), QStringLiteral("Microsoft 365 / Office 365")}}) {
        // Only a JSON true makes a provider linkable. A missing key, a number or a text such as
        // "true" does not, so after a failed availability request both lines are shown as not
        // available.
        const QJsonValue available = m_availability.value(key);
        const bool linkable = available.isBool() && available.toBool();
        entry(key, title,
              linkable ? QStringLiteral("Autorizza il tuo account aziendale.")
                       : QStringLiteral("Servizio non ancora disponibile."),
              linkable);
    }
    entry(QStringLiteral("exchange"), QStringLiteral("Exchange Server locale"),
          QStringLiteral("Compatibilità da verificare separatamente in base a versione e accesso del server."), false);

    auto *divider = new QFrame(intro);
    divider->setFrameShape(QFrame::HLine);
    divider->setProperty("morvaneRole", QStringLiteral("divider"));
    column->addWidget(divider);
    column->addWidget(wrapped(QStringLiteral("Collegamenti dell\u2019azienda"), textStyleOf(16, QFont::ExtraBold),
                              QStringLiteral("connectionsHeading")));
    return intro;
}

// The card shows the connection as it was read. Its handlers hold their own copy of it, because
// the reference points into a list that the next read replaces.
QWidget *CalendarConnectionsPage::connectionCard(const CalendarConnection &connection, QWidget *parent)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    const auto self = m_scope.self(this);
    const bool busy = isBusy();
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("connectionCard"));
    card->setProperty("morvaneRole", QStringLiteral("card"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 8, 12);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    const QString title = connection.calendarName().value_or(QStringLiteral("Calendario"));
    auto *titleText = Text::plain(title, textStyleOf(15, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                                  Text::Overflow::Ellipsis, 1, card);
    titleText->setObjectName(QStringLiteral("connectionTitle"));
    texts->addWidget(titleText);
    const QString subtitle = connection.provider() + QStringLiteral(" \u2022 ") + connection.accountLabel()
                             + QLatin1Char('\n')
                             + statusLine(connection);
    // The text has two lines of its own, account and status; the limit of three leaves room for
    // one of them to wrap before it is cut.
    auto *subtitleText = Text::plain(subtitle, textStyleOf(13, QFont::Normal, theme.hintText),
                                     Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 3, card);
    subtitleText->setObjectName(QStringLiteral("connectionSubtitle"));
    subtitleText->setWordWrap(true);
    texts->addWidget(subtitleText);
    row->addLayout(texts, 1);

    const bool on = connection.syncEnabled();
    auto *toggle = new SwitchToggle(card);
    toggle->setObjectName(QStringLiteral("connectionSwitch"));
    toggle->setAccessibleName(QStringLiteral("Sincronizzazione"));
    toggle->setChecked(on);
    toggle->setEnabled(!busy);
    // Inside the handler, toggle is the widget and self->toggle() the coroutine. With sync off, a
    // click gives wanted = true, the switch jumps back to off and the request starts. Setting it
    // back does not call the handler again, since setChecked() does not emit clicked.
    connect(toggle, &QCheckBox::clicked, this, [self, toggle, connection, on](bool wanted) {
        // The switch shows the stored value until the list is read again.
        toggle->setChecked(on);
        if (self)
            self->toggle(connection, wanted);
    });
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    auto *unlink = new QToolButton(card);
    unlink->setObjectName(QStringLiteral("connectionUnlink"));
    unlink->setToolTip(QStringLiteral("Scollega"));
    unlink->setAccessibleName(QStringLiteral("Scollega"));
    unlink->setAutoRaise(true);
    unlink->setIcon(QIcon(iconPixmap(QStringLiteral("link_off"), theme.primary, 22)));
    unlink->setIconSize(QSize(22, 22));
    unlink->setEnabled(!busy);
    // This is the page's own disconnect(), which hides the QObject function of the same name
    // within this class.
    connect(unlink, &QToolButton::clicked, this, [self, connection] {
        if (self)
            self->disconnect(connection);
    });
    row->addWidget(unlink, 0, Qt::AlignVCenter);
    return card;
}

// Turns one entry of m_rows into a widget owned by the parent; a position outside the rows gives
// null.
QWidget *CalendarConnectionsPage::rowWidget(int index, QWidget *parent)
{
    if (index < 0 || index >= m_rows.size())
        return nullptr;
    const Row row = m_rows.at(index);
    switch (row.kind) {
    case RowKind::Intro:
        return introWidget(parent);
    case RowKind::Progress: {
        auto *progress = new QProgressBar(parent);
        progress->setObjectName(QStringLiteral("connectionsProgress"));
        // An equal minimum and maximum of 0 makes Qt show a moving busy bar instead of a
        // percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedHeight(4);
        return progress;
    }
    // Both kinds are a single wrapped text and differ in wording, colour and object name.
    // makeRows() does not put them in the same list.
    case RowKind::Error:
    case RowKind::Empty: {
        const bool failed = row.kind == RowKind::Error;
        const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
        auto *shown = Text::plain(failed ? QStringLiteral("Impossibile caricare i collegamenti. Riprova.")
                                         : QStringLiteral("Nessun calendario collegato."),
                                  failed ? textStyleOf(14, QFont::Normal, errorTextColor(theme.mode)) : textStyleOf(14),
                                  Qt::AlignLeft | Qt::AlignTop, Text::Overflow::Clip, 0, parent);
        shown->setObjectName(failed ? QStringLiteral("connectionsError") : QStringLiteral("connectionsEmpty"));
        shown->setWordWrap(true);
        return shown;
    }
    case RowKind::Connection:
        return connectionCard(m_connections.at(row.index), parent);
    }
    return nullptr;
}

// Connection and flag are taken by value because the coroutine outlives the click, and the card it
// came from may be rebuilt during a wait. The question is asked for switching on, which starts
// copying in both directions; switching off goes straight to the service.
QCoro::Task<> CalendarConnectionsPage::toggle(CalendarConnection connection, bool enabled)
{
    if (isBusy() || !company().isAdministrator())
        co_return;
    const auto self = m_scope.self(this);
    const std::shared_ptr<CalendarConnectionService> service = m_service;
    if (enabled) {
        ConfirmQuestion question;
        question.objectName = QStringLiteral("connectionEnableQuestion");
        question.title = QStringLiteral("Attivare la sincronizzazione?");
        question.text = QStringLiteral(
            "Gli appuntamenti di questo calendario saranno importati in Morvane e gli appuntamenti aziendali "
            "saranno riportati nel calendario esterno. Le modifiche saranno sincronizzate in entrambe le direzioni. "
            "Usa un calendario aziendale dedicato, senza appuntamenti personali.");
        question.cancelLabel = QStringLiteral("Annulla");
        question.actionLabel = QStringLiteral("Attiva");
        question.labelsAsWritten = true;
        auto asking = askToConfirm(this, question);
        const bool confirmed = co_await std::move(asking);
        // The page may have been closed while the question was open, so a confirmed answer alone
        // is not enough to go on.
        if (!confirmed || !self)
            co_return;
    }
    // Set after the service call has returned without an exception. It carries the outcome past
    // the catch block, so that one check of the page serves both success and failure.
    bool switched = false;
    try {
        auto switching = service->setSyncEnabled(connection.id(), enabled);
        co_await std::move(switching);
        switched = true;
    } catch (const std::exception &failure) {
        qCInfo(lcCalendar).noquote() << "calendar synchronisation not switched:" << logText(failure);
    }
    if (!self)
        co_return;
    // No reload is needed on failure: the switch was already put back to the stored value when it
    // was clicked.
    if (!switched) {
        self->showMessage(
            QStringLiteral("Impossibile cambiare lo stato. Se una sincronizzazione è in corso, attendi e riprova."));
        co_return;
    }
    // The reload gives the card its new switch position and status line.
    auto loading = self->load();
    co_await std::move(loading);
}

// Follows the same steps as toggle(), but asks in every case, because unlinking deletes the saved
// credentials. When the service fails, the message is shown and the card stays; after success the
// reload takes it off the page.
QCoro::Task<> CalendarConnectionsPage::disconnect(CalendarConnection connection)
{
    if (isBusy() || !company().isAdministrator())
        co_return;
    const auto self = m_scope.self(this);
    // The local pointer keeps the service alive while the question is open and during the request,
    // even if the page is closed.
    const std::shared_ptr<CalendarConnectionService> service = m_service;
    ConfirmQuestion question;
    question.objectName = QStringLiteral("connectionUnlinkQuestion");
    question.title = QStringLiteral("Scollegare il calendario?");
    question.text = QStringLiteral("Le credenziali salvate in Morvane verranno eliminate. Gli appuntamenti e il "
                                   "calendario esterno rimarranno disponibili.");
    question.cancelLabel = QStringLiteral("Annulla");
    question.actionLabel = QStringLiteral("Scollega");
    question.labelsAsWritten = true;
    auto asking = askToConfirm(this, question);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self)
        co_return;
    bool removed = false;
    try {
        auto removing = service->disconnect(connection.id());
        co_await std::move(removing);
        removed = true;
    } catch (const std::exception &failure) {
        qCInfo(lcCalendar).noquote() << "calendar not unlinked:" << logText(failure);
    }
    if (!self)
        co_return;
    if (!removed) {
        self->showMessage(QStringLiteral("Impossibile scollegare il calendario. Riprova."));
        co_return;
    }
    auto loading = self->load();
    co_await std::move(loading);
}

// Chooses the dialog by provider key: "nextcloud" and "icloud" go to the DAV form, and any other
// key goes to the OAuth dialog. The buttons of this page send "google" and "microsoft365" that
// way.
QCoro::Task<> CalendarConnectionsPage::link(QString provider)
{
    if (!company().isAdministrator())
        co_return;
    const auto self = m_scope.self(this);
    bool linked = false;
    if (provider == QLatin1String("nextcloud") || provider == QLatin1String("icloud")) {
        auto linking = linkDavCalendar(this, company().id(), provider);
        linked = co_await std::move(linking);
    } else {
        auto linking = linkOAuthCalendar(this, company().id(), provider);
        linked = co_await std::move(linking);
    }
    // A dialog that ends without a link leaves the list as it is, so the reload is skipped. The
    // page is checked too, as it may have closed behind the dialog.
    if (!self || !linked)
        co_return;
    auto loading = self->load();
    co_await std::move(loading);
}
