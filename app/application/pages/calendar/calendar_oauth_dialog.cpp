/*
 * Links a Google or Microsoft 365 calendar in steps: prepare() obtains an address and a request
 * id, openAuthorization() opens that address outside the dialog, loadCalendars() asks how the
 * request stands and fetches the calendars, and save() links the one picked. The steps share the
 * request, the calendars, the choice, the error and a busy flag, and refresh() derives the
 * widgets' state from them. Button, Escape and window close go through cancel(), which withdraws a
 * held request before closing. After an await the methods check that the dialog still exists
 * before touching it.
 */
#include "pages/calendar/calendar_oauth_dialog.h"

#include "pages/calendar/calendar_dialog_parts.h"
#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "screen/in_window_dialog.h"
#include "services/calendar/calendar_connection_service.h"
#include "services/log.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/dialog_buttons.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QIcon>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

bool loopbackHost(const QString &host)
{
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

CalendarOAuthDialog::CalendarOAuthDialog(QString companyId, QString provider, QWidget *parent, BackendClient *client)
    : QDialog(parent)
    , m_companyId(std::move(companyId))
    , m_provider(std::move(provider))
    , m_client(client ? client : &BackendClient::instance())
{
    setObjectName(QStringLiteral("calendarOAuthDialog"));
    setModal(true);
    // Whatever is not "google" counts as Microsoft 365, here and in signInOrigin().
    const QString heading = m_provider == QLatin1String("google") ? QStringLiteral("Collega Google Calendar")
                                                                  : QStringLiteral("Collega Microsoft 365");
    setWindowTitle(heading);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 22, 24, 18);
    outer->setSpacing(14);
    auto *headingText = Text::plain(heading, textStyleOf(20, QFont::Bold));
    headingText->setObjectName(QStringLiteral("oauthTitle"));
    outer->addWidget(headingText);

    QScrollArea *scroll = formScrollArea(this);
    m_scroll = scroll;
    scroll->setMinimumWidth(kContentWidth + 12);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *form = new QWidget;
    m_form = form;
    form->setMinimumWidth(kContentWidth);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(10);
    auto *intro = Text::plain(QStringLiteral("Autorizza l\u2019account nel sito del servizio. Poi torna qui e scegli "
                                             "il calendario da collegare. La password non viene richiesta da Morvane."),
                              textStyleOf(14));
    intro->setObjectName(QStringLiteral("oauthIntro"));
    intro->setWordWrap(true);
    column->addWidget(intro);

    m_prepare = dialogButton(QStringLiteral("Prepara collegamento"), QStringLiteral("oauthPrepare"),
                             QStringLiteral("primary"), form);
    // The returned task is dropped on purpose: a QCoro task starts at once and carries on without
    // its handle, as with the other buttons below.
    connect(m_prepare, &QPushButton::clicked, this, [this] { prepare(); });
    column->addWidget(m_prepare);
    m_open = dialogButton(QStringLiteral("Apri autorizzazione"), QStringLiteral("oauthOpen"),
                          QStringLiteral("outlined"), form);
    m_open->setIcon(QIcon(iconPixmap(QStringLiteral("open_in_new"), theme.primary, 18)));
    connect(m_open, &QPushButton::clicked, this, [this] { openAuthorization(); });
    column->addWidget(m_open);
    m_load =
        dialogButton(QStringLiteral("Carica calendari"), QStringLiteral("oauthLoad"), QStringLiteral("text"), form);
    connect(m_load, &QPushButton::clicked, this, [this] { loadCalendars(); });
    column->addWidget(m_load);

    // The pick is stored first and then refresh() runs, which enables the save button and rebuilds
    // the list around the stored id.
    const calendar_dialog_parts::CalendarPick pick =
        calendar_dialog_parts::calendarPick(QStringLiteral("oauthCalendar"), form, [this](std::optional<QString> id) {
            m_chosen = std::move(id);
            refresh();
        });
    m_choiceBox = pick.box;
    m_choice = pick.choice;
    column->addWidget(m_choiceBox);

    m_errorText = calendar_dialog_parts::errorLine(theme, QStringLiteral("oauthError"));
    column->addWidget(m_errorText);
    m_progress = calendar_dialog_parts::busyBar(QStringLiteral("oauthBusy"), form);
    column->addWidget(m_progress);
    column->addStretch();
    scroll->setWidget(form);
    // After setWidget(), which would otherwise leave the form painting its own background.
    form->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    m_cancel = dialogButton(QStringLiteral("Annulla"), QStringLiteral("oauthCancel"), QStringLiteral("text"), this);
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    m_save = dialogButton(QStringLiteral("Collega calendario"), QStringLiteral("oauthSave"), QStringLiteral("primary"),
                          this);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    outer->addLayout(buttons);
    // Gives the first state: with no address held, only the prepare button of the three steps
    // shows, and saving is disabled.
    refresh();
}

// The environment variable of the provider replaces the built-in origin; one that is unset or
// holds only spaces does not. A value that is no valid URL makes matchesSignIn() refuse every
// address, so no page opens.
QUrl CalendarOAuthDialog::signInOrigin(const QString &provider)
{
    const bool google = provider == QLatin1String("google");
    const QString configured =
        qEnvironmentVariable(google ? "MORVANE_OAUTH_SIGNIN_GOOGLE" : "MORVANE_OAUTH_SIGNIN_MICROSOFT365").trimmed();
    if (!configured.isEmpty())
        return QUrl(configured);
    return QUrl(google ? QStringLiteral("https://accounts.google.com")
                       : QStringLiteral("https://login.microsoftonline.com"));
}

// Compares scheme, host and port; path and query may be anything. The host must be equal as a
// whole, so one that merely begins with the expected name fails.
bool CalendarOAuthDialog::matchesSignIn(const QUrl &address, const QUrl &origin)
{
    // User info is refused because text before an "@" can look like the host while the real host
    // follows it.
    if (!address.isValid() || !origin.isValid() || address.host().isEmpty() || !address.userInfo().isEmpty())
        return false;
    const QString scheme = origin.scheme().toLower();
    // Plain http is accepted only when the origin itself is on this machine.
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && loopbackHost(origin.host())))
        return false;
    // Fills in a port left out on either side: for https, no port equals an explicit 443, while
    // 8443 differs from both.
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return address.scheme().toLower() == scheme && address.host().toLower() == origin.host().toLower()
           && address.port(defaultPort) == origin.port(defaultPort);
}

// Shared by "start", "status" and "cancel". The request id goes out as JSON null until a prepare
// has stored one. Failures pass through to the caller, which decides what to show.
QCoro::Task<CalendarConnectAnswer> CalendarOAuthDialog::call(QString action)
{
    // A local of the coroutine, so the service lives until the answer is in.
    CalendarConnectionService service(*m_client);
    auto calling = service.oauth(action, m_companyId, m_provider,
                                 m_requestId ? QJsonValue(*m_requestId) : QJsonValue(QJsonValue::Null));
    const QJsonObject answer = co_await std::move(calling);
    co_return CalendarConnectAnswer::fromMap(answer);
}

QCoro::Task<> CalendarOAuthDialog::prepare()
{
    if (m_busy)
        co_return;
    const auto self = m_scope.self(this);
    // Runs before the first await, so a second click already finds m_busy set and returns.
    beginRequest();
    bool prepared = false;
    try {
        auto calling = call(QStringLiteral("start"));
        const CalendarConnectAnswer answer = co_await std::move(calling);
        if (!self || !isVisible())
            co_return;
        // Both are needed: the address to open the page, the id for each later call. With one
        // missing, nothing is stored and the error below appears.
        if (answer.url && answer.requestId) {
            m_url = answer.url;
            m_requestId = answer.requestId;
            // An earlier choice and list belonged to another request and cannot be used with this
            // one.
            m_chosen.reset();
            m_calendars.clear();
            prepared = true;
        }
    } catch (const std::exception &failure) {
        qCInfo(lcCalendar).noquote() << "authorization not prepared:" << logText(failure);
    }
    // Checked again for the path through the catch, where the dialog may have gone during the wait
    // as well.
    if (!self || !isVisible())
        co_return;
    if (!prepared)
        m_error = QStringLiteral("Impossibile avviare l\u2019autorizzazione. Il servizio potrebbe non essere ancora "
                                 "disponibile.");
    m_busy = false;
    refresh();
}

QCoro::Task<> CalendarOAuthDialog::openAuthorization()
{
    const auto self = m_scope.self(this);
    // Strict parsing rejects a malformed address instead of repairing it. Without a stored address
    // the URL is empty, has no host and fails the match, which ends in the same error as a failed
    // launch.
    const QUrl address(m_url.value_or(QString()), QUrl::StrictMode);
    bool opened = false;
    if (matchesSignIn(address, signInOrigin(m_provider))) {
        auto launching = Platform::urlLauncher().launchUrl(address);
        opened = co_await std::move(launching);
    }
    if (!self || opened)
        co_return;
    m_error = QStringLiteral("Impossibile aprire la pagina di autorizzazione. Riprova.");
    refresh();
}

// Reads the state of the request once for each press; there is no polling. "ready" brings the
// calendars, "failed" and "expired" end the request, and any other status keeps it so the user can
// press again.
QCoro::Task<> CalendarOAuthDialog::loadCalendars()
{
    if (m_busy)
        co_return;
    const auto self = m_scope.self(this);
    beginRequest();
    try {
        auto calling = call(QStringLiteral("status"));
        const CalendarConnectAnswer answer = co_await std::move(calling);
        if (!self || !isVisible())
            co_return;
        const QString status = answer.status;
        if (status == QLatin1String("ready")) {
            // A ready answer without a list is malformed, unlike an empty list, which is valid and
            // gets its own message.
            if (!answer.calendars)
                throw FormatException(QStringLiteral("calendars missing"));
            m_calendars = *answer.calendars;
            if (m_calendars.isEmpty())
                m_error = QStringLiteral("Nessun calendario modificabile disponibile per questo account.");
        } else if (status == QLatin1String("failed") || status == QLatin1String("expired")) {
            // The request is dropped here, and so are its calendars: a link could only name it.
            m_error = QStringLiteral("Autorizzazione non completata o scaduta. Avvia un nuovo collegamento.");
            // Without the address refresh() shows the prepare button again, and without the id
            // cancel() has nothing to withdraw.
            m_url.reset();
            m_requestId.reset();
            m_calendars.clear();
            m_chosen.reset();
        } else {
            m_error = QStringLiteral("Completa l\u2019autorizzazione nella pagina del servizio, poi premi di nuovo "
                                     "Carica calendari.");
        }
    } catch (const std::exception &failure) {
        qCInfo(lcCalendar).noquote() << "authorization not read:" << logText(failure);
        if (!self || !isVisible())
            co_return;
        // The address and the id are kept, so the next press asks about the same request.
        m_error = QStringLiteral("Impossibile leggere l\u2019autorizzazione. Riprova.");
    }
    m_busy = false;
    refresh();
}

QCoro::Task<> CalendarOAuthDialog::save()
{
    // Repeats the condition refresh() uses for the button, because both optionals are dereferenced
    // below.
    if (m_busy || !m_chosen || !m_requestId)
        co_return;
    const auto self = m_scope.self(this);
    beginRequest();
    bool saved = false;
    try {
        CalendarConnectionService service(*m_client);
        auto finishing = service.finishOAuth(*m_requestId, *m_chosen);
        co_await std::move(finishing);
        // Reached only when finishOAuth() did not throw.
        saved = true;
    } catch (const std::exception &failure) {
        qCInfo(lcCalendar).noquote() << "calendar link not saved:" << logText(failure);
    }
    if (!self || !isVisible())
        co_return;
    m_busy = false;
    if (saved) {
        // Raised before done(), so that a reject or close event from here on goes to QDialog
        // instead of starting cancel().
        m_closing = true;
        done(Accepted);
        co_return;
    }
    // The dialog stays open with request and choice intact, so saving can be tried again.
    m_error = QStringLiteral("Collegamento non salvato. Se l\u2019autorizzazione è scaduta, ripeti la procedura.");
    refresh();
}

// The single way out without a link. It does nothing while a request runs, so the dialog cannot be
// dismissed in the middle of a save.
QCoro::Task<> CalendarOAuthDialog::cancel()
{
    if (m_busy || m_closing)
        co_return;
    const auto self = m_scope.self(this);
    m_busy = true;
    refresh();
    // The backend is told only if it has a request to drop. A failure is just logged, and the
    // dialog closes all the same.
    if (m_requestId) {
        try {
            auto calling = call(QStringLiteral("cancel"));
            co_await std::move(calling);
        } catch (const std::exception &failure) {
            qCInfo(lcCalendar).noquote() << "authorization not cancelled:" << logText(failure);
        }
    }
    if (!self || !isVisible())
        co_return;
    m_busy = false;
    m_closing = true;
    done(Rejected);
}

void CalendarOAuthDialog::beginRequest()
{
    m_busy = true;
    m_error.reset();
    refresh();
}

// Rebuilds what is shown from the members, so it can be called after any change and in any state.
// Code that changes one of those members calls it afterwards.
void CalendarOAuthDialog::refresh()
{
    const bool held = m_url.has_value();
    m_prepare->setVisible(!held);
    m_open->setVisible(held);
    m_load->setVisible(held);
    for (QPushButton *button : {m_prepare, m_open, m_load, m_cancel})
        button->setEnabled(!m_busy);
    m_choiceBox->setVisible(!m_calendars.isEmpty());
    m_choice->setEnabled(!m_busy);
    {
        // Clearing, filling and selecting would otherwise announce index changes that no user
        // made.
        const QSignalBlocker quiet(m_choice);
        m_choice->clear();
        const QFontMetrics metrics(m_choice->font());
        for (const RemoteCalendar &calendar : m_calendars) {
            const QString shown = calendar.name + QStringLiteral(" \u2014 ") + calendar.account;
            // Long entries are cut to fit the form; the full text stays available as the tooltip.
            m_choice->addItem(metrics.elidedText(shown, Qt::ElideRight, kContentWidth - 60), calendar.id);
            m_choice->setItemData(m_choice->count() - 1, shown, Qt::ToolTipRole);
        }
        // Clearing lost the selection, so it is found again by id. Index -1 shows no entry, which
        // makes the user choose one.
        m_choice->setCurrentIndex(m_chosen ? m_choice->findData(*m_chosen) : -1);
    }
    m_errorText->setPlainText(m_error.value_or(QString()));
    m_errorText->setVisible(m_error.has_value());
    m_progress->setVisible(m_busy);
    m_save->setEnabled(!m_busy && m_chosen.has_value() && m_requestId.has_value());
    // The dialog grows with what it shows (the buttons after a prepare, the calendar choice), up
    // to two thirds of the screen; past that the form scrolls.
    const QScreen *shownOn = screen();
    // With 900 pixels available the limit is 600: a form needing 450 gets 450, one needing 800
    // gets 600 and scrolls. The fixed 600 serves when there is no screen.
    const int limit = shownOn ? shownOn->availableGeometry().height() * 2 / 3 : 600;
    // Measured after the visibility changes above, as hidden widgets take no room in the size
    // hint.
    m_scroll->setMinimumHeight(std::min(m_form->sizeHint().height(), limit));
    adjustSize();
}

// QDialog calls this for Escape. The first time it leads to cancel(), which closes through done()
// once the backend has been told.
void CalendarOAuthDialog::reject()
{
    if (m_closing) {
        QDialog::reject();
        return;
    }
    cancel();
}

void CalendarOAuthDialog::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        QDialog::closeEvent(event);
        return;
    }
    // Ignoring the event keeps the window open while cancel() waits for its answer; done() closes
    // it later.
    event->ignore();
    cancel();
}

void CalendarOAuthDialog::keyPressEvent(QKeyEvent *event)
{
    // The back action (Alt+Left, a back key) runs "Annulla" as Escape does.
    if (event->key() == Qt::Key_Back || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)) {
        reject();
        event->accept();
        return;
    }
    // Other keys keep QDialog's handling, Escape included, which arrives at reject() above.
    QDialog::keyPressEvent(event);
}

// True only when save() succeeded; cancelling gives false. The dialog uses the process-wide
// client, as none is passed.
QCoro::Task<bool> linkOAuthCalendar(QWidget *parent, QString companyId, QString provider)
{
    auto *dialog =
        new CalendarOAuthDialog(std::move(companyId), std::move(provider), parent ? parent->window() : nullptr);
    auto showing = showInWindowDialog(dialog);
    // Only the returned code is read here, since showInWindowDialog() deletes the dialog when it
    // closes.
    const int result = co_await std::move(showing);
    co_return result == QDialog::Accepted;
}
