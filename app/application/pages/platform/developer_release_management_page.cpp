/*
 * Builds the operators' page of app releases: a top bar with home and refresh, a scrolling column
 * of release cards and a floating button for a new release. Data comes in through read(), whose
 * result fills m_releases and calls rebuild(), which throws the old cards away and makes new ones.
 * The create, promote and switch coroutines share one pattern: call the service, report a failure
 * in a snack bar, or else emit releasesChanged() and load again. They test the guard from m_scope
 * after a wait, because the page may be gone by then.
 */
#include "pages/platform/developer_release_management_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "models/support/support_fields.h"
#include "pages/platform/release_dialog.h"
#include "widgets/controls/load_error_view.h"
#include "services/platform/app_release_admin_service.h"
#include "utils/app_exception.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/controls/switch_toggle.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Room under the last card, so the floating button hides none.
constexpr int kBottomRoom = 96;

// The fixed wording and the data go in as separate arguments, as with "Min " and a version number.
// A chip that is only wording leaves the data empty.
Text *statusChip(const QString &literal, const QString &data = {})
{
    auto *text = new Text(QString(), textStyleOf(12, QFont::DemiBold));
    text->setText(literal, data);
    text->setObjectName(QStringLiteral("releaseChip"));
    text->setProperty("morvaneRole", QStringLiteral("chip"));
    return text;
}

} // namespace

namespace {

LoadingPage::Setup releasePageSetup()
{
    LoadingPage::Setup setup;
    setup.names.progress = QStringLiteral("releasesProgress");
    setup.names.errorText = QStringLiteral("releasesError");
    return setup;
}

} // namespace

// start() comes last: read() works through m_service, so the service has to be in place before any
// loading begins.
DeveloperReleaseManagementPage::DeveloperReleaseManagementPage(QWidget *parent, BackendClient *client)
    : LoadingPage(Company(QString(), QString(), QString()), releasePageSetup(), parent)
    , m_service(std::make_shared<AppReleaseAdminService>(client ? *client : BackendClient::instance()))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("DeveloperReleaseManagementPage"));
    start();
}

DeveloperReleaseManagementPage::~DeveloperReleaseManagementPage() = default;

// The order matters here: rebuild() uses both m_scroll and m_newButton, so it runs only after the
// two exist.
QWidget *DeveloperReleaseManagementPage::buildBody(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *title = new Text(QStringLiteral("Morvane • Gestione Release"), textStyleOf(20, QFont::DemiBold),
                           Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    title->setObjectName(QStringLiteral("releasesTitle"));
    QWidget *topBar = sectionTopBar(title, page);
    // The top bar makes its own actions widget, so it is looked up among the bar's children. The
    // pointer is used at once, so the bar must hold one.
    m_toolbar = topBar->findChild<UnifiedSectionActions *>();
    // The refresh callback keeps this guard instead of a bare pointer, and does nothing once the
    // page is gone.
    const auto self = m_scope.self(this);
    m_toolbar->setActions(
        {SectionAction::homeButton(),
         SectionAction::iconButton(SectionIcon::Refresh, translateUiLiteral(QStringLiteral("Aggiorna")), [self] {
             if (self)
                 self->load();
         })});
    outer->addWidget(topBar);
    m_body = new QWidget(page);
    auto *bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_scroll = seeThroughScrollArea(m_body);
    bodyLayout->addWidget(buildStates(m_scroll, m_body));
    outer->addWidget(m_body, 1);
    // The button is a child of m_body but in no layout, which lets it float over the cards. Its
    // position therefore has to be set by hand with place().
    m_newButton = new FloatingActionButton(QStringLiteral("add"), QStringLiteral("Nuova release"), m_body);
    m_newButton->setObjectName(QStringLiteral("newReleaseButton"));
    connect(m_newButton, &QPushButton::clicked, this, [this] { create(); });
    // No release has been read yet, so this first pass fills the scroll area with the empty
    // notice.
    rebuild();
    return page;
}

// No layout moves the floating button, so each new size places it again. A resize can come before
// buildBody() has made the button, hence the null test.
void DeveloperReleaseManagementPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_newButton)
        m_newButton->place(true);
}

// The failure text is passed as data beside the fixed Italian prefix, and nothing happens while
// there is no error view.
void DeveloperReleaseManagementPage::showFailure(const QString &text)
{
    if (errorView())
        errorView()->messageText()->setText(QStringLiteral("Release non disponibili: "), text);
}

// Fetches the list and hands back a closure that puts it on the page. The members change only when
// that closure runs, so a request that throws leaves the old releases in place.
QCoro::Task<LoadingPage::Apply> DeveloperReleaseManagementPage::read(std::optional<MemberPermission>)
{
    // This local copy keeps the service alive in the coroutine while the request is pending, even
    // if the page and its m_service go first.
    const std::shared_ptr<AppReleaseAdminService> service = m_service;
    auto reading = service->listReleases();
    QList<AppRelease> releases = co_await std::move(reading);
    // The closure is mutable because it moves the list out of its own capture; it is meant to run
    // once.
    co_return [this, releases = std::move(releases)]() mutable {
        m_releases = std::move(releases);
        rebuild();
    };
}

// Asks for a draft, publishes it and reloads. A closed dialog without a draft ends the coroutine
// with no request and no signal.
QCoro::Task<> DeveloperReleaseManagementPage::create()
{
    const auto self = m_scope.self(this);
    auto asking = ReleaseDialog::open(this);
    const std::optional<AppReleaseAdminService::Draft> draft = co_await std::move(asking);
    // The guard comes first after the wait: nothing of the page, m_service included, may be
    // touched if it is gone.
    if (!self || !draft)
        co_return;
    const std::shared_ptr<AppReleaseAdminService> service = m_service;
    try {
        auto creating = service->createRelease(*draft);
        co_await std::move(creating);
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(QStringLiteral("Impossibile creare la release: "), failureMessage(error));
        co_return;
    }
    if (!self)
        co_return;
    // Emitted before the reload, so listeners hear of the new release even if reading the list
    // again fails.
    emit releasesChanged();
    co_await load();
}

// Both arguments are taken by value, so the coroutine owns them across its waits. The reload
// replaces m_releases and the card whose button was pressed, and a reference into either would
// dangle.
QCoro::Task<> DeveloperReleaseManagementPage::promote(AppRelease release, QString channel)
{
    const auto self = m_scope.self(this);
    const std::shared_ptr<AppReleaseAdminService> service = m_service;
    try {
        auto promoting = service->promoteRelease(std::move(release), channel);
        co_await std::move(promoting);
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(QStringLiteral("Promozione non riuscita: "), failureMessage(error));
        co_return;
    }
    if (!self)
        co_return;
    emit releasesChanged();
    co_await load();
    // The page can also go away during the reload, so the guard is tested once more. For channel
    // beta the message ends in "beta.".
    if (self)
        showSnackBar(QStringLiteral("Release promossa nel canale "), channel + QLatin1Char('.'));
}

// Asks for the opposite of the state in the given release and does not read the switch: a release
// with isActive() true sends false.
QCoro::Task<> DeveloperReleaseManagementPage::toggleActive(AppRelease release)
{
    const auto self = m_scope.self(this);
    const std::shared_ptr<AppReleaseAdminService> service = m_service;
    try {
        auto switching = service->setActive(release.id(), !release.isActive());
        co_await std::move(switching);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        showSnackBar(QStringLiteral("Aggiornamento release non riuscito: "), failureMessage(error));
        rebuild(); // the switch goes back to what is stored
        co_return;
    }
    if (!self)
        co_return;
    emit releasesChanged();
    co_await load();
}

// Replaces the whole column instead of updating single cards, so every card shows the values now
// in m_releases.
void DeveloperReleaseManagementPage::rebuild()
{
    // takeWidget() gives the old content back to the caller, which must then delete it.
    // deleteLater() waits for the event loop, since a switch or button inside it may still be
    // handling the click that led here.
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, kBottomRoom);
    column->setSpacing(10);
    // Full width, so a wrapped text keeps every line.
    const auto centred = [column](QWidget *widget) {
        column->addStretch(1);
        column->addWidget(widget, 0, qobject_cast<Text *>(widget) ? Qt::Alignment() : Qt::AlignHCenter);
        column->addStretch(1);
    };
    if (m_releases.isEmpty()) {
        auto *text = new Text(QStringLiteral("Nessuna release registrata."), textStyleOf(14), Qt::AlignCenter);
        text->setWordWrap(true);
        text->setObjectName(QStringLiteral("releasesEmpty"));
        centred(text);
    } else {
        // Cards follow the order of m_releases; nothing is sorted here. The const view keeps the
        // loop from detaching the shared list.
        for (const AppRelease &release : std::as_const(m_releases))
            column->addWidget(releaseCard(release));
        // Takes up the height left over, so a few cards stay together at the top.
        column->addStretch(1);
    }
    // The scroll area takes ownership of the content, which already has its full layout. The
    // button is placed again after the swap.
    m_scroll->setWidget(content);
    m_newButton->place(true);
}

// Makes one card from a release. The click handlers hold copies of it, so they do not depend on
// m_releases, which the next load replaces.
QWidget *DeveloperReleaseManagementPage::releaseCard(const AppRelease &release)
{
    QFrame *card = cardFrame(QStringLiteral("releaseCard"));
    card->setProperty("releaseId", release.id());
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    auto *head = new QHBoxLayout;
    Text *badge = Text::plain(release.channel().toUpper(), textStyleOf(12, QFont::Bold));
    badge->setObjectName(QStringLiteral("releaseBadge"));
    badge->setProperty("morvaneRole", QStringLiteral("chip"));
    head->addWidget(badge);
    // Version 1.2.0 with build number 45 on platform windows reads "windows • 1.2.0 (build 45)".
    Text *line = Text::plain(release.platform() + QStringLiteral(" • ") + release.version() + QStringLiteral(" (build ")
                                 + QString::number(release.buildNumber()) + QLatin1Char(')'),
                             textStyleOf(15, QFont::DemiBold));
    line->setObjectName(QStringLiteral("releaseLine"));
    head->addWidget(line, 1);
    auto *active = new SwitchToggle;
    active->setObjectName(QStringLiteral("releaseActive"));
    active->setChecked(release.isActive());
    connect(active, &SwitchToggle::clicked, this, [this, release] { toggleActive(release); });
    head->addWidget(active);
    column->addLayout(head);

    // Notes made only of blanks count as none and add no empty line. Other notes are shown
    // untrimmed.
    if (release.releaseNotes() && !release.releaseNotes()->trimmed().isEmpty()) {
        Text *notes = Text::plain(*release.releaseNotes(), textStyleOf(13));
        notes->setWordWrap(true);
        notes->setObjectName(QStringLiteral("releaseNotes"));
        column->addWidget(notes);
    }

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    if (release.isMandatory())
        chips->addWidget(statusChip(QStringLiteral("Obbligatorio")));
    if (release.minimumVersion())
        chips->addWidget(statusChip(QStringLiteral("Min "), *release.minimumVersion()));
    // The hash and the download address are reported only as present; their values are not shown
    // on the card.
    if (release.sha256() && !release.sha256()->isEmpty())
        chips->addWidget(statusChip(QStringLiteral("SHA-256 presente")));
    if (release.downloadUrl() && !release.downloadUrl()->isEmpty())
        chips->addWidget(statusChip(QStringLiteral("Download configurato")));
    chips->addStretch(1);
    column->addLayout(chips);

    auto *foot = new QHBoxLayout;
    // localTimeText() works on text, so the date goes through its ISO form first. A release
    // without a publication date gets a fixed notice instead.
    Text *when = release.publishedAt() ? Text::plain(
                     support_fields::localTimeText(release.publishedAt()->toString(Qt::ISODateWithMs)), textStyleOf(12))
                                       : new Text(QStringLiteral("Data non disponibile"), textStyleOf(12));
    when->setObjectName(QStringLiteral("releasePublished"));
    foot->addWidget(when, 1);
    // One step up per promotion: developer gives beta and beta gives stable. Stable, or any other
    // channel name, gives an empty string and so no button.
    const QString next = release.channel() == QLatin1String("developer") ? QStringLiteral("beta")
                         : release.channel() == QLatin1String("beta")    ? QStringLiteral("stable")
                                                                         : QString();
    if (!next.isEmpty()) {
        auto *promoteButton = new QPushButton(
            QIcon(iconPixmap(next == QLatin1String("beta") ? QStringLiteral("arrow_forward") : QStringLiteral("seal"),
                             palette().color(QPalette::ButtonText), 18)),
            translateUiLiteral(next == QLatin1String("beta") ? QStringLiteral("Promuovi a Beta")
                                                             : QStringLiteral("Promuovi a Stable")));
        promoteButton->setObjectName(QStringLiteral("releasePromote"));
        promoteButton->setProperty("morvaneRole", QStringLiteral("tonal"));
        connect(promoteButton, &QPushButton::clicked, this, [this, release, next] { promote(release, next); });
        foot->addWidget(promoteButton);
    }
    column->addLayout(foot);
    return card;
}
