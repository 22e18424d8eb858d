#include "pages/home/dashboard_page.h"

#include "pages/home/dashboard_narrow_view.h"
#include "pages/home/dashboard_parts.h"
#include "pages/home/dashboard_short_view.h"
#include "pages/home/dashboard_wide_view.h"
#include "screen/in_window_dialog.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "widgets/section/section_help_scope.h"

#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

bool isLandscape(QSize size)
{
    return size.width() > size.height();
}

} // namespace

DashboardPage::DashboardPage(SessionContext *context, QWidget *parent, BackendClient *client, Clock *clock,
                             PresenceService *presence)
    : QWidget(parent)
    , m_model(new DashboardModel(context, client, clock, presence, this))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("DashboardPage"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(m_model, &DashboardModel::changed, this, &DashboardPage::rebuild);
    rebuild();
    m_model->load(false);
}

DashboardPage::~DashboardPage()
{
    for (const QPointer<QWidget> &retired : std::as_const(m_retired))
        delete retired.data();
}

QCoro::Task<> DashboardPage::loadCompany()
{
    auto loading = m_model->load(true);
    co_await std::move(loading);
}

// --- Navigation ---------------------------------------------------------------------------

QCoro::Task<> DashboardPage::openSection(QString key, SectionRequest request)
{
    const std::optional<Company> company = m_model->company();
    if (!company)
        co_return;
    const SessionContext held(company, m_model->permission());
    SessionContext *context = m_model->context();
    const bool live = context && context->company() == company;
    QWidget *page = SectionRegistry::instance().create(key, live ? *context : held, request);
    if (!page)
        co_return;
    if (auto *dialog = qobject_cast<QDialog *>(page)) {
        const auto self = m_scope.self(this);
        // Modal, and a tap outside does not close it.
        dialog->setParent(window(), dialog->windowFlags());
        auto showing = showInWindowDialog(dialog);
        const int result = co_await std::move(showing);
        // What it saved (a new customer) shows in the figures at once, not at the next tick.
        if (self && result == QDialog::Accepted) {
            auto counting = self->m_model->count();
            co_await std::move(counting);
        }
        co_return;
    }
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        navigator = Navigator::root();
    if (!navigator) {
        delete page;
        co_return;
    }
    auto pushing = navigator->push(page);
    co_await std::move(pushing);
}

QCoro::Task<> DashboardPage::openModule(DashboardModule module)
{
    // The title decides, matched exactly.
    const QString key = DashboardModel::moduleSection(module.title);
    if (key.isEmpty())
        co_return;
    auto opening = openSection(key, SectionRequest{});
    co_await std::move(opening);
}

QCoro::Task<> DashboardPage::openTile(QString id)
{
    // Only a tile the rights allow now opens.
    const QList<DashboardModel::Tile> tiles = m_model->shortcutOptions();
    const auto tile = std::find_if(tiles.cbegin(), tiles.cend(), [&id](const DashboardModel::Tile &t) { return t.id == id; });
    if (tile == tiles.cend())
        co_return;
    auto opening = openSection(tile->section, tile->request);
    co_await std::move(opening);
}

QCoro::Task<> DashboardPage::openAccount()
{
    auto opening = openSection(QStringLiteral("account"), SectionRequest{});
    co_await std::move(opening);
}

QCoro::Task<> DashboardPage::openHomeLayout()
{
    const auto self = m_scope.self(this);
    auto opening = openSection(QStringLiteral("home_layout"), SectionRequest{});
    co_await std::move(opening); // saved or not, the choice is read again
    if (!self)
        co_return;
    co_await m_model->loadHomeLayout();
}

QCoro::Task<> DashboardPage::openVaultDevices()
{
    const auto self = m_scope.self(this);
    auto opening = openSection(QStringLiteral("vault_setup"), SectionRequest{});
    co_await std::move(opening);
    // An approval given there shows at once, not at the next tick.
    if (self)
        co_await m_model->count();
}

QCoro::Task<> DashboardPage::openDeviceAccess()
{
    const auto self = m_scope.self(this);
    auto opening = openSection(QStringLiteral("device_access"), SectionRequest{});
    co_await std::move(opening);
    // The decisions taken there show at once, not at the next tick.
    if (self)
        co_await m_model->count();
}

QCoro::Task<> DashboardPage::openTeam(bool reloadAfter)
{
    const auto self = m_scope.self(this);
    auto opening = openSection(QStringLiteral("team"), SectionRequest{});
    co_await std::move(opening);
    if (!self || !reloadAfter)
        co_return;
    co_await loadCompany();
}

QList<DashboardPage::MenuEntry> DashboardPage::webMenuEntries() const
{
    return DashboardParts::menuEntries(*m_model, this, true);
}

QList<DashboardPage::MenuEntry> DashboardPage::classicMenuEntries() const
{
    return DashboardParts::menuEntries(*m_model, this, false);
}

QCoro::Task<> DashboardPage::chooseWebMenuEntry(QString value)
{
    auto choosing = chooseMenuEntry(std::move(value), webMenuEntries(), false);
    co_await std::move(choosing);
}

QCoro::Task<> DashboardPage::chooseClassicMenuEntry(QString value)
{
    // The member's rights may have changed in "Utenti": company and permission are read again.
    auto choosing = chooseMenuEntry(std::move(value), classicMenuEntries(), true);
    co_await std::move(choosing);
}

QCoro::Task<> DashboardPage::chooseMenuEntry(QString value, QList<MenuEntry> offered, bool reloadAfterTeam)
{
    if (SectionHelpScope::handle(this, value))
        co_return;
    // Only what the menu offers opens: an entry it hides from this member stays shut.
    const bool isOffered = std::any_of(offered.cbegin(), offered.cend(),
                                       [&value](const MenuEntry &entry) { return entry.value == value; });
    if (!m_model->company() || value.isEmpty() || !isOffered)
        co_return;
    if (value == DashboardModel::layoutMenuEntry().value) {
        auto opening = openHomeLayout();
        co_await std::move(opening);
        co_return;
    }
    const SectionEntry *section = SectionRegistry::instance().findMenuValue(value);
    if (!section)
        co_return;
    if (reloadAfterTeam && section->key == QLatin1String("team")) {
        auto opening = openTeam(true);
        co_await std::move(opening);
        co_return;
    }
    auto opening = openSection(section->key, SectionRequest{});
    co_await std::move(opening);
}

MobileMenuSheet *DashboardPage::openMobileMenu()
{
    if (m_sheet)
        return m_sheet;
    const auto self = m_scope.self(this);
    QList<MobileMenuSheet::Entry> entries;
    for (const DashboardModule &module : m_model->modules())
        entries.append({module.icon, module.title, [self, module] { if (self) self->openModule(module); }});
    entries.append({QStringLiteral("upload_file"), QStringLiteral("Importa"), [self] {
                        if (self)
                            self->openSection(QStringLiteral("import_center"), SectionRequest{});
                    }});
    entries.append({QStringLiteral("person"), QStringLiteral("Account"), [self] { if (self) self->openAccount(); }});
    m_sheet = new MobileMenuSheet(this, entries);
    return m_sheet;
}

// --- Layout -------------------------------------------------------------------------------

DashboardPage::LayoutShape DashboardPage::shapeFor(QSize size) const
{
    LayoutShape shape;
    // An unbounded width counts as wide.
    shape.web = size.width() <= 0 || size.width() >= kWebMinWidth;
    const QWidget *top = window();
    const int windowWidth = top && top != this ? top->width() : size.width();
    shape.wideHeader = windowWidth >= kWideHeaderWidth;
    shape.compactTopBar = size.height() > 0 && size.height() < kCompactHeightBelow && isLandscape(size);
    return shape;
}

void DashboardPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const LayoutShape shape = shapeFor(event->size());
    if (shape != LayoutShape{m_web, m_wideHeader, m_compactTopBar})
        rebuild();
}

void DashboardPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    const LayoutShape shape = shapeFor(size());
    if (shape != LayoutShape{m_web, m_wideHeader, m_compactTopBar})
        rebuild();
}

void DashboardPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    const bool themeTurned = (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) &&
                             (MorvaneTheme::modeAt(this) == ThemeMode::Dark) != m_builtDark;
    // The tagline and the translated tooltips are read when the view is built.
    if ((themeTurned || event->type() == QEvent::LanguageChange) && !m_rebuildQueued) {
        m_rebuildQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_rebuildQueued = false;
            rebuild();
        });
    }
}

QWidget *DashboardPage::buildView()
{
    const auto self = m_scope.self(this);
    DashboardParts::Requests requests;
    // Each request runs only while the page is there; what it starts goes on unawaited.
    const auto ask = [self](auto run) {
        return [self, run](auto &&...arguments) {
            if (self)
                run(self.data(), arguments...);
        };
    };
    requests.retry = ask([](DashboardPage *page) { page->loadCompany(); });
    requests.openAccount = ask([](DashboardPage *page) { page->openAccount(); });
    requests.openMobileMenu = ask([](DashboardPage *page) { page->openMobileMenu(); });
    requests.openTile = ask([](DashboardPage *page, const QString &id) { page->openTile(id); });
    requests.openDeviceAccess = ask([](DashboardPage *page) { page->openDeviceAccess(); });
    requests.openVaultDevices = ask([](DashboardPage *page) { page->openVaultDevices(); });
    requests.chooseMenuEntry = ask([](DashboardPage *page, bool web, const QString &value) {
        if (web)
            page->chooseWebMenuEntry(value);
        else
            page->chooseClassicMenuEntry(value);
    });
    const DashboardParts parts(*m_model, std::move(requests), this, m_wideHeader);
    if (m_model->isLoading())
        return parts.progress();
    if (m_model->errorText())
        return parts.errorView(m_web);
    if (!m_model->company())
        return parts.noCompany();
    if (!m_web)
        return new DashboardNarrowView(parts);
    if (m_compactTopBar)
        return new DashboardShortView(parts);
    return new DashboardWideView(parts);
}

void DashboardPage::rebuild()
{
    const LayoutShape shape = shapeFor(size());
    m_web = shape.web;
    m_wideHeader = shape.wideHeader;
    m_compactTopBar = shape.compactTopBar;
    m_builtDark = MorvaneTheme::modeAt(this) == ThemeMode::Dark;
    ++m_buildCount;
    QWidget *next = buildView();
    if (m_content) {
        // Out of the page at once (a control of it may be running the call that got here),
        // deleted once the event loop is back.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
        m_retired.removeIf([](const QPointer<QWidget> &gone) { return gone.isNull(); });
        m_retired.append(m_content);
    }
    m_content = next;
    m_layout->addWidget(next);
    next->show();
    if (m_sheet) {
        // The sheet is the narrow layout's menu: over the wide one it would only hide the page.
        if (m_web)
            m_sheet->dismiss();
        else
            m_sheet->raise();
    }
}
