/*
 * Gives the administrator's calendar pages their common frame: one column with a refusal text and
 * a list, of which a body refresh shows one. A read that was applied raises the data version, and
 * the refresh compares that version, the busy state and the failure with what the rows were last
 * made for before asking the derived page for new ones. The sync action shares the busy state with
 * loading, so menu, rows and controls wait for either. After a suspension the coroutine reaches
 * the page only through a guarded pointer, because the page may have been closed meanwhile.
 */
#include "pages/calendar/calendar_admin_page.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "pages/calendar/calendar_dialog_parts.h"
#include "screen/message_host.h"
#include "services/calendar/calendar_sync_service.h"
#include "services/log.h"
#include "services/session/session_context.h"
#include "utils/app_exception.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text_style_of.h"

#include <QIcon>
#include <QVBoxLayout>

#include <chrono>

namespace {

constexpr std::chrono::seconds kCalendarAdminSnackBarTime{4};

ListPage::Setup withFreeRows(ListPage::Setup setup)
{
    setup.freeRows = true;
    // The refusal stands in the page's own column, where the page shows its states.
    setup.mainShowsStates = true;
    return setup;
}

} // namespace

CalendarAdminPage::CalendarAdminPage(const SessionContext &context, Setup setup, Admin admin, QWidget *parent,
                                     BackendClient *client)
    : ListPage(context, withFreeRows(std::move(setup)), parent)
    , m_admin(std::move(admin))
    , m_sync(std::make_shared<CalendarSyncService>(client ? *client : BackendClient::instance()))
{
    m_scope.keep(m_sync);
}

CalendarAdminPage::~CalendarAdminPage() = default;

// The member's rights are ignored: the company role alone decides, and an empty result means that
// nothing is refused.
std::optional<QString> CalendarAdminPage::refusal(const std::optional<MemberPermission> &) const
{
    if (company().isAdministrator())
        return std::nullopt;
    return m_admin.refusal;
}

void CalendarAdminPage::addStates(QWidget *, QVBoxLayout *)
{
}

void CalendarAdminPage::showStates(bool)
{
}

QWidget *CalendarAdminPage::buildMain(CardListView *list, QWidget *parent)
{
    auto *main = new QWidget(parent);
    main->setObjectName(m_admin.mainName);
    auto *column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(m_admin.mainSpacing);
    addStates(main, column);
    auto *refused = Text::plain(m_admin.refusal, textStyleOf(16), Qt::AlignCenter);
    refused->setObjectName(m_admin.refusedName);
    refused->setWordWrap(true);
    // Refusal and list have the same stretch, but refreshBody() hides one of them, so the other
    // gets the free height.
    column->addWidget(refused, 1);
    list->setContentsMargins(24, 8, 24, 0);
    column->addWidget(list, 1);
    m_refusal = refused;
    m_list = list;
    return main;
}

void CalendarAdminPage::refreshBody()
{
    // The pointer is set by buildMain(), so a refresh that comes earlier has nothing to switch and
    // returns.
    if (!m_refusal)
        return;
    const bool administrator = company().isAdministrator();
    m_refusal->setVisible(!administrator);
    m_list->setVisible(administrator);
    showStates(administrator);
    if (administrator)
        showRows();
}

void CalendarAdminPage::showRows()
{
    const bool busy = isBusy();
    // An error left from an earlier read does not count while a new one is running.
    const bool failed = !isLoading() && error().has_value();
    const std::tuple<quint64, bool, bool> state{m_dataVersion, busy, failed};
    // With data version 3, an idle page has {3, false, false}. Starting a sync gives {3, true,
    // false} and new rows, while a second refresh in that state stops here. Before the first call
    // the optional is empty and equals no state.
    if (m_shownRows == state)
        return;
    m_shownRows = state;
    // Every row is made again: the cards take the busy state.
    calendar_dialog_parts::setPlacedRows(listModel(), makeRows(busy, failed));
}

void CalendarAdminPage::fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &)
{
    if (!company().isAdministrator())
        return;
    const auto self = m_scope.self(this);
    // The busy flag is copied when the toolbar is filled, so an open menu can lag behind the page;
    // the handler below therefore asks isBusy() again.
    const auto items = [busy = isBusy(), syncInMenu = m_admin.syncInMenu](const QWidget *place) {
        QList<SectionMenuItem> shown;
        if (syncInMenu) {
            SectionMenuItem sync = SectionMenuItem::item(QStringLiteral("sync"), QStringLiteral("Sincronizza ora"),
                                                         SectionIcon::Custom, !busy);
            const QColor ink = place ? place->palette().color(QPalette::ButtonText) : QColor(Qt::black);
            sync.customIcon = QIcon(iconPixmap(QStringLiteral("sync"), ink, 20));
            sync.translated = false;
            shown.append(sync);
        }
        SectionMenuItem refresh =
            SectionMenuItem::item(QStringLiteral("refresh"), QStringLiteral("Aggiorna"), SectionIcon::Refresh, !busy);
        refresh.translated = false;
        shown.append(refresh);
        return shown;
    };
    const auto chosen = [self](QString value) -> QCoro::Task<> {
        if (!self || self->isBusy())
            co_return;
        if (value == QLatin1String("sync")) {
            auto syncing = self->synchronize();
            co_await std::move(syncing);
        } else if (value == QLatin1String("refresh")) {
            auto loading = self->load();
            co_await std::move(loading);
        }
    };
    actions.append(SectionAction::popupMenu(SectionIcon::MoreVert, QStringLiteral("Altre azioni"), items, chosen));
    actions.append(SectionAction::homeButton());
}

void CalendarAdminPage::showMessage(const QString &text)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(text, kCalendarAdminSnackBarTime);
}

// Setting the flag before the first suspension makes a second call return at the busy check.
// Service, company id and failure text are copied up front because they are used when the page may
// already be gone.
QCoro::Task<> CalendarAdminPage::synchronize()
{
    if (isBusy() || !company().isAdministrator())
        co_return;
    const auto self = m_scope.self(this);
    const std::shared_ptr<CalendarSyncService> service = m_sync;
    const QString companyId = company().id();
    const QString failureText = m_admin.syncFailure;
    m_syncing = true;
    refresh();
    QString message;
    try {
        auto syncing = service->synchronize(companyId);
        message = co_await std::move(syncing);
    } catch (const std::exception &failure) {
        qCInfo(lcCalendar).noquote() << "synchronisation not completed:" << logText(failure);
        message = failureText;
    }
    if (!self)
        co_return;
    // Cleared before the reload, or isBusy() would stay true once loading ends. The reload follows
    // a failed sync as well as a completed one.
    self->m_syncing = false;
    self->showMessage(message);
    auto loading = self->load();
    co_await std::move(loading);
}
