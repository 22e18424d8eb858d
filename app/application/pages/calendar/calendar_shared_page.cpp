/*
 * Lists a company's calendar conflicts and shared appointments as tappable cards, and lets an
 * administrator settle the former and edit the latter. read() fetches both lists and returns a
 * closure that stores them; makeRows() flattens them into m_rows, and rowWidget() builds the
 * widget for one position in it, so the rows must be made again whenever the lists change. A tap
 * goes to resolve() or openAppointment(), which wait for a dialog and reload the page after a
 * change. Since the page can be destroyed during such a wait, both test a guarded pointer before
 * touching it again.
 */
#include "pages/calendar/calendar_shared_page.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "models/calendar/calendar_event_text.h"
#include "pages/calendar/appointment_dialog.h"
#include "pages/calendar/calendar_conflict_dialog.h"
#include "services/calendar/calendar_sync_service.h"
#include "services/log.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/controls/round_icon.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/controls/tap_card.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QProgressBar>
#include <QVBoxLayout>


namespace {

// An "event" that is missing or is not an object gives an empty object, so callers need no check
// of their own.
QJsonObject eventOf(const QJsonObject &row)
{
    return row.value(QLatin1String("event")).toObject();
}

} // namespace

// Evaluated in the constructor's initializer list, before the base class exists, so it must not
// depend on any page state. The object names set here are also lookup keys: the constructor finds
// the title by "calendarSharedTitle".
ListPage::Setup CalendarSharedPage::setupFor()
{
    Setup setup;
    setup.title = QStringLiteral("Appuntamenti condivisi");
    setup.actionIcon = QStringLiteral("add");
    setup.actionLabel = QStringLiteral("Appuntamento");
    Names &names = setup.names;
    names.body = QStringLiteral("calendarSharedBody");
    names.title = QStringLiteral("calendarSharedTitle");
    names.actionButton = QStringLiteral("calendarSharedAdd");
    names.list.list = QStringLiteral("calendarSharedList");
    return setup;
}

CalendarSharedPage::CalendarSharedPage(const SessionContext &context, QWidget *parent, BackendClient *client)
    : CalendarAdminPage(context, setupFor(),
                        {.refusal = QStringLiteral("Gestione riservata all\u2019amministratore aziendale."),
                         .refusedName = QStringLiteral("calendarSharedRefused"),
                         .mainName = QStringLiteral("calendarSharedMain"),
                         .mainSpacing = 8,
                         .syncFailure = QStringLiteral(
                             "Sincronizzazione non completata. Verifica lo stato in Calendari collegati e riprova."),
                         .syncInMenu = true},
                        parent, client)
{
    setObjectName(QStringLiteral("CalendarSharedPage"));
    // The title and button texts are set after this call, and each is skipped if its widget does
    // not exist.
    start();
    // Shown as written in every language, as the rest of the page.
    if (auto *title = findChild<Text *>(QStringLiteral("calendarSharedTitle")))
        title->setPlainText(QStringLiteral("Appuntamenti condivisi"));
    if (actionButton())
        actionButton()->setText(QStringLiteral("Appuntamento"));
}

CalendarSharedPage::~CalendarSharedPage() = default;

// Hides the button from other members; openAppointment() repeats the check, because cards lead
// there too.
bool CalendarSharedPage::showsActionButton() const
{
    return company().isAdministrator();
}

// The two requests run one after the other, and their results stay in locals until the returned
// closure runs. If either throws, no closure is returned and the page keeps both of its previous
// lists, never a new one beside an old one.
QCoro::Task<ListPage::Apply> CalendarSharedPage::read(std::optional<MemberPermission>)
{
    // The coroutine holds its own reference, so the service outlives both waits.
    const std::shared_ptr<CalendarSyncService> service = syncService();
    const QString companyId = company().id();
    auto readingAppointments = service->appointments(companyId);
    QList<QJsonObject> appointments = co_await std::move(readingAppointments);
    auto readingConflicts = service->conflicts(companyId);
    QList<CalendarConflict> conflicts = co_await std::move(readingConflicts);
    // Mutable because it moves the captured lists out, so it can deliver them only once. It
    // captures a plain `this` and must therefore run only while the page exists.
    co_return [this, appointments = std::move(appointments), conflicts = std::move(conflicts)]() mutable {
        m_appointments = std::move(appointments);
        m_conflicts = std::move(conflicts);
        markRead();
    };
}

// The progress and the failure stand in the page's own column, above the lists they leave as they were.
void CalendarSharedPage::addStates(QWidget *main, QVBoxLayout *column)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    auto *progress = new QProgressBar(main);
    progress->setObjectName(QStringLiteral("calendarSharedProgress"));
    // An equal minimum and maximum make Qt show a moving busy bar instead of a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(4);
    column->addWidget(progress);
    auto *error = Text::plain(QString(), textStyleOf(14, QFont::Normal, errorTextColor(theme.mode)),
                              Qt::AlignLeft | Qt::AlignTop);
    error->setObjectName(QStringLiteral("calendarSharedError"));
    error->setWordWrap(true);
    error->setContentsMargins(24, 8, 24, 0);
    column->addWidget(error);
    // showStates() uses both pointers without a null check, so this method has to run first.
    m_progress = progress;
    m_errorText = error;
}

void CalendarSharedPage::showStates(bool administrator)
{
    const bool busy = isBusy();
    // An error left from an earlier load does not count while a new load is running: on a retry
    // the message disappears at once and returns only if that load fails too.
    const bool failed = administrator && !isLoading() && error().has_value();
    m_progress->setVisible(administrator && busy);
    m_errorText->setPlainText(failed
                                  ? QStringLiteral("Impossibile caricare gli appuntamenti condivisi. Verifica che il "
                                                   "nuovo aggiornamento sia disponibile.")
                                  : QString());
    m_errorText->setVisible(failed);
    if (actionButton())
        actionButton()->setEnabled(!busy);
}

// Rebuilds the flat row list and returns its length. With 2 conflicts and 3 appointments it holds
// a heading, 2 conflicts, a heading, 3 appointments and the closing space: 8 rows. With both lists
// empty after a good load it holds 3: the heading, the empty notice and the space.
qsizetype CalendarSharedPage::makeRows(bool busy, bool failed)
{
    QList<Row> rows;
    if (!m_conflicts.isEmpty()) {
        rows.append({RowKind::ConflictHeading});
        for (int i = 0; i < m_conflicts.size(); ++i)
            rows.append({RowKind::Conflict, i});
    }
    rows.append({RowKind::AppointmentHeading});
    // The empty notice waits for a load that finished without failure; before that, an empty list
    // does not mean there are no appointments.
    if (!busy && !failed && m_appointments.isEmpty())
        rows.append({RowKind::Empty});
    // The stored index is the position in m_appointments, not in m_rows: with 2 conflicts, the
    // first appointment is row 4 but carries index 0.
    for (int i = 0; i < m_appointments.size(); ++i)
        rows.append({RowKind::Appointment, i});
    rows.append({RowKind::Room}); // the floating button leaves the last card readable
    m_rows = rows;
    return rows.size();
}

// Builds the frame shared by conflict and appointment cards; the caller adds the object name and
// the onActivate handler. The result is always a TapCard, which the casts in rowWidget() rely on.
QWidget *CalendarSharedPage::card(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    auto *card = new TapCard(parent);
    card->setProperty("morvaneRole", QStringLiteral("card"));
    card->setCursor(Qt::PointingHandCursor);
    card->setFocusPolicy(Qt::StrongFocus);
    card->setAccessibleName(title);
    // Taken once, when the card is built, so a card does not follow later changes by itself; the
    // tap handlers ask isBusy() again.
    card->setEnabled(!isBusy());
    // Routes the card's key presses through eventFilter(), which gives it keyboard activation.
    card->installEventFilter(this);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    // Appointment cards pass an empty icon, and their text then starts at the card's left margin.
    if (!icon.isEmpty())
        row->addWidget(roundIconLabel(icon, 20, 22, palette(), card), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *titleText = Text::plain(title, textStyleOf(15, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                                  Text::Overflow::Ellipsis, 2, card);
    titleText->setObjectName(QStringLiteral("sharedCardTitle"));
    titleText->setWordWrap(true);
    texts->addWidget(titleText);
    auto *subtitleText = Text::plain(subtitle, textStyleOf(13, QFont::Normal, theme.hintText),
                                     Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 2, card);
    subtitleText->setObjectName(QStringLiteral("sharedCardSubtitle"));
    subtitleText->setWordWrap(true);
    texts->addWidget(subtitleText);
    row->addLayout(texts, 1);
    return card;
}

// Builds the widget for one entry of m_rows, so makeRows() must have run on the current lists: the
// stored indexes are used on them directly. A position outside the rows gives null.
QWidget *CalendarSharedPage::rowWidget(int index, QWidget *parent)
{
    if (index < 0 || index >= m_rows.size())
        return nullptr;
    const Row row = m_rows.at(index);
    // The tap handlers capture this guarded pointer instead of `this`, so a handler that runs
    // after the page is gone does nothing.
    const auto self = m_scope.self(this);
    switch (row.kind) {
    case RowKind::ConflictHeading:
    case RowKind::AppointmentHeading: {
        const QString text =
            row.kind == RowKind::ConflictHeading
                ? QStringLiteral("Conflitti da risolvere (") + QString::number(m_conflicts.size()) + QLatin1Char(')')
                : QStringLiteral("Appuntamenti");
        auto *heading = Text::plain(text, textStyleOf(16, QFont::ExtraBold), Qt::AlignLeft | Qt::AlignBottom,
                                    Text::Overflow::Clip, 0, parent);
        heading->setObjectName(row.kind == RowKind::ConflictHeading ? QStringLiteral("conflictsHeading")
                                                                    : QStringLiteral("appointmentsHeading"));
        heading->setContentsMargins(0, 8, 0, 0);
        return heading;
    }
    case RowKind::Empty: {
        auto *empty = Text::plain(QStringLiteral("Nessun appuntamento condiviso. Puoi crearne uno o importarlo da un "
                                                 "calendario collegato."),
                                  textStyleOf(14), Qt::AlignLeft | Qt::AlignTop, Text::Overflow::Clip, 0, parent);
        empty->setObjectName(QStringLiteral("appointmentsEmpty"));
        empty->setWordWrap(true);
        return empty;
    }
    case RowKind::Conflict: {
        const CalendarConflict conflict = m_conflicts.at(row.index);
        QWidget *made = card(QStringLiteral("sync_alt"), conflict.title(),
                             QStringLiteral("Sono presenti versioni differenti."), parent);
        made->setObjectName(QStringLiteral("conflictCard"));
        // The conflict is captured by value, so the tap acts on what the card shows even if a
        // reload has replaced m_conflicts since.
        static_cast<TapCard *>(made)->onActivate = [self, conflict] {
            if (self && !self->isBusy())
                self->resolve(conflict);
        };
        return made;
    }
    case RowKind::Appointment: {
        const QJsonObject appointment = m_appointments.at(row.index);
        const QJsonObject event = eventOf(appointment);
        QWidget *made = card(QString(), CalendarEventText::title(event), CalendarEventText::period(event), parent);
        made->setObjectName(QStringLiteral("appointmentCard"));
        static_cast<TapCard *>(made)->onActivate = [self, appointment] {
            if (self && !self->isBusy())
                self->openAppointment(appointment);
        };
        return made;
    }
    case RowKind::Room: {
        auto *room = new QWidget(parent);
        room->setFixedHeight(72);
        return room;
    }
    }
    return nullptr;
}

// Consumes the key only for a TapCard that has a handler; everything else goes on to the base
// class. The busy check is left to the handler, so keyboard and mouse follow the same rule.
bool CalendarSharedPage::eventFilter(QObject *watched, QEvent *event)
{
    // A card has the keyboard's focus: Return or Space opens it as a click does.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        auto *card = dynamic_cast<TapCard *>(watched);
        if (card && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && card->onActivate) {
            card->onActivate();
            return true;
        }
    }
    return ListPage::eventFilter(watched, event);
}

// Opens the editor on `row`, or without one when it is empty, and reloads after a save. It does
// nothing while the page is busy or for a member who is not an administrator.
QCoro::Task<> CalendarSharedPage::openAppointment(std::optional<QJsonObject> row)
{
    if (isBusy() || !company().isAdministrator())
        co_return;
    // Taken before the first wait, while the page is known to exist.
    const auto self = m_scope.self(this);
    auto editing = editCalendarAppointment(this, company().id(), std::move(row));
    const std::optional<bool> saved = co_await std::move(editing);
    // Three outcomes end here without a reload: the page is gone, the editor gave no result, or it
    // reported that nothing was saved.
    if (!self || !saved || !*saved)
        co_return;
    auto loading = self->load();
    co_await std::move(loading);
}

// Asks which version to keep, sends the choice and reloads. `conflict` is taken by value, so it
// stays valid through the dialog and the request.
QCoro::Task<> CalendarSharedPage::resolve(CalendarConflict conflict)
{
    if (isBusy() || !company().isAdministrator())
        co_return;
    const auto self = m_scope.self(this);
    const std::shared_ptr<CalendarSyncService> service = syncService();
    auto choosing = CalendarConflictDialog::choose(conflict, this);
    const std::optional<QString> choice = co_await std::move(choosing);
    // A dialog closed without a choice sends nothing.
    if (!self || !choice)
        co_return;
    const QString id = conflict.id;
    // The revision sent is the one the user was shown, not one read again after the dialog.
    const QJsonValue revision = conflict.revision;
    // Carries the outcome past the catch block, so a single check of `self` covers success and
    // failure before the page is used.
    bool resolved = false;
    try {
        auto resolving = service->resolveConflict(id, revision, *choice);
        co_await std::move(resolving);
        resolved = true;
    } catch (const std::exception &failure) {
        qCInfo(lcCalendar).noquote() << "conflict not resolved:" << logText(failure);
    }
    if (!self)
        co_return;
    // A failure leaves the lists as they are; the message asks the user to refresh them.
    if (!resolved) {
        self->showMessage(QStringLiteral("La situazione è cambiata o una sincronizzazione è in corso. Aggiorna "
                                         "l\u2019elenco e riprova."));
        co_return;
    }
    auto loading = self->load();
    co_await std::move(loading);
}
