/*
 * Holds the state of the safe's page and carries out every step the user takes, while the views
 * only read it and call back. Steps that wait are coroutines; most run through operation(), which
 * admits one at a time, sets the busy flag and turns failures into an Italian message. Each
 * remembers the generation it began in, and clear() raises that number, so a result that arrives
 * after a lock is dropped. Secrets live in input fields created here, which clear() empties.
 * Changes reach the page through rebuild(), which emits changed().
 */
#include "pages/safe/safe_screen.h"

#include "backend_client/backend_exception.h"
#include "platform/clipboard.h"
#include "platform/platform.h"
#include "services/safe/safe_authentication_failure.h"
#include "services/safe/safe_core_errors.h"
#include "services/safe/safe_device_store.h"
#include "services/safe/safe_locked.h"
#include "services/safe/safe_service.h"
#include "services/safe/safe_unsupported.h"
#include "utils/app_exception.h"
#include "utils/secret_clipboard.h"

#include "reserved_content.h"
#include "safe_password_generator.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

using morvane::safe::SafeScope;

// Counted in QString's UTF-16 units. pasteField() refuses a longer text whole instead of cutting
// it, so 16384 units pass and 16385 do not.
constexpr int kMaximumPaste = 16384;

const QString kSafeUnavailable = QStringLiteral("Cassaforte non disponibile. Verifica la connessione e riprova.");

// Secret inputs stay out of predictive keyboards and their learning.
void markSensitive(QWidget *field)
{
    // Adds to the hints already there: pinField() sets digits-only first and relies on it
    // surviving this call.
    field->setInputMethodHints(field->inputMethodHints() | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                               | Qt::ImhNoAutoUppercase);
}

QLineEdit *pinField(QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    field->setMaxLength(6);
    // The pattern also accepts fewer than six digits, or nothing could be typed one digit at a
    // time. A full length is therefore not guaranteed here, and changePin() checks it.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), field));
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    markSensitive(field);
    return field;
}

// The failures after which the page may not stay open.
bool locksPage(const std::exception_ptr &failure)
{
    // Rethrowing is how a stored exception is sorted by its type; nothing leaves this function.
    try {
        std::rethrow_exception(failure);
    } catch (const SafeLocked &) {
        return true;
    } catch (const PostgrestException &error) {
        // 42501 is PostgreSQL's code for insufficient privilege. A device that is not linked yet
        // comes with the same code but leaves the page open, since errorText() has its own advice
        // for that case.
        return error.code() == QLatin1String("42501")
               && !error.message().contains(QLatin1String("safe_device_not_linked"));
    } catch (...) {
        return false;
    }
}

// Picks the wording: account mode has one PIN for all devices, device mode one for this device.
QString mode(bool accountMode, const QString &account, const QString &device)
{
    return accountMode ? account : device;
}

} // namespace

SafeScreen::SafeScreen(Company company, SafeSession &session, QWidget &owner)
    : m_company(std::move(company))
    , m_safe(&session)
    , m_recovery(std::make_shared<SafeRecoveryFlow>(session))
    , m_entries(std::make_shared<SafeEntriesFlow>(session))
    , m_import(std::make_shared<SafeImportFlow>(session))
    , m_devices(std::make_shared<SafeDevicesFlow>(session))
    , m_export(std::make_shared<SafeExportFlow>(session))
{
    // A flow's own step goes on touching the flow after its waits: a step still running when the
    // screen goes keeps the flows it may reach.
    m_scope.keep(m_recovery);
    // The other flows are kept for the same reason; a new flow whose steps wait needs its own line
    // here.
    m_scope.keep(m_entries);
    m_scope.keep(m_import);
    m_scope.keep(m_devices);
    m_scope.keep(m_export);
    buildFields(owner);
    // Any lock of the session (idle, expiry, the member's session ending, a lowered access) wipes
    // the screen.
    connect(m_safe, &SafeSession::wiped, this, &SafeScreen::clear);
    // The application object outlives the screen; with the screen as receiver, Qt drops the
    // connection when the screen is destroyed.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &SafeScreen::onApplicationState);
}

SafeScreen::~SafeScreen()
{
    // dispose() may already have run before destruction; the flag keeps the teardown from running
    // twice.
    if (!m_state.disposed)
        dispose();
}

// Creates the inputs as hidden children of the owner. A view later takes them over, as SafePinView
// does with the recovery code, while the screen keeps the pointers to read and wipe them.
void SafeScreen::buildFields(QWidget &owner)
{
    const auto line = [this, &owner](bool secret) {
        auto *field = new QLineEdit(&owner);
        if (secret) {
            field->setEchoMode(QLineEdit::Password);
            markSensitive(field);
        }
        field->setInputMethodHints(field->inputMethodHints() | Qt::ImhNoPredictiveText);
        // textEdited fires for the user's typing only, so the setText() calls of clear() and
        // edit() do not count as activity.
        connect(field, &QLineEdit::textEdited, this, [this] { activity(); });
        field->hide();
        return field;
    };
    m_title = line(false);
    m_username = line(false);
    m_password = line(true);
    m_generated = line(true);
    m_notes = new QPlainTextEdit(&owner);
    markSensitive(m_notes);
    m_notes->hide();
    // QPlainTextEdit has no signal for user edits alone, and textChanged also fires when edit()
    // fills the notes. The focus test leaves out such changes while the user is elsewhere.
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        if (m_notes->hasFocus())
            activity();
    });
    m_recoveryCode = line(true);
    m_recoveryCode->setMaxLength(80);
    m_currentPin = pinField(&owner);
    m_newPin = pinField(&owner);
    m_repeatPin = pinField(&owner);
    // pinField() does not connect its fields, unlike the helper above, so they get their activity
    // signal and are hidden here.
    for (QLineEdit *field : {m_currentPin, m_newPin, m_repeatPin}) {
        connect(field, &QLineEdit::textEdited, this, [this] { activity(); });
        field->hide();
    }
    m_search = new QLineEdit(&owner);
    m_search->setObjectName(QStringLiteral("safeSearch"));
    m_search->setPlaceholderText(QStringLiteral("Cerca titolo o utente"));
    m_search->setClearButtonEnabled(true);
    // textChanged also covers the screen's own changes, so when toggleSearch() empties the text
    // the entries are filtered again at once.
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        activity();
        rebuild();
    });
}

QCoro::Task<> SafeScreen::initialize()
{
    // The pattern of the waiting steps: after a wait the screen may be gone (self is then false)
    // or wiped (the generation has moved on). Members may be touched only after self has been
    // tested.
    const auto self = m_scope.self(this);
    const quint64 generation = m_state.generation;
    std::exception_ptr failure;
    try {
        // The session pointer becomes null when the session is destroyed; this is then reported
        // like any other failure.
        if (!m_safe)
            throw SafeLocked();
        auto connecting = m_safe->connect(m_company.id());
        co_await std::move(connecting);
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing needs undoing when the generation is stale: the clear() that raised it has already
    // reset the busy flag.
    if (!self || !current(generation))
        co_return;
    if (failure)
        m_state.message = errorText(failure);
    m_state.busy = false;
    rebuild();
}

void SafeScreen::retry()
{
    // initialize() does not set the busy flag itself, so it is set here before the first redraw.
    // onApplicationState() does the same.
    m_state.busy = true;
    m_state.message.clear();
    rebuild();
    initialize();
}

void SafeScreen::activity()
{
    if (m_safe)
        m_safe->activity();
}

void SafeScreen::typeDigit(QChar digit)
{
    // The entry decides whether the digit is taken; the views are redrawn only if it was.
    if (!m_state.busy && m_safe->store() && m_pin.type(digit))
        rebuild();
}

void SafeScreen::eraseDigit()
{
    if (!m_state.busy && m_safe->store() && m_pin.erase())
        rebuild();
}

void SafeScreen::unlock()
{
    runUnlock();
}

QCoro::Task<> SafeScreen::runUnlock()
{
    // Does not use operation(), which refuses to start while the safe is locked, the very state
    // this step begins in.
    if (m_state.busy || !m_safe->store())
        co_return;
    const bool restore = m_recovery->restoring();
    // The argument is true when a PIN is being chosen, on a restore or where no record exists. The
    // first press then gives Repeat, and the second gives Ready or Mismatch. With an existing
    // record a full PIN needs no repetition.
    switch (m_pin.submit(restore || !m_safe->storeExists())) {
    case SafePinEntry::Step::Incomplete:
        co_return;
    case SafePinEntry::Step::Repeat:
        m_state.message.clear();
        rebuild();
        co_return;
    case SafePinEntry::Step::Mismatch:
        m_state.message = QStringLiteral("I PIN non coincidono. Riprova.");
        rebuild();
        co_return;
    case SafePinEntry::Step::Ready:
        break;
    }
    const auto self = m_scope.self(this);
    // The session can belong to someone else and end before the screen does, so it is watched
    // separately and tested after each wait.
    const QPointer<SafeSession> safe(m_safe);
    const quint64 generation = m_state.generation;
    const QString pin = m_pin.take();
    m_state.busy = true;
    m_state.message.clear();
    rebuild();
    // The failure is stored because refreshing the record below has to wait, and C++ does not
    // allow co_await inside a catch block.
    std::exception_ptr failure;
    bool entered = false;
    try {
        if (restore) {
            auto restoring = m_recovery->restore(pin, m_recoveryCode->text());
            entered = co_await std::move(restoring);
        } else {
            auto unlocking = m_safe->unlock(pin, std::nullopt, QString());
            entered = co_await std::move(unlocking);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !safe || !current(generation))
        co_return;
    if (entered) {
        // The code has served its purpose once the safe is open and is not left in the field.
        m_recoveryCode->setText(QString());
        if (m_import->waiting()) {
            // The file waits for exactly one writable area of its target.
            if (const std::optional<SafeSpace> target = m_import->waitingArea()) {
                // openArea() runs as an operation, which returns at once while busy is set, so the
                // flag has to go first. The operation sets it again for its own duration.
                m_state.busy = false;
                openArea(*target);
                co_return;
            }
            // The safe stays open in this case: the user sees the message and can go on without
            // the import.
            m_state.message = QStringLiteral("L’area scelta non è disponibile per l’importazione.");
        }
    }
    if (failure) {
        // The screen follows a record made or removed meanwhile.
        try {
            // If the refresh fails as well, its error is the one shown in place of the first.
            auto refreshing = m_safe->refreshStore();
            co_await std::move(refreshing);
            if (!self || !safe || !current(generation))
                co_return;
            m_state.message = errorText(failure);
        } catch (...) {
            if (!self || !safe || !current(generation))
                co_return;
            m_state.message = errorText(std::current_exception());
        }
    }
    m_state.busy = false;
    rebuild();
}

// ---- Access check, operations, errors ------------------------------------------------------------

QCoro::Task<> SafeScreen::operation(Action action)
{
    // One step at a time: a second call during a wait returns without effect, and so does a call
    // on a locked safe.
    if (m_state.busy || locked())
        co_return;
    const auto self = m_scope.self(this);
    const quint64 generation = m_state.generation;
    activity();
    m_state.busy = true;
    m_state.message.clear();
    rebuild();
    std::exception_ptr failure;
    try {
        // The action is a by-value parameter and so lives in this coroutine's frame. The lambda
        // coroutines passed in reach their captures through it during their waits and would dangle
        // if it were a reference to the caller's temporary.
        co_await action(generation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failure from before a wipe is not shown, since it belongs to a screen the user no longer
    // sees.
    if (failure && current(generation)) {
        if (locksPage(failure))
            lock();
        // After the lock too, so the reason stays on the PIN screen.
        m_state.message = errorText(failure);
    }
    // After a wipe the flag may already belong to a newer step. If this one began in generation 4
    // and a lock made it 5, an unlock may be running under 5, and clearing busy here would let a
    // further step in beside it.
    if (current(generation))
        m_state.busy = false;
    rebuild();
}

QString SafeScreen::errorText(const std::exception_ptr &failure) const
{
    try {
        // The order of the tests matters. Known message texts come first, then the codes, because
        // a device that is not linked also carries 42501 and would otherwise get the general
        // refusal.
        std::rethrow_exception(failure);
    } catch (const SafeAuthenticationFailure &) {
        // The same exception means three things depending on the state: a wrong recovery code
        // while restoring, a wrong PIN while locked, and unreadable content once the safe is open.
        if (m_recovery->restoring())
            return QStringLiteral("Codice di recupero non corretto.");
        return locked() ? QStringLiteral("PIN non corretto.")
                        : QStringLiteral("Il contenuto cifrato non è verificabile.");
    } catch (const SafeUnsupported &) {
        return QStringLiteral("Apri la cassaforte dall’app installata.");
    } catch (const PostgrestException &error) {
        const QString &message = error.message();
        if (message == QLatin1String("safe_pin_incorrect"))
            return QStringLiteral("PIN non corretto.");
        if (message == QLatin1String("safe_recovery_incorrect"))
            return QStringLiteral("Codice di recupero non corretto.");
        if (message == QLatin1String("safe_pin_wait"))
            return QStringLiteral("Troppi tentativi. Attendi prima di riprovare.");
        if (message == QLatin1String("safe_account_exists"))
            return QStringLiteral("Il PIN è già configurato. Usa il PIN del tuo account.");
        if (message == QLatin1String("safe_area_not_initialized"))
            return QStringLiteral("L’amministratore della cassaforte deve aprire questa area una prima volta.");
        if (message.contains(QLatin1String("safe_device_not_linked")))
            return QStringLiteral(
                "Questo dispositivo deve essere collegato alla cassaforte da un dispositivo già autorizzato.");
        // A changed entry: 409 (PT409) from the backend, 40001 from one before it said so.
        if (error.code() == QLatin1String("PT409") || error.code() == QLatin1String("40001"))
            return QStringLiteral("La voce è stata modificata. Riaprila prima di salvare.");
        if (error.code() == QLatin1String("42501"))
            return QStringLiteral("Accesso alla cassaforte non autorizzato.");
        return kSafeUnavailable;
    } catch (const StateException &error) {
        // Only the text about too many attempts is passed on to the user; any other state error
        // becomes the general one.
        return error.message().startsWith(QLatin1String("Troppi tentativi")) ? error.message() : kSafeUnavailable;
    } catch (const FormatException &error) {
        // Shown word for word, so the text given to a FormatException has to be fit for the user.
        return error.message();
    } catch (...) {
        return kSafeUnavailable;
    }
}

// ---- Locking ---------------------------------------------------------------------------------------

void SafeScreen::lock()
{
    // The session wipes itself and then the page (wiped()).
    if (m_safe)
        m_safe->lock();
    else
        clear();
}

// Shared by a full wipe and by closing the editor. It does not redraw; that is left to the
// callers.
void SafeScreen::clearEntryFields()
{
    // setText and setPlainText also drop the fields' undo history.
    m_title->setText(QString());
    m_username->setText(QString());
    m_password->setText(QString());
    m_notes->setPlainText(QString());
}

void SafeScreen::clear()
{
    State &s = m_state;
    // Raised before anything else so that steps still waiting see a different number and drop
    // their results. The message is left alone on purpose of the callers: changePin() and
    // operation() set theirs after the lock, and it stays on the PIN screen.
    ++s.generation;
    s.awaitingLink.reset();
    m_entries->clear();
    m_pin.clear();
    m_search->setText(QString());
    s.searchOpen = false;
    s.changePinOpen = false;
    m_currentPin->setText(QString());
    m_newPin->setText(QString());
    m_repeatPin->setText(QString());
    s.passwordShown = false;
    m_devices->close();
    m_recovery->abandon();
    m_export->disarm();
    m_recoveryCode->setText(QString());
    s.generatorOpen = false;
    s.generatedShown = false;
    m_generated->setText(QString());
    m_import->abandon();
    clearEntryFields();
    // Remembered until the rebuild() below passes it on, so the page learns that this change was a
    // wipe.
    m_wiped = true;
    if (!s.disposed) {
        s.busy = false;
        rebuild();
    }
}

void SafeScreen::dispose()
{
    // Set first, so that no rebuild() during the teardown sends changed() to a page that is going
    // away.
    m_state.disposed = true;
    m_recovery->abandon();
    m_import->abandon();
    // Leaving the page locks the safe: the session keeps no key for a page that is gone.
    if (m_safe) {
        // Cut off before locking, because the session's wiped signal would otherwise call clear()
        // here; that happens explicitly at the end instead.
        disconnect(m_safe, nullptr, this, nullptr);
        m_safe->lock();
    }
    m_generated->setText(QString());
    clear();
}

void SafeScreen::onApplicationState(Qt::ApplicationState state)
{
    // Every state other than active locks, so merely losing the focus to another application is
    // enough.
    if (state != Qt::ApplicationActive) {
        lock();
        return;
    }
    // On return the session is connected again only if it has no record store. The busy test keeps
    // a second initialize() from starting beside one that is running.
    if (!m_safe->store() && !m_state.disposed && !m_state.busy) {
        m_state.busy = true;
        rebuild();
        initialize();
    }
}

// ---- Back ---------------------------------------------------------------------------------

bool SafeScreen::back()
{
    // Undoes one layer per call, tested from the topmost down. From an entry being edited the
    // calls lead to the entry as shown, then to the list, then to the areas, and the last one
    // locks. The result is true only when it locked; while busy nothing happens.
    State &s = m_state;
    if (s.busy)
        return false;
    if (s.changePinOpen) {
        cancelChangePin();
    } else if (m_recovery->package() || m_recovery->restoring()) {
        m_recovery->abandon();
        m_recoveryCode->setText(QString());
        m_pin.clear();
        rebuild();
    } else if (s.awaitingLink && !m_safe->openArea()) {
        forgetAwaitingLink();
    } else if (m_import->table()) {
        cancelImport();
    } else if (m_devices->rows()) {
        // Two layers: a selected row is left first, and the list closes on the next call.
        if (m_devices->selected()) {
            m_devices->deselect();
            rebuild();
        } else {
            closeRows();
        }
    } else if (m_export->armed()) {
        disarmExport();
    } else if (m_entries->editing() && m_entries->edited()) {
        // Taken as a copy because selectEntry() makes the flow set its edited entry anew while the
        // argument is still in use. The fields are filled again from it, so unsaved typing is
        // dropped.
        const SafeEntry entry = *m_entries->edited();
        selectEntry(entry);
    } else if (m_safe->openArea() && !m_entries->editing() && !m_entries->selected()) {
        backToAreas();
    } else if (!m_safe->openArea() || locked()) {
        lock();
        return true;
    } else {
        leaveEditor();
    }
    return false;
}

void SafeScreen::backToAreas()
{
    // The open area's entries go with it; the company grant takes the area's place.
    clear();
    try {
        // Has to follow clear(), which empties the entries and drops steps still waiting under the
        // area being left.
        m_safe->openAreas();
    } catch (const std::exception &) {
        return; // the session locked, and the page with it
    }
    rebuild();
}

void SafeScreen::toggleSearch()
{
    if (locked() || !m_safe->openArea() || m_state.busy)
        return;
    m_state.searchOpen = !m_state.searchOpen;
    // A filter left in a closed search box would go on hiding entries with nothing on screen to
    // explain it.
    if (!m_state.searchOpen)
        m_search->setText(QString());
    rebuild();
}

// ---- Areas and entries -----------------------------------------------------------------------------

void SafeScreen::openArea(const SafeSpace &area)
{
    // The area is copied into the lambda and again into runOpen(), since the caller's reference
    // need not last through the waits.
    operation([this, area](quint64 generation) { return runOpen(area, generation); });
}

QCoro::Task<> SafeScreen::runOpen(SafeSpace area, quint64 generation)
{
    const auto self = m_scope.self(this);
    auto opening = m_safe->openArea(area);
    SafeSession::AreaContents contents = co_await std::move(opening);
    if (!self || !current(generation))
        co_return;
    // The area is remembered so the page can show that this device waits to be linked.
    // forgetAwaitingLink(), back() or a wipe drops it.
    if (contents.opening == SafeSession::Opening::NotLinked) {
        m_state.awaitingLink = area;
        rebuild();
        co_return;
    }
    if (contents.opening != SafeSession::Opening::Opened)
        co_return;
    // A file picked for this area is read once it is open; one for another area is dropped.
    const std::optional<SafeImportSource> source = m_import->take(area.id());
    // The area's grant replaced the previous one: nothing shown under that one stays.
    clear();
    // The order is fixed: the file is taken before clear(), which abandons the import, and the
    // entries are put in after it, since it empties them. The wipe also raised the generation, so
    // operation() leaves the busy flag alone, which clear() has already reset.
    m_entries->replace(std::move(contents.entries));
    if (source) {
        // Once this operation has ended, so the load runs as an operation of its own.
        QTimer::singleShot(0, this, [this, source = *source, generation = m_state.generation] {
            // The number captured is the one clear() has just produced, so a lock before the timer
            // fires discards the file.
            if (current(generation))
                loadImport(source);
        });
    }
}

void SafeScreen::createArea(bool personal)
{
    // The returned task is awaited by operation(), which also reports its failure.
    operation([this, personal](quint64) { return m_safe->createArea(personal); });
}

bool SafeScreen::matchesSearch(const SafeEntry &entry) const
{
    return SafeEntriesFlow::matches(entry, m_search->text());
}

bool SafeScreen::canReadField()
{
    // Counts as use of the safe even when the answer is no, so this is more than a plain test. It
    // is asked again at each step that shows or copies a field, because access may have changed
    // since the last redraw.
    activity();
    if (m_state.busy || locked() || !m_safe->openArea())
        return false;
    return m_safe->allows();
}

bool SafeScreen::canUseGenerator()
{
    activity();
    if (m_state.busy || locked() || !m_safe->openArea())
        return false;
    // Asks for the stronger access, since its callers put new values into an entry; showing and
    // copying need only allows().
    return m_safe->allows(true);
}

bool SafeScreen::canGenerate() const
{
    // Excluding look-alikes does not count: it only narrows the sets, and with all four off there
    // is nothing to draw from.
    return m_state.uppercase || m_state.lowercase || m_state.digits || m_state.symbols;
}

void SafeScreen::selectEntry(const SafeEntry &entry)
{
    if (!canReadField())
        return;
    // edit() loads the fields and makes the entry the edited one; select() has to follow so that
    // the entry ends up selected and not left in editing.
    edit(entry);
    m_entries->select(entry);
    rebuild();
}

void SafeScreen::edit(const std::optional<SafeEntry> &entry)
{
    activity();
    if (locked() || !m_safe->openArea() || !m_safe->allows())
        return;
    // A password generated for the previous entry must not be offered for this one.
    m_state.generatorOpen = false;
    m_generated->setText(QString());
    m_entries->edit(entry);
    // Each entry opens with its password masked, even if the previous one was shown.
    m_state.passwordShown = false;
    if (entry) {
        const auto &content = entry->content();
        // The content holds UTF-8 strings; save() turns the fields back with toStdString(), which
        // also gives UTF-8.
        m_title->setText(QString::fromUtf8(content.title()));
        m_username->setText(QString::fromUtf8(content.username()));
        m_password->setText(QString::fromUtf8(content.password()));
        m_notes->setPlainText(QString::fromUtf8(content.notes()));
    } else {
        clearEntryFields();
    }
    rebuild();
}

void SafeScreen::leaveEditor()
{
    m_entries->leave();
    m_state.passwordShown = false;
    closeEditorFields();
    rebuild();
}

// Does not redraw, because save() and remove() call it inside an operation that redraws when it
// ends.
void SafeScreen::closeEditorFields()
{
    m_state.generatorOpen = false;
    m_generated->setText(QString());
    clearEntryFields();
}

void SafeScreen::save()
{
    operation([this](quint64 generation) -> QCoro::Task<> {
        const auto self = m_scope.self(this);
        // Only the title is trimmed: "  Mail " is saved as "Mail", while spaces in the password or
        // notes stay, as they may be part of them. If the save fails without locking, the fields
        // keep their text for another try.
        morvane::safe::ReservedContent content(m_title->text().trimmed().toStdString(),
                                               m_username->text().toStdString(), m_password->text().toStdString(),
                                               m_notes->toPlainText().toStdString());
        auto saving = m_entries->save(std::move(content));
        co_await std::move(saving);
        if (self && current(generation))
            closeEditorFields();
    });
}

void SafeScreen::remove()
{
    // Needs both the user's confirmation and an existing entry; a new one that was never saved has
    // nothing to remove.
    if (!m_entries->deleteConfirmed() || !m_entries->edited())
        return;
    operation([this](quint64 generation) -> QCoro::Task<> {
        const auto self = m_scope.self(this);
        auto removing = m_entries->remove();
        const bool removed = co_await std::move(removing);
        // A result of false leaves the editor open with its fields as they are.
        if (self && removed && current(generation))
            closeEditorFields();
    });
}

void SafeScreen::setDeleteConfirmed(bool confirmed)
{
    m_entries->setDeleteConfirmed(confirmed);
    rebuild();
}

void SafeScreen::togglePasswordShown()
{
    // Checked for hiding as well as showing, so a locked or busy page ignores the toggle.
    if (!canReadField())
        return;
    m_state.passwordShown = !m_state.passwordShown;
    rebuild();
}

void SafeScreen::toggleGeneratedShown()
{
    if (!canReadField())
        return;
    m_state.generatedShown = !m_state.generatedShown;
    rebuild();
}

void SafeScreen::copyField(const QString &text, const QString &label)
{
    if (!canReadField() || text.isEmpty())
        return;
    try {
        SecretClipboard::instance().copy(text);
    } catch (const std::exception &) {
        m_state.message = QStringLiteral("Copia negli appunti non disponibile.");
        rebuild();
        return;
    }
    // The notice names the field only; the copied text is not part of it.
    emit notice(label + QStringLiteral(": copiato negli appunti"));
}

void SafeScreen::pasteField(QLineEdit *field)
{
    if (!canUseGenerator())
        return;
    std::optional<QString> text;
    try {
        text = Platform::clipboard().text();
    } catch (const std::exception &) {
        m_state.message = QStringLiteral("Incolla dagli appunti non disponibile.");
        rebuild();
        return;
    }
    // Asked again once the clipboard has been read: if the safe locked in the meantime, nothing
    // may be written into a field that was just wiped.
    if (!canUseGenerator() || !text)
        return;
    if (text->size() > kMaximumPaste) {
        m_state.message = QStringLiteral("Il testo negli appunti è troppo lungo.");
    } else {
        field->setText(*text);
        // Whichever field receives the text, the password goes back to being masked.
        m_state.passwordShown = false;
    }
    rebuild();
}

void SafeScreen::toggleGenerator()
{
    if (!canUseGenerator())
        return;
    m_state.generatorOpen = !m_state.generatorOpen;
    // Opening and closing both start empty, so an old suggestion does not reappear.
    m_generated->setText(QString());
    rebuild();
}

void SafeScreen::setGeneratorLength(int length)
{
    // 5 becomes 8 and 80 becomes 64. If the bounded value is the current one, for example 5 asked
    // for at length 8, the suggestion already generated stays.
    const int bounded = std::clamp(length, 8, 64);
    if (bounded == m_state.length)
        return;
    m_state.length = bounded;
    m_generated->setText(QString());
    rebuild();
}

void SafeScreen::setGeneratorOption(Option option, bool on)
{
    switch (option) {
    case Option::Uppercase:
        m_state.uppercase = on;
        break;
    case Option::Lowercase:
        m_state.lowercase = on;
        break;
    case Option::Digits:
        m_state.digits = on;
        break;
    case Option::Symbols:
        m_state.symbols = on;
        break;
    case Option::ExcludeLookAlikes:
        m_state.excludeLookAlikes = on;
        break;
    }
    // The shown suggestion was made under the old options, so it goes and the user generates a new
    // one.
    m_generated->setText(QString());
    rebuild();
}

void SafeScreen::generatePassword()
{
    // Tested here as well as in the views, since a generator asked for no character set has
    // nothing to work with.
    if (!canUseGenerator() || !canGenerate())
        return;
    try {
        morvane::safe::SafePasswordGenerator::Options options;
        options.length = m_state.length;
        options.uppercase = m_state.uppercase;
        options.lowercase = m_state.lowercase;
        options.digits = m_state.digits;
        options.symbols = m_state.symbols;
        options.excludeLookAlikes = m_state.excludeLookAlikes;
        std::string generated =
            callSafeCore([&options] { return morvane::safe::SafePasswordGenerator().generate(options); });
        m_generated->setText(QString::fromStdString(generated));
        std::fill(generated.begin(), generated.end(), '\0');
        // A new suggestion starts masked, even if the previous one was being shown.
        m_state.generatedShown = false;
    } catch (const std::exception &) {
        m_state.message = QStringLiteral("Generazione non disponibile su questo dispositivo.");
    }
    rebuild();
}

void SafeScreen::useGeneratedPassword()
{
    if (!canUseGenerator() || m_generated->text().isEmpty())
        return;
    // Copied before the suggestion is emptied. This only fills the editor; the entry changes when
    // save() runs.
    m_password->setText(m_generated->text());
    m_generated->setText(QString());
    m_state.generatorOpen = false;
    m_state.passwordShown = false;
    rebuild();
}

// ---- Devices and users -----------------------------------------------------------------------------

void SafeScreen::showDevices()
{
    operation([this](quint64) { return m_devices->show(); });
}

void SafeScreen::selectRow(const QJsonObject &row)
{
    // The selection must not change under a running authorisation or revocation.
    if (m_state.busy)
        return;
    m_devices->select(row);
    rebuild();
}

void SafeScreen::setCodesCompared(bool compared)
{
    m_devices->setCodesCompared(compared);
    rebuild();
}

void SafeScreen::setChosenAccess(const QString &access)
{
    // No rebuild here, unlike its neighbours: the choice is only handed to the flow, and the views
    // hear of it at the next redraw.
    m_devices->setChosenAccess(access);
}

void SafeScreen::closeRows()
{
    m_devices->close();
    rebuild();
}

void SafeScreen::authorizeDevice()
{
    // The user has to confirm having compared the codes of the selected row; without both there is
    // no request at all.
    if (!m_devices->codesCompared() || !m_devices->selected())
        return;
    operation([this](quint64 generation) -> QCoro::Task<> {
        const auto self = m_scope.self(this);
        auto authorizing = m_devices->authorize();
        const bool authorized = co_await std::move(authorizing);
        // The message is set inside the operation, which cleared the old one at its start and
        // redraws at its end.
        if (self && authorized && current(generation))
            m_state.message =
                mode(accountMode(), QStringLiteral("Permessi aggiornati."), QStringLiteral("Dispositivo collegato."));
    });
}

void SafeScreen::revokeDeviceUser()
{
    // Revoking needs a selected row but no comparison of codes.
    if (!m_devices->selected())
        return;
    operation([this](quint64 generation) -> QCoro::Task<> {
        const auto self = m_scope.self(this);
        auto revoking = m_devices->revoke();
        const bool revoked = co_await std::move(revoking);
        if (self && revoked && current(generation))
            m_state.message = QStringLiteral("Accesso dell’utente revocato.");
    });
}

void SafeScreen::forgetAwaitingLink()
{
    m_state.awaitingLink.reset();
    rebuild();
}

// ---- PIN change and recovery -----------------------------------------------------------------------

void SafeScreen::openChangePin()
{
    // Exists in account mode only, where one PIN serves all the user's devices, and only on an
    // open safe.
    if (!accountMode() || locked() || m_state.busy)
        return;
    m_state.changePinOpen = true;
    rebuild();
}

void SafeScreen::cancelChangePin()
{
    // The three fields are emptied with the form, so no typed PIN waits behind it for the next
    // opening.
    m_state.changePinOpen = false;
    m_currentPin->setText(QString());
    m_newPin->setText(QString());
    m_repeatPin->setText(QString());
    rebuild();
}

void SafeScreen::changePin()
{
    operation([this](quint64 generation) -> QCoro::Task<> {
        const auto self = m_scope.self(this);
        const QString pin = m_currentPin->text();
        const QString newPin = m_newPin->text();
        // Checked inside the operation because it clears the message when it starts; one set
        // before would be lost. "12345" or two different new PINs stop here, with the form still
        // open and its fields kept.
        if (pin.size() != 6 || newPin.size() != 6 || m_repeatPin->text() != newPin) {
            m_state.message = QStringLiteral("Inserisci il PIN attuale e ripeti due volte il nuovo PIN di 6 cifre.");
            co_return;
        }
        auto changing = m_safe->changePin(pin, newPin);
        co_await std::move(changing);
        if (!self || !current(generation))
            co_return;
        // Locks first and writes the message after: clear() empties the fields and closes the form
        // but leaves the message. It also raises the generation, so operation() changes neither.
        lock();
        m_state.message = QStringLiteral("PIN aggiornato per tutti i dispositivi. Riapri con il nuovo PIN.");
    });
}

void SafeScreen::prepareRecovery()
{
    operation([this](quint64) { return m_recovery->prepare(); });
}

void SafeScreen::setCodeKept(bool kept)
{
    // The rebuild is what enables or disables the save button, which follows the flow's tick.
    m_recovery->setCodeKept(kept);
    rebuild();
}

void SafeScreen::dropRecoveryPackage()
{
    m_recovery->abandon();
    rebuild();
}

void SafeScreen::saveRecovery()
{
    runSaveRecovery();
}

QCoro::Task<> SafeScreen::runSaveRecovery()
{
    // Runs outside operation() and compares no generations, so if the safe locks during the wait,
    // for instance because the application left the foreground, a failure is still reported.
    if (m_state.busy)
        co_return;
    const auto self = m_scope.self(this);
    bool failed = false;
    try {
        auto saving = m_recovery->save();
        co_await std::move(saving);
    } catch (...) {
        // Every cause gets the same text, so the exception itself is not kept.
        failed = true;
    }
    if (!self)
        co_return;
    if (failed)
        m_state.message = QStringLiteral("File di recupero non salvato. Riapri la cassaforte e riprova.");
    rebuild();
}

void SafeScreen::pickRecovery()
{
    runPickRecovery();
}

QCoro::Task<> SafeScreen::runPickRecovery()
{
    // Starts from the PIN screen, where operation() would refuse because the safe is locked.
    if (m_state.busy || !m_safe->store())
        co_return;
    const auto self = m_scope.self(this);
    std::exception_ptr failure;
    bool started = false;
    try {
        auto beginning = m_recovery->beginRestore();
        started = co_await std::move(beginning);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_state.message = errorText(failure);
    } else if (started) {
        // Digits or a code typed before the file was chosen must not count towards the new PIN,
        // which is entered from scratch and then repeated.
        m_recoveryCode->setText(QString());
        m_pin.clear();
        m_state.message = mode(accountMode(),
                               QStringLiteral("Inserisci il codice di recupero e scegli il nuovo PIN per tutti i "
                                              "dispositivi."),
                               QStringLiteral("Inserisci il codice di recupero e scegli il nuovo PIN."));
    } else {
        // Nothing failed and nothing was started, so the screen stays exactly as it was.
        co_return;
    }
    rebuild();
}

// ---- Import ----------------------------------------------------------------------------------------

void SafeScreen::chooseImport()
{
    runChooseImport();
}

QCoro::Task<> SafeScreen::runChooseImport()
{
    // Like picking a recovery file, this tests only self after the wait, so the message also
    // appears if the safe locked meanwhile. The chosen file then waits in the flow until
    // runUnlock() opens its target area.
    if (m_state.busy)
        co_return;
    const auto self = m_scope.self(this);
    std::exception_ptr failure;
    bool chosen = false;
    try {
        auto choosing = m_import->choose();
        chosen = co_await std::move(choosing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        m_state.message = errorText(failure);
    else if (chosen)
        m_state.message = QStringLiteral("File selezionato. Inserisci il PIN per leggere l’anteprima e importare.");
    else
        co_return;
    rebuild();
}

void SafeScreen::loadImport(const SafeImportSource &source)
{
    // The source is captured by value, as the caller's copy may be gone before the reading ends.
    operation([this, source](quint64) -> QCoro::Task<> {
        const auto self = m_scope.self(this);
        auto loading = m_import->load(source, m_entries->list());
        co_await std::move(loading);
        if (self)
            m_state.message = m_import->planError();
    });
}

void SafeScreen::setImportColumn(const QString &field, int column)
{
    // False from the flow means there is nothing to redraw; otherwise its plan is judged again and
    // its error replaces the message, an empty one clearing it.
    if (m_state.busy || !m_import->setColumn(field, column, m_entries->list()))
        return;
    m_state.message = m_import->planError();
    rebuild();
}

void SafeScreen::runImport()
{
    if (!m_import->canRun())
        return;
    operation([this](quint64 generation) { return runImportSaves(generation); });
}

QCoro::Task<> SafeScreen::runImportSaves(quint64 generation)
{
    const auto self = m_scope.self(this);
    // The flow calls back during the run, and each call redraws the page while the operation is
    // still busy.
    auto running = m_import->run([this] { rebuild(); });
    const SafeImportFlow::Result result = co_await std::move(running);
    if (!self || !current(generation))
        co_return;
    using Outcome = SafeImportFlow::Result::Outcome;
    if (result.outcome == Outcome::Completed) {
        // The list is replaced by the one the run returns, so the added entries show without
        // opening the area again.
        m_entries->replace(result.entries);
        m_state.message = QStringLiteral("Importazione completata: ") + QString::number(result.saved)
                          + QStringLiteral(" voci aggiunte, ") + QString::number(result.duplicates)
                          + QStringLiteral(" duplicati saltati.");
    } else if (result.outcome == Outcome::Interrupted) {
        // For a failure that does not lock, the step returns normally and this text stays, because
        // operation() overwrites the message only when an exception reaches it. The count tells
        // how many saves were confirmed before the stop.
        m_state.message = QStringLiteral("Importazione interrotta dopo ") + QString::number(result.saved)
                          + QStringLiteral(" conferme di salvataggio. ") + errorText(result.failure)
                          + QStringLiteral(" Riprova: le voci identiche già salvate saranno saltate.");
        // These lock the page, which then shows the failure's own text.
        if (locksPage(result.failure))
            std::rethrow_exception(result.failure);
    }
}

void SafeScreen::cancelImport()
{
    m_import->abandon();
    rebuild();
}

// ---- Export --------------------------------------------------------------------------------------

void SafeScreen::disarmExport()
{
    m_export->disarm();
    rebuild();
}

void SafeScreen::exportEntries()
{
    // The export runs only after armExport(), so it takes two separate steps of the user.
    if (!m_export->armed() || !m_safe->openArea())
        return;
    operation([this](quint64) -> QCoro::Task<> {
        const auto self = m_scope.self(this);
        auto exporting = m_export->run();
        const SafeExportFlow::Outcome outcome = co_await std::move(exporting);
        // Only this outcome gets a text of its own; exceptions are worded by operation().
        if (self && outcome == SafeExportFlow::Outcome::NotSaved)
            m_state.message = QStringLiteral("Esportazione non completata. Riapri la cassaforte e riprova.");
    });
}

// ---- Menu --------------------------------------------------------------------------------------
void SafeScreen::armExport()
{
    // An empty list has nothing to export, so the step is not offered a start.
    if (!canReadField() || m_entries->list().isEmpty())
        return;
    // Empties the editor's fields first, so no half-edited entry stays behind the export step.
    leaveEditor();
    m_export->arm();
    rebuild();
}

void SafeScreen::rebuild()
{
    if (m_state.disposed)
        return;
    // The wipe flag is read and reset in one go: the first changed() after clear() carries true,
    // the following ones false until the next wipe.
    emit changed(std::exchange(m_wiped, false));
}
