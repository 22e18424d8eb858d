#include "pages/safe/safe_page.h"

#include "models/platform/running_version.h"
#include "pages/safe/safe_areas_view.h"
#include "pages/safe/safe_change_pin_view.h"
#include "pages/safe/safe_devices_view.h"
#include "pages/safe/safe_entry_list_view.h"
#include "pages/safe/safe_entry_view.h"
#include "pages/safe/safe_import_view.h"
#include "pages/safe/safe_link_view.h"
#include "pages/safe/safe_pin_view.h"
#include "pages/safe/safe_recovery_view.h"
#include "pages/safe/safe_widgets.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/secure_storage.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "services/safe/safe_account_store.h"
#include "services/safe/safe_authentication_failure.h"
#include "services/safe/safe_core_errors.h"
#include "services/safe/safe_device_store.h"
#include "services/safe/safe_import_parser.h"
#include "services/safe/safe_locked.h"
#include "services/safe/safe_service.h"
#include "services/safe/safe_unsupported.h"
#include "services/session/session_context.h"
#include "utils/app_exception.h"
#include "utils/secret_clipboard.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/controls/svg_icon.h"

#include "reserved_content.h"
#include "safe_password_generator.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace {

using namespace std::chrono_literals;
using morvane::safe::SafeScope;

constexpr int kMaximumPaste = 16384;

const QString kSafeUnavailable = QStringLiteral("Cassaforte non disponibile. Verifica la connessione e riprova.");

// Secret inputs stay out of predictive keyboards and their learning.
void markSensitive(QWidget *field)
{
    field->setInputMethodHints(field->inputMethodHints() | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                               | Qt::ImhNoAutoUppercase);
}

QLineEdit *pinField(QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    field->setMaxLength(6);
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), field));
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    markSensitive(field);
    return field;
}

// The failures after which the page may not stay open.
bool locksPage(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SafeLocked &) {
        return true;
    } catch (const PostgrestException &error) {
        return error.code() == QLatin1String("42501")
               && !error.message().contains(QLatin1String("safe_device_not_linked"));
    } catch (...) {
        return false;
    }
}

QString mode(bool accountMode, const QString &account, const QString &device)
{
    return accountMode ? account : device;
}

} // namespace

SafePage::SafePage(Company company, QWidget *parent)
    : SafePage(std::move(company), Environment{}, parent)
{}

SafePage::SafePage(Company company, Environment environment, QWidget *parent)
    : QWidget(parent)
    , m_company(std::move(company))
    , m_environment(environment)
{
    setObjectName(QStringLiteral("SafePage"));
    SectionPage::markFrame(this);
    SafeSession *shared = m_environment.session ? m_environment.session : SafeSession::current();
    if (shared && shared->companyId() == m_company.id()) {
        m_safe = shared;
    } else {
        m_ownSafe = std::make_unique<SafeSession>(
            SafeSession::Environment{m_environment.client, m_environment.storage, nullptr});
        m_ownSafe->begin(m_company.id());
        m_safe = m_ownSafe.get();
    }
    m_recovery = std::make_unique<SafeRecoveryFlow>(*m_safe);
    m_entries = std::make_unique<SafeEntriesFlow>(*m_safe);
    m_import = std::make_unique<SafeImportFlow>(*m_safe);
    m_devices = std::make_unique<SafeDevicesFlow>(*m_safe);
    m_export = std::make_unique<SafeExportFlow>(*m_safe);
    buildFields();
    build();

    // Any lock of the session (idle, expiry, the member's session ending, a lowered access) wipes
    // the page.
    connect(m_safe, &SafeSession::wiped, this, &SafePage::clear);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &SafePage::onApplicationState);
    qApp->installEventFilter(this);
    Navigator::setBackHandler(this, [this] {
        back();
        return true;
    });
    initialize();
}

SafePage::~SafePage()
{
    dispose();
}

void SafePage::buildFields()
{
    const auto line = [this](bool secret) {
        auto *field = new QLineEdit(this);
        if (secret) {
            field->setEchoMode(QLineEdit::Password);
            markSensitive(field);
        }
        field->setInputMethodHints(field->inputMethodHints() | Qt::ImhNoPredictiveText);
        connect(field, &QLineEdit::textEdited, this, [this] { activity(); });
        field->hide();
        return field;
    };
    m_title = line(false);
    m_username = line(false);
    m_password = line(true);
    m_generated = line(true);
    m_notes = new QPlainTextEdit(this);
    markSensitive(m_notes);
    m_notes->hide();
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        if (m_notes->hasFocus())
            activity();
    });
    m_recoveryCode = line(true);
    m_recoveryCode->setMaxLength(80);
    m_currentPin = pinField(this);
    m_newPin = pinField(this);
    m_repeatPin = pinField(this);
    for (QLineEdit *field : {m_currentPin, m_newPin, m_repeatPin}) {
        connect(field, &QLineEdit::textEdited, this, [this] { activity(); });
        field->hide();
    }
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("safeSearch"));
    m_search->setPlaceholderText(QStringLiteral("Cerca titolo o utente"));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        activity();
        rebuild();
    });
}

void SafePage::build()
{
    using namespace safe_widgets;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("safeAppBar"));
    SectionPage::markTopBar(bar);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 6, 8, 6);
    const QColor ink = palette().color(QPalette::WindowText);
    const auto tool = [bar, ink](const QString &icon, const QString &tip, const QString &name) {
        auto *button = new QToolButton(bar);
        button->setObjectName(name);
        button->setIcon(QIcon(iconPixmap(icon, ink, 24)));
        button->setProperty(safe_widgets::kIconProperty, icon);
        button->setIconSize(QSize(24, 24));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setMinimumSize(44, 44);
        button->setAutoRaise(true);
        return button;
    };
    m_backButton = tool(QStringLiteral("arrow_back"), QStringLiteral("Indietro"), QStringLiteral("safeBack"));
    connect(m_backButton, &QToolButton::clicked, this, &SafePage::back);
    barRow->addWidget(m_backButton);
    QLabel *title = label(QStringLiteral("Cassaforte"), Kind::Heading, bar);
    barRow->addWidget(title, 1);
    QToolButton *homeButton = tool(QStringLiteral("house"), QStringLiteral("Home"), QStringLiteral("safeHome"));
    connect(homeButton, &QToolButton::clicked, this, &SafePage::home);
    barRow->addWidget(homeButton);
    m_searchButton = tool(QStringLiteral("search"), QStringLiteral("Cerca"), QStringLiteral("safeSearchButton"));
    connect(m_searchButton, &QToolButton::clicked, this, &SafePage::toggleSearch);
    barRow->addWidget(m_searchButton);
    m_menuButton = tool(QStringLiteral("menu"), QStringLiteral("Menu Cassaforte"), QStringLiteral("safeMenu"));
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_menuButton);
    menu->setObjectName(QStringLiteral("safeMenuList"));
    const auto entry = [this, menu](const QString &value, const QString &text) {
        QAction *action = menu->addAction(text);
        action->setData(value);
        connect(action, &QAction::triggered, this, [this, value] { this->menu(value); });
    };
    entry(QStringLiteral("import"), QStringLiteral("Importa password"));
    entry(QStringLiteral("export"), QStringLiteral("Esporta password e note"));
    menu->addSeparator();
    entry(QStringLiteral("version"), QStringLiteral("Versione"));
    entry(QStringLiteral("help"), QStringLiteral("Aiuto"));
    menu->addSeparator();
    entry(QStringLiteral("recover"), QStringLiteral("Recupera PIN con file e codice"));
    entry(QStringLiteral("prepare"), QStringLiteral("Prepara recupero del PIN"));
    entry(QStringLiteral("verify"), QStringLiteral("Codice di verifica"));
    entry(QStringLiteral("lock"), QStringLiteral("Blocca Cassaforte"));
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction *action : menu->actions()) {
            const QString value = action->data().toString();
            if (value.isEmpty())
                continue;
            action->setEnabled(menuEnabled(value));
            if (value == QLatin1String("recover"))
                action->setText(mode(accountMode(), QStringLiteral("Recupera PIN con codice"),
                                     QStringLiteral("Recupera PIN con file e codice")));
        }
    });
    m_menuButton->setMenu(menu);
    barRow->addWidget(m_menuButton);
    outer->addWidget(bar);

    m_scroll = seeThroughScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("safeScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(m_scroll, 1);
    auto *content = new QWidget;
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 20, 16, 20);
    auto *body = new QWidget(content);
    body->setObjectName(QStringLiteral("safeBody"));
    body->setMaximumWidth(720);
    centre->addStretch(0);
    centre->addWidget(body, 1);
    centre->addStretch(0);
    QVBoxLayout *items = column(body, 14);

    m_changePinButton = outlined(QStringLiteral("Cambia PIN"), QStringLiteral("dialpad"), body);
    m_changePinButton->setObjectName(QStringLiteral("safeChangePin"));
    connect(m_changePinButton, &QPushButton::clicked, this, &SafePage::openChangePin);
    items->addWidget(m_changePinButton, 0, Qt::AlignRight);
    m_search->setParent(body);
    items->addWidget(m_search);
    m_progress = new QProgressBar(body);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(4);
    items->addWidget(m_progress);
    m_message = label(QString(), Kind::Large, body);
    m_message->setObjectName(QStringLiteral("safeMessage"));
    items->addWidget(m_message);
    m_retry = outlined(QStringLiteral("Riprova"), QStringLiteral("restart"), body);
    m_retry->setObjectName(QStringLiteral("safeRetry"));
    connect(m_retry, &QPushButton::clicked, this, &SafePage::retry);
    items->addWidget(m_retry, 0, Qt::AlignLeft);

    // Only the current view is shown, so the column is as tall as that view alone.
    m_views = new QWidget(body);
    QVBoxLayout *viewColumn = column(m_views, 0);
    m_pinView = new SafePinView(this);
    m_changePinView = new SafeChangePinView(this);
    m_recoveryView = new SafeRecoveryView(this);
    m_linkView = new SafeLinkView(this);
    m_areasView = new SafeAreasView(this);
    m_devicesView = new SafeDevicesView(this);
    m_entryView = new SafeEntryView(this);
    m_entryListView = new SafeEntryListView(this);
    m_importView = new SafeImportView(this);
    for (QWidget *view :
         std::initializer_list<QWidget *>{m_pinView, m_changePinView, m_recoveryView, m_linkView, m_areasView,
                                          m_importView, m_devicesView, m_entryView, m_entryListView})
        viewColumn->addWidget(view);
    items->addWidget(m_views);
    items->addStretch(1);
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on
    rebuild();
}

// ---- Start, service and scopes ------------------------------------------------------------------

QCoro::Task<> SafePage::initialize()
{
    const QPointer<SafePage> self(this);
    const quint64 generation = m_state.generation;
    std::exception_ptr failure;
    try {
        if (!m_safe)
            throw SafeLocked();
        auto connecting = m_safe->connect(m_company.id());
        co_await std::move(connecting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !current(generation))
        co_return;
    if (failure)
        m_state.message = errorText(failure);
    m_state.busy = false;
    rebuild();
}

void SafePage::retry()
{
    m_state.busy = true;
    m_state.message.clear();
    rebuild();
    initialize();
}

void SafePage::activity()
{
    if (m_safe)
        m_safe->activity();
}

void SafePage::changeEvent(QEvent *event)
{
    // The theme arrives once the page is placed, and changes while it is open.
    if (event->type() == QEvent::PaletteChange)
        safe_widgets::recolourIcons(this);
    QWidget::changeEvent(event);
}

bool SafePage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()
        && (watched == this || isAncestorOf(static_cast<QWidget *>(watched))))
        activity();
    return QWidget::eventFilter(watched, event);
}

// ---- PIN screen -----------------------------------------------------------------------------------

void SafePage::typeDigit(QChar digit)
{
    if (!m_state.busy && m_safe->store() && m_pin.type(digit))
        rebuild();
}

void SafePage::eraseDigit()
{
    if (!m_state.busy && m_safe->store() && m_pin.erase())
        rebuild();
}

void SafePage::unlock()
{
    runUnlock();
}

QCoro::Task<> SafePage::runUnlock()
{
    if (m_state.busy || !m_safe->store())
        co_return;
    const bool restore = m_recovery->restoring();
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
    const QPointer<SafePage> self(this);
    const QPointer<SafeSession> safe(m_safe);
    const quint64 generation = m_state.generation;
    const QString pin = m_pin.take();
    m_state.busy = true;
    m_state.message.clear();
    rebuild();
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
        m_recoveryCode->setText(QString());
        if (m_import->waiting()) {
            // The file waits for exactly one writable area of its target.
            if (const std::optional<SafeSpace> target = m_import->waitingArea()) {
                m_state.busy = false;
                openArea(*target);
                co_return;
            }
            m_state.message = QStringLiteral("L’area scelta non è disponibile per l’importazione.");
        }
    }
    if (failure) {
        // The screen follows a record made or removed meanwhile.
        try {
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

QCoro::Task<> SafePage::operation(Action action)
{
    if (m_state.busy || locked())
        co_return;
    const QPointer<SafePage> self(this);
    const quint64 generation = m_state.generation;
    activity();
    m_state.busy = true;
    m_state.message.clear();
    rebuild();
    std::exception_ptr failure;
    try {
        co_await action(generation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && current(generation)) {
        if (locksPage(failure))
            lock();
        // After the lock too, so the reason stays on the PIN screen.
        m_state.message = errorText(failure);
    }
    if (current(generation))
        m_state.busy = false;
    rebuild();
}

QString SafePage::errorText(const std::exception_ptr &failure) const
{
    try {
        std::rethrow_exception(failure);
    } catch (const SafeAuthenticationFailure &) {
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
        return error.message().startsWith(QLatin1String("Troppi tentativi")) ? error.message() : kSafeUnavailable;
    } catch (const FormatException &error) {
        return error.message();
    } catch (...) {
        return kSafeUnavailable;
    }
}

// ---- Locking ---------------------------------------------------------------------------------------

void SafePage::lock()
{
    // The session wipes itself and then the page (wiped()).
    if (m_safe)
        m_safe->lock();
    else
        clear();
}

void SafePage::clearEntryFields()
{
    // setText and setPlainText also drop the fields' undo history.
    m_title->setText(QString());
    m_username->setText(QString());
    m_password->setText(QString());
    m_notes->setPlainText(QString());
}

void SafePage::clear()
{
    State &s = m_state;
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
    m_wipedViews = true;
    if (!s.disposed) {
        s.busy = false;
        rebuild();
    }
}

void SafePage::dispose()
{
    m_state.disposed = true;
    m_recovery->abandon();
    m_import->abandon();
    qApp->removeEventFilter(this);
    // Leaving the page locks the safe: the session keeps no key for a page that is gone.
    if (m_safe) {
        disconnect(m_safe, nullptr, this, nullptr);
        m_safe->lock();
    }
    m_generated->setText(QString());
    clear();
}

void SafePage::onApplicationState(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive) {
        lock();
        return;
    }
    if (!m_safe->store() && !m_state.disposed && !m_state.busy) {
        m_state.busy = true;
        rebuild();
        initialize();
    }
}

// ---- Back and Home ---------------------------------------------------------------------------------

void SafePage::back()
{
    State &s = m_state;
    if (s.busy)
        return;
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
        if (m_devices->selected()) {
            m_devices->deselect();
            rebuild();
        } else {
            closeRows();
        }
    } else if (m_export->armed()) {
        disarmExport();
    } else if (m_entries->editing() && m_entries->edited()) {
        const SafeEntry entry = *m_entries->edited();
        selectEntry(entry);
    } else if (m_safe->openArea() && !m_entries->editing() && !m_entries->selected()) {
        backToAreas();
    } else if (!m_safe->openArea() || locked()) {
        lock();
        if (Navigator *navigator = Navigator::of(this);
            navigator && navigator->currentPage() == this && navigator->canPop())
            navigator->pop();
    } else {
        leaveEditor();
    }
}

void SafePage::backToAreas()
{
    // The open area's entries go with it; the company grant takes the area's place.
    clear();
    try {
        m_safe->openAreas();
    } catch (const std::exception &) {
        return; // the session locked, and the page with it
    }
    rebuild();
}

void SafePage::home()
{
    lock();
    if (Navigator *navigator = Navigator::of(this))
        navigator->popToFirst();
}

void SafePage::toggleSearch()
{
    if (locked() || !m_safe->openArea() || m_state.busy)
        return;
    m_state.searchOpen = !m_state.searchOpen;
    if (!m_state.searchOpen)
        m_search->setText(QString());
    rebuild();
    if (m_state.searchOpen)
        m_search->setFocus();
}

// ---- Areas and entries -----------------------------------------------------------------------------

void SafePage::openArea(const SafeSpace &area)
{
    operation([this, area](quint64 generation) { return runOpen(area, generation); });
}

QCoro::Task<> SafePage::runOpen(SafeSpace area, quint64 generation)
{
    const QPointer<SafePage> self(this);
    auto opening = m_safe->openArea(area);
    SafeSession::AreaContents contents = co_await std::move(opening);
    if (!self || !current(generation))
        co_return;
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
    m_entries->replace(std::move(contents.entries));
    if (source) {
        // Once this operation has ended, so the load runs as an operation of its own.
        QTimer::singleShot(0, this, [this, source = *source, generation = m_state.generation] {
            if (current(generation))
                loadImport(source);
        });
    }
}

void SafePage::createArea(bool personal)
{
    operation([this, personal](quint64) { return m_safe->createArea(personal); });
}

bool SafePage::matchesSearch(const SafeEntry &entry) const
{
    return SafeEntriesFlow::matches(entry, m_search->text());
}

bool SafePage::canReadField()
{
    activity();
    if (m_state.busy || locked() || !m_safe->openArea())
        return false;
    return m_safe->allows();
}

bool SafePage::canUseGenerator()
{
    activity();
    if (m_state.busy || locked() || !m_safe->openArea())
        return false;
    return m_safe->allows(true);
}

bool SafePage::canGenerate() const
{
    return m_state.uppercase || m_state.lowercase || m_state.digits || m_state.symbols;
}

void SafePage::selectEntry(const SafeEntry &entry)
{
    if (!canReadField())
        return;
    edit(entry);
    m_entries->select(entry);
    rebuild();
}

void SafePage::edit(const std::optional<SafeEntry> &entry)
{
    activity();
    if (locked() || !m_safe->openArea() || !m_safe->allows())
        return;
    m_state.generatorOpen = false;
    m_generated->setText(QString());
    m_entries->edit(entry);
    m_state.passwordShown = false;
    if (entry) {
        const auto &content = entry->content();
        m_title->setText(QString::fromUtf8(content.title()));
        m_username->setText(QString::fromUtf8(content.username()));
        m_password->setText(QString::fromUtf8(content.password()));
        m_notes->setPlainText(QString::fromUtf8(content.notes()));
    } else {
        clearEntryFields();
    }
    rebuild();
}

void SafePage::leaveEditor()
{
    m_entries->leave();
    m_state.passwordShown = false;
    closeEditorFields();
    rebuild();
}

void SafePage::closeEditorFields()
{
    m_state.generatorOpen = false;
    m_generated->setText(QString());
    clearEntryFields();
}

void SafePage::save()
{
    operation([this](quint64 generation) -> QCoro::Task<> {
        const QPointer<SafePage> self(this);
        morvane::safe::ReservedContent content(m_title->text().trimmed().toStdString(),
                                               m_username->text().toStdString(), m_password->text().toStdString(),
                                               m_notes->toPlainText().toStdString());
        auto saving = m_entries->save(std::move(content));
        co_await std::move(saving);
        if (self && current(generation))
            closeEditorFields();
    });
}

void SafePage::remove()
{
    if (!m_entries->deleteConfirmed() || !m_entries->edited())
        return;
    operation([this](quint64 generation) -> QCoro::Task<> {
        const QPointer<SafePage> self(this);
        auto removing = m_entries->remove();
        const bool removed = co_await std::move(removing);
        if (self && removed && current(generation))
            closeEditorFields();
    });
}

void SafePage::setDeleteConfirmed(bool confirmed)
{
    m_entries->setDeleteConfirmed(confirmed);
    rebuild();
}

void SafePage::togglePasswordShown()
{
    if (!canReadField())
        return;
    m_state.passwordShown = !m_state.passwordShown;
    rebuild();
}

void SafePage::toggleGeneratedShown()
{
    if (!canReadField())
        return;
    m_state.generatedShown = !m_state.generatedShown;
    rebuild();
}

void SafePage::copyField(const QString &text, const QString &label)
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
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(label + QStringLiteral(": copiato negli appunti"), 2s);
}

void SafePage::pasteField(QLineEdit *field)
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
    if (!canUseGenerator() || !text)
        return;
    if (text->size() > kMaximumPaste) {
        m_state.message = QStringLiteral("Il testo negli appunti è troppo lungo.");
    } else {
        field->setText(*text);
        m_state.passwordShown = false;
    }
    rebuild();
}

void SafePage::toggleGenerator()
{
    if (!canUseGenerator())
        return;
    m_state.generatorOpen = !m_state.generatorOpen;
    m_generated->setText(QString());
    rebuild();
}

void SafePage::setGeneratorLength(int length)
{
    const int bounded = std::clamp(length, 8, 64);
    if (bounded == m_state.length)
        return;
    m_state.length = bounded;
    m_generated->setText(QString());
    rebuild();
}

void SafePage::setGeneratorOption(Option option, bool on)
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
    m_generated->setText(QString());
    rebuild();
}

void SafePage::generatePassword()
{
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
        m_state.generatedShown = false;
    } catch (const std::exception &) {
        m_state.message = QStringLiteral("Generazione non disponibile su questo dispositivo.");
    }
    rebuild();
}

void SafePage::useGeneratedPassword()
{
    if (!canUseGenerator() || m_generated->text().isEmpty())
        return;
    m_password->setText(m_generated->text());
    m_generated->setText(QString());
    m_state.generatorOpen = false;
    m_state.passwordShown = false;
    rebuild();
}

// ---- Devices and users -----------------------------------------------------------------------------

void SafePage::showDevices()
{
    operation([this](quint64) { return m_devices->show(); });
}

void SafePage::selectRow(const QJsonObject &row)
{
    if (m_state.busy)
        return;
    m_devices->select(row);
    rebuild();
}

void SafePage::setCodesCompared(bool compared)
{
    m_devices->setCodesCompared(compared);
    rebuild();
}

void SafePage::setChosenAccess(const QString &access)
{
    m_devices->setChosenAccess(access);
}

void SafePage::closeRows()
{
    m_devices->close();
    rebuild();
}

void SafePage::authorizeDevice()
{
    if (!m_devices->codesCompared() || !m_devices->selected())
        return;
    operation([this](quint64 generation) -> QCoro::Task<> {
        const QPointer<SafePage> self(this);
        auto authorizing = m_devices->authorize();
        const bool authorized = co_await std::move(authorizing);
        if (self && authorized && current(generation))
            m_state.message = mode(accountMode(), QStringLiteral("Permessi aggiornati."),
                                   QStringLiteral("Dispositivo collegato."));
    });
}

void SafePage::revokeDeviceUser()
{
    if (!m_devices->selected())
        return;
    operation([this](quint64 generation) -> QCoro::Task<> {
        const QPointer<SafePage> self(this);
        auto revoking = m_devices->revoke();
        const bool revoked = co_await std::move(revoking);
        if (self && revoked && current(generation))
            m_state.message = QStringLiteral("Accesso dell’utente revocato.");
    });
}

void SafePage::forgetAwaitingLink()
{
    m_state.awaitingLink.reset();
    rebuild();
}

// ---- PIN change and recovery -----------------------------------------------------------------------

void SafePage::openChangePin()
{
    if (!accountMode() || locked() || m_state.busy)
        return;
    m_state.changePinOpen = true;
    rebuild();
}

void SafePage::cancelChangePin()
{
    m_state.changePinOpen = false;
    m_currentPin->setText(QString());
    m_newPin->setText(QString());
    m_repeatPin->setText(QString());
    rebuild();
}

void SafePage::changePin()
{
    operation([this](quint64 generation) -> QCoro::Task<> {
        const QPointer<SafePage> self(this);
        const QString pin = m_currentPin->text();
        const QString newPin = m_newPin->text();
        if (pin.size() != 6 || newPin.size() != 6 || m_repeatPin->text() != newPin) {
            m_state.message = QStringLiteral("Inserisci il PIN attuale e ripeti due volte il nuovo PIN di 6 cifre.");
            co_return;
        }
        auto changing = m_safe->changePin(pin, newPin);
        co_await std::move(changing);
        if (!self || !current(generation))
            co_return;
        lock();
        m_state.message = QStringLiteral("PIN aggiornato per tutti i dispositivi. Riapri con il nuovo PIN.");
    });
}

void SafePage::prepareRecovery()
{
    operation([this](quint64) { return m_recovery->prepare(); });
}

void SafePage::setCodeKept(bool kept)
{
    m_recovery->setCodeKept(kept);
    rebuild();
}

void SafePage::dropRecoveryPackage()
{
    m_recovery->abandon();
    rebuild();
}

void SafePage::saveRecovery()
{
    runSaveRecovery();
}

QCoro::Task<> SafePage::runSaveRecovery()
{
    if (m_state.busy)
        co_return;
    const QPointer<SafePage> self(this);
    bool failed = false;
    try {
        auto saving = m_recovery->save();
        co_await std::move(saving);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed)
        m_state.message = QStringLiteral("File di recupero non salvato. Riapri la cassaforte e riprova.");
    rebuild();
}

void SafePage::pickRecovery()
{
    runPickRecovery();
}

QCoro::Task<> SafePage::runPickRecovery()
{
    if (m_state.busy || !m_safe->store())
        co_return;
    const QPointer<SafePage> self(this);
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
        m_recoveryCode->setText(QString());
        m_pin.clear();
        m_state.message = mode(accountMode(),
                               QStringLiteral("Inserisci il codice di recupero e scegli il nuovo PIN per tutti i "
                                              "dispositivi."),
                               QStringLiteral("Inserisci il codice di recupero e scegli il nuovo PIN."));
    } else {
        co_return;
    }
    rebuild();
}

// ---- Import ----------------------------------------------------------------------------------------

void SafePage::chooseImport()
{
    runChooseImport();
}

QCoro::Task<> SafePage::runChooseImport()
{
    if (m_state.busy)
        co_return;
    const QPointer<SafePage> self(this);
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

void SafePage::loadImport(const SafeImportSource &source)
{
    operation([this, source](quint64) -> QCoro::Task<> {
        const QPointer<SafePage> self(this);
        auto loading = m_import->load(source, m_entries->list());
        co_await std::move(loading);
        if (self)
            m_state.message = m_import->planError();
    });
}

void SafePage::setImportColumn(const QString &field, int column)
{
    if (m_state.busy || !m_import->setColumn(field, column, m_entries->list()))
        return;
    m_state.message = m_import->planError();
    rebuild();
}

void SafePage::runImport()
{
    if (!m_import->canRun())
        return;
    operation([this](quint64 generation) { return runImportSaves(generation); });
}

QCoro::Task<> SafePage::runImportSaves(quint64 generation)
{
    const QPointer<SafePage> self(this);
    auto running = m_import->run([this] { rebuild(); });
    const SafeImportFlow::Result result = co_await std::move(running);
    if (!self || !current(generation))
        co_return;
    using Outcome = SafeImportFlow::Result::Outcome;
    if (result.outcome == Outcome::Completed) {
        m_entries->replace(result.entries);
        m_state.message = QStringLiteral("Importazione completata: ") + QString::number(result.saved)
                          + QStringLiteral(" voci aggiunte, ") + QString::number(result.duplicates)
                          + QStringLiteral(" duplicati saltati.");
    } else if (result.outcome == Outcome::Interrupted) {
        m_state.message = QStringLiteral("Importazione interrotta dopo ") + QString::number(result.saved)
                          + QStringLiteral(" conferme di salvataggio. ") + errorText(result.failure)
                          + QStringLiteral(" Riprova: le voci identiche già salvate saranno saltate.");
        // These lock the page, which then shows the failure's own text.
        if (locksPage(result.failure))
            std::rethrow_exception(result.failure);
    }
}

void SafePage::cancelImport()
{
    m_import->abandon();
    rebuild();
}

// ---- Export --------------------------------------------------------------------------------------

void SafePage::disarmExport()
{
    m_export->disarm();
    rebuild();
}

void SafePage::exportEntries()
{
    if (!m_export->armed() || !m_safe->openArea())
        return;
    operation([this](quint64) -> QCoro::Task<> {
        const QPointer<SafePage> self(this);
        auto exporting = m_export->run();
        const SafeExportFlow::Outcome outcome = co_await std::move(exporting);
        if (self && outcome == SafeExportFlow::Outcome::NotSaved)
            m_state.message = QStringLiteral("Esportazione non completata. Riapri la cassaforte e riprova.");
    });
}

// ---- Menu --------------------------------------------------------------------------------------

bool SafePage::menuEnabled(const QString &value) const
{
    const bool free = !m_state.busy;
    if (value == QLatin1String("recover"))
        return free && m_safe->store() && locked();
    if (value == QLatin1String("prepare") || value == QLatin1String("verify"))
        return free && !locked();
    if (value == QLatin1String("lock"))
        return !locked();
    const bool areaFree = free && !locked() && m_safe->openArea() && !m_entries->editing();
    if (value == QLatin1String("export"))
        return areaFree && !m_entries->list().isEmpty();
    if (value == QLatin1String("import"))
        return areaFree && m_safe->openArea()->writable();
    return value == QLatin1String("version") || value == QLatin1String("help");
}

void SafePage::menu(const QString &value)
{
    if (!menuEnabled(value))
        return;
    if (value == QLatin1String("version")) {
        const RunningVersion running = RunningVersion::current();
        showInformation(QStringLiteral("Versione Morvane"),
                        running.version + QStringLiteral(" (") + running.buildText + QStringLiteral(")"));
    } else if (value == QLatin1String("help")) {
        showInformation(
            QStringLiteral("Aiuto Cassaforte"),
            QStringLiteral(
                "Scegli l’area personale o aziendale. La ricerca filtra titoli e nomi utente nell’area aperta. "
                "Esporta salva tutte le voci dell’area in un file JSON compatibile con Importa password. Il "
                "file contiene password e note leggibili: conservalo in un luogo protetto. ")
                + mode(accountMode(),
                       QStringLiteral("Usa lo stesso PIN su tutti i dispositivi collegati al tuo account. Il codice di "
                                      "recupero permette di impostare un nuovo PIN."),
                       QStringLiteral("Il file e il codice di recupero servono invece per recuperare l’accesso.")));
    } else if (value == QLatin1String("recover")) {
        pickRecovery();
    } else if (value == QLatin1String("prepare")) {
        prepareRecovery();
    } else if (value == QLatin1String("verify")) {
        showInformation(QStringLiteral("Codice di verifica"), m_safe->fingerprint());
    } else if (value == QLatin1String("lock")) {
        lock();
    } else if (value == QLatin1String("import")) {
        chooseImport();
    } else if (value == QLatin1String("export")) {
        if (!canReadField() || m_entries->list().isEmpty())
            return;
        leaveEditor();
        m_export->arm();
        rebuild();
    }
}

void SafePage::showInformation(const QString &title, const QString &body)
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("safeInformation"));
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(safe_widgets::label(title, safe_widgets::Kind::Title, dialog));
    auto *text = new QPlainTextEdit(dialog);
    text->setObjectName(QStringLiteral("safeInformationBody"));
    text->setReadOnly(true);
    text->setPlainText(body);
    text->setMinimumSize(360, 120);
    layout->addWidget(text);
    QPushButton *close = safe_widgets::outlined(QStringLiteral("Chiudi"), {}, dialog);
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    showInWindowDialog(dialog);
}

// ---- Frame -------------------------------------------------------------------------------------

void SafePage::rebuild()
{
    if (m_state.disposed || !m_views)
        return;
    const State &s = m_state;
    const bool unlocked = !locked();
    QWidget *view = nullptr;
    QString key;
    const QString areaKey = m_safe->openArea() ? m_safe->openArea()->id() : QStringLiteral("areas");
    if (!unlocked)
        view = m_pinView;
    else if (s.changePinOpen)
        view = m_changePinView;
    else if (m_recovery->package())
        view = m_recoveryView;
    else if (s.awaitingLink && !m_safe->openArea())
        view = m_linkView;
    else if (!m_safe->openArea())
        view = m_areasView;
    else if (m_import->table())
        view = m_importView;
    else if (m_devices->rows())
        view = m_devicesView;
    else if (m_entries->selected() || m_entries->editing())
        view = m_entryView;
    else
        view = m_entryListView;
    if (view == m_entryView && m_entries->editing())
        key = QStringLiteral("safe-editor-") + (m_entries->edited() ? m_entries->edited()->id() : QStringLiteral("new"));
    else if (view == m_entryView)
        key = QStringLiteral("safe-detail-") + m_entries->selected()->id();
    else
        key = QStringLiteral("safe-list-") + areaKey;

    m_backButton->setEnabled(!s.busy);
    m_searchButton->setEnabled(unlocked && m_safe->openArea() && !s.busy);
    m_changePinButton->setEnabled(accountMode() && unlocked && !s.busy);
    m_changePinButton->setToolTip(mode(accountMode(), QStringLiteral("Cambia il PIN su tutti i dispositivi"),
                                       QStringLiteral("Disponibile con il nuovo PIN unico dell’account")));
    m_search->setVisible(s.searchOpen && unlocked && m_safe->openArea());
    m_progress->setVisible(s.busy);
    m_message->setText(s.message);
    m_message->setVisible(!s.message.isEmpty());
    m_retry->setVisible(!m_safe->store() && !s.busy);
    const int sidePadding = width() >= 600 ? 28 : 16;
    if (auto *centre = qobject_cast<QHBoxLayout *>(m_scroll->widget()->layout()))
        centre->setContentsMargins(sidePadding, 20, sidePadding, 20);

    if (key != m_scrollKey) {
        if (!m_scrollKey.isEmpty())
            m_scrollPositions.insert(m_scrollKey, m_scroll->verticalScrollBar()->value());
        m_scrollKey = key;
        const int position = m_scrollPositions.value(key);
        QTimer::singleShot(0, m_scroll, [scroll = QPointer<QScrollArea>(m_scroll), position] {
            if (scroll)
                scroll->verticalScrollBar()->setValue(position);
        });
    }
    for (QWidget *each :
         std::initializer_list<QWidget *>{m_pinView, m_changePinView, m_recoveryView, m_linkView, m_areasView,
                                          m_importView, m_devicesView, m_entryView, m_entryListView})
        each->setVisible(each == view);
    // The view shown follows the state, and the one leaving follows it once more as it goes; a
    // hidden view is left alone until it shows again (an area of thousands of entries is listed
    // once), except after a wipe, which every view follows so no text stays behind in a hidden one.
    const auto follows = [&](QWidget *each) { return m_wipedViews || each == view || each == m_shownView; };
    const auto follow = [&](auto *each) {
        if (follows(each))
            each->refresh();
    };
    std::apply([&](auto *...each) { (follow(each), ...); },
               std::tuple(m_pinView, m_changePinView, m_recoveryView, m_linkView, m_areasView, m_importView,
                          m_devicesView, m_entryView));
    if (view == m_entryListView)
        m_entryListView->refresh();
    else if (follows(m_entryListView))
        m_entryListView->syncEntries();
    m_shownView = view;
    m_wipedViews = false;
    emit rebuilt();
}
