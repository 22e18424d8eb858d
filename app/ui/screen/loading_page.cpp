/*
 * Runs a page's reads as coroutines and switches a stack of three widgets between progress,
 * failure and content. Each load takes a number from m_loadGeneration as it starts and, after a
 * wait, goes on only if the page lives and that number is still the newest; changeThenLoad() and
 * landNow() draw from the same counter, so whichever started last wins. The outcome goes into
 * m_loading, m_error and m_permission, and refresh() then brings the widgets into line. The body
 * may be built before or after a load ends, so either order has to work.
 */
#include "screen/loading_page.h"

#include "l10n/translate_ui_literal.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/load_error_view.h"
#include "widgets/lists/card_list_area.h"
#include "widgets/text/text.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QStackedWidget>

namespace {

void nameStateIfGiven(QObject *object, const QString &name)
{
    if (object && !name.isEmpty())
        object->setObjectName(name);
}

// The rights, or none when they could not be read.
QCoro::Task<std::optional<MemberPermission>> readRightsOrNone(LoadingPage::RightsReader readRights, Company company)
{
    try {
        auto asking = readRights(std::move(company));
        MemberPermission rights = co_await std::move(asking);
        co_return rights;
    } catch (const std::exception &) {
        // Only a std::exception turns into missing rights; load() then goes on to refusal() and
        // read() with an empty optional.
        co_return std::nullopt;
    }
}

} // namespace

// Redraws nothing: the caller shows the part's new state itself.
void LoadingPage::Part::clear()
{
    ++m_generation; // a load still running lands nothing
    m_loading = false;
    m_error.reset();
}

LoadingPage::LoadingPage(const SessionContext &context, Setup setup, QWidget *parent)
    : LoadingPage(context.company().value_or(Company(QString(), QString(), QString())), std::move(setup), parent)
{
    // Taken once at opening; sessionRights() falls back on it when the live context has no rights
    // for this page's company.
    m_handedRights = context.permission();
    // The root view's context stays current: the page follows its rights as they change.
    if (&context == SessionContext::current()) {
        m_session = &context;
        connect(m_session.data(), &SessionContext::changed, this, &LoadingPage::onSessionChanged);
    }
}

LoadingPage::LoadingPage(Company company, Setup setup, QWidget *parent)
    : QWidget(parent)
    , m_loadingSetup(std::move(setup))
    , m_company(std::move(company))
{
    SectionPage::markFrame(this);
}

LoadingPage::~LoadingPage() = default;

// Calls the virtual builders and, through load(), may reach read(), so it belongs in the
// constructor of the class that overrides them: while the base constructor runs, those overrides
// are not yet in place.
void LoadingPage::start()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QWidget *topBar = buildTopBar(this);
    if (topBar)
        layout->addWidget(topBar);
    if (m_loadingSetup.capability.isEmpty()) {
        layout->addWidget(buildBody(this), 1);
    } else {
        // The gate decides when to call this, so buildBody() may run after the first load has
        // landed.
        const auto builder = [this](QWidget *parent) { return buildBody(parent); };
        m_gate = m_loadingSetup.statusCheck
                     ? new MemberFeatureGate(m_loadingSetup.capability, builder, m_loadingSetup.statusCheck)
                     : new MemberFeatureGate(m_loadingSetup.capability, builder);
        if (!topBar)
            m_gate->setTitleBar(m_loadingSetup.gateTitle);
        // One "Riprova" brings the page back: a read that failed while access was unknown goes again.
        connect(m_gate, &MemberFeatureGate::accessRegained, this, [this] {
            if (m_error && !m_loading)
                load();
        });
        layout->addWidget(m_gate, 1);
    }
    // m_loading is true from construction, so a page that waits to be shown already stands on its
    // progress state.
    if (m_loadingSetup.firstLoadWhenShown)
        m_loadOnShow = true;
    else
        load(); // at once, whatever the gate decides; catches its own failures
}

void LoadingPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flag is cleared before loading, so hiding and showing the page again does not read
    // again.
    if (m_loadOnShow) {
        m_loadOnShow = false;
        load();
    }
}

// The live context counts only while it stands on this page's company. If the page was opened for
// company A and the session moves to B, B's rights are passed over and the handed ones are used. A
// page built from a Company has none handed, so load() turns to readRights.
std::optional<MemberPermission> LoadingPage::sessionRights() const
{
    if (m_session && m_session->company() && m_session->company()->id() == m_company.id() && m_session->permission())
        return m_session->permission();
    return m_handedRights;
}

void LoadingPage::onSessionChanged()
{
    const std::optional<MemberPermission> rights = sessionRights();
    // Before the first landing there are no rights to replace, and a running load sets
    // m_permission itself when it lands. If no rights are known now, the last ones stay.
    if (!m_permission || !rights || m_loading)
        return;
    m_permission = rights;
    refresh();
}

QCoro::Task<> LoadingPage::load()
{
    // A page taken off its navigator (the way home, a sign-out) only waits to be deleted: a read
    // asked for by then (say, after a page pushed above it went) would fail once signed out and
    // say so over the sign-in page.
    if (Navigator::hasLeft(this))
        co_return;
    const auto self = m_scope.self(this);
    // If this load takes 5 and another starts during the wait and takes 6, this one finds 5 != 6
    // afterwards and ends without changing the page.
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    m_error.reset();
    refresh();
    std::optional<MemberPermission> rights = sessionRights();
    // Copied into the coroutine's own frame, so that nothing after a wait reads them from a page
    // that may have gone.
    const RightsReader readRights = m_loadingSetup.readRights;
    const bool rightsMayFail = m_loadingSetup.rightsMayFail;
    const Company company = m_company;
    std::optional<QString> refused;
    Apply apply;
    try {
        if (!rights && readRights) {
            if (rightsMayFail) {
                auto asking = readRightsOrNone(readRights, company);
                rights = co_await std::move(asking);
            } else {
                auto asking = readRights(company);
                rights = co_await std::move(asking);
            }
            // refusal() and read() are calls on the page, so it must be known to live before going
            // on.
            if (!self || generation != m_loadGeneration)
                co_return;
        }
        refused = refusal(rights);
        if (!refused) {
            auto reading = read(rights);
            apply = co_await std::move(reading);
        }
    } catch (const std::exception &failure) {
        // An overtaken load drops its failure too, so an old error cannot cover newer data.
        if (!self || generation != m_loadGeneration)
            co_return;
        m_loading = false;
        m_error = failureText(failure);
        refresh();
        // Asked again because the page may have left its navigator during the wait.
        if (!m_loadingSetup.failurePrefix.isEmpty() && !Navigator::hasLeft(this))
            showSnackBar(m_loadingSetup.failurePrefix, *m_error);
        co_return;
    }
    if (!self || generation != m_loadGeneration)
        co_return;
    m_loading = false;
    // A refusal takes the failure state but shows no snack bar, leaves m_permission as it was and
    // does not call landed().
    if (refused) {
        m_error = std::move(refused);
        refresh();
        co_return;
    }
    // Set before apply runs, so that the page's code finds the new rights in permission() while it
    // fills its widgets.
    m_permission = std::move(rights);
    if (apply)
        apply();
    // The stack turns to the content only after apply has filled it, and landed() runs with the
    // page already up to date.
    refresh();
    landed();
}

QCoro::Task<> LoadingPage::changeThenLoad(std::function<QCoro::Task<>()> change, std::optional<QString> failureText)
{
    const auto self = m_scope.self(this);
    const quint64 generation = ++m_loadGeneration; // a read still running would bring back what changed
    m_loading = true;
    m_error.reset();
    refresh();
    try {
        auto changing = change();
        co_await std::move(changing);
    } catch (const std::exception &failure) {
        if (!self || generation != m_loadGeneration)
            co_return;
        m_loading = false;
        // The parameter hides the member function of the same name, hence the this->.
        m_error = failureText ? *failureText : this->failureText(failure);
        refresh();
        co_return;
    }
    // If another load began during the change, that one is the newest and this call ends without
    // reading.
    if (!self || generation != m_loadGeneration)
        co_return;
    // load() takes a further number: a change running as 4 is followed by a read running as 5.
    auto reloading = load();
    co_await std::move(reloading);
}

// Takes the current number without raising the counter, so the steps land as part of the running
// load rather than replacing it. Called after a wait, it could pick up a later load's number and
// land old rows under it.
LoadingPage::Landing LoadingPage::landing() const
{
    const auto self = m_scope.self(const_cast<LoadingPage *>(this));
    const quint64 generation = m_loadGeneration;
    return [self, generation](Apply apply) {
        if (!self || generation != self->m_loadGeneration)
            return false;
        if (apply)
            apply();
        // m_loading is left alone, so showStates() stays on the progress state until load() itself
        // ends.
        self->refresh();
        return true;
    };
}

void LoadingPage::landNow(Apply apply)
{
    ++m_loadGeneration;
    m_loading = false;
    m_error.reset();
    if (apply)
        apply();
    refresh();
    landed();
}

// Counts in the part's own m_generation, so the page's main load and its parts do not cancel each
// other. The part is held by reference across the wait and must live as long as the page; read and
// show are held by value, so what their lambdas captured stays alive while the read runs.
QCoro::Task<> LoadingPage::loadPart(Part &part, PartRead read, std::function<void()> show)
{
    const auto self = m_scope.self(this);
    const quint64 generation = ++part.m_generation;
    part.m_loading = true;
    part.m_error.reset();
    if (show)
        show();
    Apply apply;
    try {
        auto reading = read();
        apply = co_await std::move(reading);
    } catch (const std::exception &failure) {
        // The part is the page's: nothing of it is touched once the page has gone.
        if (!self || generation != part.m_generation)
            co_return;
        part.m_loading = false;
        part.m_error = failureText(failure);
        if (show)
            show();
        co_return;
    }
    if (!self || generation != part.m_generation)
        co_return;
    part.m_loading = false;
    if (apply)
        apply();
    if (show)
        show();
}

QWidget *LoadingPage::buildTopBar(QWidget *)
{
    return nullptr;
}

std::optional<QString> LoadingPage::refusal(const std::optional<MemberPermission> &) const
{
    return std::nullopt;
}

void LoadingPage::refresh()
{
    showStates();
}

QWidget *LoadingPage::buildProgress(QWidget *parent)
{
    auto *progress = new QWidget(parent);
    auto *layout = new QVBoxLayout(progress);
    auto *spinner = new BusySpinner(m_loadingSetup.spinnerSize, MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).primary,
                                    progress);
    nameStateIfGiven(spinner, m_loadingSetup.names.progress);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    return progress;
}

QWidget *LoadingPage::buildFailure(QWidget *parent)
{
    const Names &names = m_loadingSetup.names;
    // The returned Task is dropped, yet QCoro lets the coroutine run on to its end.
    m_errorView = new LoadErrorView([this] { load(); }, parent);
    nameStateIfGiven(m_errorView, names.error);
    nameStateIfGiven(m_errorView->messageText(), names.errorText);
    nameStateIfGiven(m_errorView->retryButton(), names.retry);
    return m_errorView;
}

void LoadingPage::showFailure(const QString &text)
{
    if (m_errorView)
        m_errorView->setMessage(text);
}

CardListView *LoadingPage::buildRowList(CardListModel *model, const QString &name, CardListView::RowWidget row,
                                        QWidget *parent)
{
    CardListView::Names names;
    names.list = name;
    names.progress = name + QStringLiteral("Progress");
    names.empty = name + QStringLiteral("Empty");
    names.error = name + QStringLiteral("Error");
    auto *list = new CardListView(model, names, parent);
    list->setRowWidget(std::move(row));
    return list;
}

QWidget *LoadingPage::placeRow(QWidget *card, bool first, bool last, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QHBoxLayout(holder);
    // 12 px between cards: the list's own gap and this margin.
    layout->setContentsMargins(16, first ? 16 : 0, 16, last ? 24 : 12 - CardListArea::kCardSpacing);
    layout->setSpacing(0);
    card->setParent(holder);
    card->setMaximumWidth(kRowColumnWidth);
    layout->addStretch(1);
    // The stretches 1:100:1 give a narrow row almost wholly to the card; once the card reaches its
    // maximum width, the rest is split evenly. With 1600 px inside the margins the card takes 1220
    // and each side 190.
    layout->addWidget(card, 100);
    layout->addStretch(1);
    return holder;
}

QStackedWidget *LoadingPage::buildStates(QWidget *main, QWidget *parent)
{
    m_states = new QStackedWidget(parent);
    m_progress = buildProgress(m_states);
    m_states->addWidget(m_progress);
    m_failure = buildFailure(m_states);
    m_states->addWidget(m_failure);
    m_main = main;
    m_states->addWidget(main);
    // Picks up the outcome of a load that ended before the stack existed.
    showStates();
    return m_states;
}

void LoadingPage::showStates()
{
    if (!m_states)
        return;
    if (m_loading) {
        m_states->setCurrentWidget(m_progress);
    } else if (m_error) {
        showFailure(*m_error);
        m_states->setCurrentWidget(m_failure);
    } else {
        m_states->setCurrentWidget(m_main);
    }
}

QString LoadingPage::failureText(const std::exception &failure) const
{
    return m_loadingSetup.failureWithKind ? errorText(failure) : failureMessage(failure);
}

void LoadingPage::showSnackBar(const QString &literal, const QString &data)
{
    // Only null data means the literal stands alone; an empty but non-null string still takes the
    // prefix route. Without a host the message is dropped.
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(data.isNull() ? translateUiLiteral(literal) : translateUiPrefix(literal, data));
}
