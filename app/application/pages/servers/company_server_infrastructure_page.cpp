/*
 * Shows a company's servers and its unused activation codes as one list, and lets administrators
 * create codes and revoke, disable or delete entries. read fetches both lists together; rebuild
 * turns them, with the failure and the m_creating and m_busy flags, into m_rows, a plain
 * description of the rows. The list view then asks rowWidget for the card of a row, which looks
 * its data up by index. createCode and revoke hold the page with their flag, call the service,
 * start a fresh load and rebuild. Texts are picked by language when a card is made, so a language
 * change also ends in a rebuild.
 */
#include "pages/servers/company_server_infrastructure_page.h"

#include "l10n/translate_ui_literal.h"
#include "l10n/shown_language.h"
#include "pages/servers/architecture_mode_page.h"
#include "pages/servers/server_code_dialog.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "screen/confirm_dialog.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/lists/card_list_model.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// it, en, fr, de.
struct Texts
{
    // These point to string literals, which live as long as the program; pick makes the QStrings
    // when a text is needed.
    const char16_t *it;
    const char16_t *en;
    const char16_t *fr;
    const char16_t *de;
};

const Texts kLinked{u"Server associati alla tua azienda", u"Servers linked to your company",
                    u"Serveurs associés à votre entreprise", u"Mit Ihrem Unternehmen verbundene Server"};
const Texts kAdd{u"Aggiungi server", u"Add server", u"Ajouter un serveur", u"Server hinzufügen"};
const Texts kOnlyAdmins{u"Solo il proprietario o un amministratore può aggiungere un Server.",
                        u"Only the owner or an administrator can add a Server.",
                        u"Seul le propriétaire ou un administrateur peut ajouter un serveur.",
                        u"Nur der Eigentümer oder ein Administrator kann einen Server hinzufügen."};
const Texts kServersUnavailable{u"Server non disponibili", u"Servers unavailable", u"Serveurs indisponibles",
                                u"Server nicht verfügbar"};
const Texts kPendingCodes{u"Codici in attesa di utilizzo", u"Unused activation codes",
                          u"Codes en attente d’utilisation", u"Unbenutzte Aktivierungscodes"};
const Texts kNone{u"Nessun Server collegato", u"No Server connected", u"Aucun serveur connecté", u"Kein Server verbunden"};
const Texts kNoneHint{u"Usa “Aggiungi server” per collegare la prima installazione.",
                      u"Use “Add server” to link the first installation.",
                      u"Utilisez « Ajouter un serveur » pour connecter la première installation.",
                      u"Verwenden Sie „Server hinzufügen“, um die erste Installation zu verbinden."};
const Texts kDevice{u"Dispositivo", u"Device", u"Appareil", u"Gerät"};
const Texts kVersion{u"Versione", u"Version", u"Version", u"Version"};
const Texts kLastSeen{u"Ultimo collegamento", u"Last connection", u"Dernière connexion", u"Letzte Verbindung"};
const Texts kDisable{u"Disattiva Server", u"Disable Server", u"Désactiver le serveur", u"Server deaktivieren"};
const Texts kDisabled{u"Disattivato", u"Disabled", u"Désactivé", u"Deaktiviert"};
const Texts kOnline{u"Online", u"Online", u"En ligne", u"Online"};
const Texts kOffline{u"Offline", u"Offline", u"Hors ligne", u"Offline"};
const Texts kRevoke{u"Revoca codice", u"Revoke code", u"Révoquer le code", u"Code widerrufen"};
const Texts kExpires{u"Scadenza", u"Expires", u"Expiration", u"Ablauf"};
const Texts kRevokeQuestion{
    u"Questo codice non potrà più essere usato per installare un Server. Confermi?",
    u"This code can no longer be used to install a Server. Continue?",
    u"Ce code ne pourra plus être utilisé pour installer un serveur. Continuer ?",
    u"Dieser Code kann nicht mehr zur Serverinstallation verwendet werden. Fortfahren?"};
const Texts kDisableQuestion{
    u"Il Server perderà l’accesso ai servizi Cloud. I suoi dati locali non saranno eliminati né trasferiti. Confermi?",
    u"The Server will lose access to the cloud services. Its local data will be neither deleted nor transferred. Continue?",
    u"Le serveur perdra l’accès aux services cloud. Ses données locales ne seront ni supprimées ni transférées. Continuer ?",
    u"Der Server verliert den Zugang zu den Cloud-Diensten. Seine lokalen Daten werden weder gelöscht noch übertragen. "
    u"Fortfahren?"};
const Texts kCancel{u"Annulla", u"Cancel", u"Annuler", u"Abbrechen"};
const Texts kDone{u"Operazione completata.", u"Operation completed.", u"Opération terminée.", u"Vorgang abgeschlossen."};
const Texts kAlready{u"La voce era già scaduta, utilizzata o disattivata.", u"The item was already expired, used or disabled.",
                     u"L’élément était déjà expiré, utilisé ou désactivé.",
                     u"Der Eintrag war bereits abgelaufen, verwendet oder deaktiviert."};
const Texts kOperationFailed{u"Operazione non riuscita. Riprova.", u"Operation failed. Try again.",
                             u"Échec de l’opération. Réessayez.", u"Vorgang fehlgeschlagen. Erneut versuchen."};
const Texts kCreateFailed{u"Impossibile creare il codice", u"Unable to create the code", u"Impossible de créer le code",
                          u"Code konnte nicht erstellt werden"};

// Italian in every language.
const char16_t kProduct[] = u"Morvane Server";
const char16_t kModeTooltip[] = u"Modalità";
const char16_t kDelete[] = u"Elimina Server";
const char16_t kDeleteQuestion[] =
    u"Il Server sarà rimosso dall’elenco e perderà l’accesso Cloud. Documenti, dati locali e storico saranno conservati. "
    u"Per collegarlo di nuovo servirà un nuovo codice di attivazione.";

// The page's column, centred in a wider window.
constexpr int kColumnWidth = 900;

// Fixed colours, not taken from the theme, so they are the same in each theme mode.
const QColor kOnlineColor(0x2e, 0x7d, 0x32);
const QColor kOfflineColor(0xef, 0x6c, 0x00);

// Codes and servers without a name both appear under the product's name, so no card has an empty
// title.
QString companyServerName(const QString &name)
{
    return name.isEmpty() ? QString::fromUtf16(kProduct) : name;
}

QToolButton *infrastructureIconButton(const QString &objectName, const QString &icon, const QColor &color,
                                      const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(QIcon(iconPixmap(icon, color, 24)));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tooltip);
    // The button shows an icon and no text, so the tooltip also serves as its name for screen
    // readers.
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

namespace {

LoadingPage::Setup serversPageSetup()
{
    LoadingPage::Setup setup;
    setup.capability = QStringLiteral("servers.manage");
    setup.gateTitle = QString::fromUtf16(kProduct);
    return setup;
}

} // namespace

CompanyServerInfrastructurePage::CompanyServerInfrastructurePage(Company company, BackendClient *client, QWidget *parent)
    : LoadingPage(std::move(company), serversPageSetup(), parent)
    , m_client(client)
    , m_service(std::make_shared<CompanyServerService>(client))
    , m_model(std::make_unique<CardListModel>())
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("CompanyServerInfrastructurePage"));
    // The data is read whatever the gate decides; the gate only chooses what is shown.
    start();
}

// Left to itself, m_model would be destroyed with the members, while the list, a child widget,
// would go only later in the base destructor.
CompanyServerInfrastructurePage::~CompanyServerInfrastructurePage()
{
    // The list goes before the model it reads.
    delete m_list;
}

QString CompanyServerInfrastructurePage::t(const QString &languageCode, const QString &it, const QString &en,
                                           const QString &fr, const QString &de)
{
    return pickLanguage(languageCode, it, en, fr, de, it);
}

// Asks for the language at each call, so cards made after a language change get the new texts
// without any stored state.
QString CompanyServerInfrastructurePage::t(const QString &it, const QString &en, const QString &fr, const QString &de) const
{
    return t(shownLanguage(this), it, en, fr, de);
}

namespace {
// Joins the literal tables above to the page's t, so callers name a text and not its four forms.
QString pick(const CompanyServerInfrastructurePage *page, const Texts &texts)
{
    return page->t(QString::fromUtf16(texts.it), QString::fromUtf16(texts.en), QString::fromUtf16(texts.fr),
                   QString::fromUtf16(texts.de));
}
} // namespace

// Creates the list before the states that hold it, and fills it last. The cards are not made here:
// the view gets them through rowWidget.
QWidget *CompanyServerInfrastructurePage::buildBody(QWidget *parent)
{
    auto *body = new QWidget(parent);
    body->setObjectName(QStringLiteral("companyServerBody"));
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *title = Text::plain(QString::fromUtf16(kProduct), textStyleOf(20, QFont::DemiBold), Qt::AlignLeft | Qt::AlignVCenter,
                              Text::Overflow::Ellipsis, 1);
    title->setObjectName(QStringLiteral("companyServerTitle"));
    StandardSectionActions standard;
    standard.onRefresh = [this]() -> QCoro::Task<> { co_await load(); };
    // Stays empty for members who are not administrators, while the action is added to the bar
    // either way. openArchitecture checks the right once more.
    SectionCallback openMode;
    if (company().isAdministrator())
        openMode = [this]() -> QCoro::Task<> { co_await openArchitecture(); };
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    auto *actions = new UnifiedSectionActions(
        {standard, SectionAction::iconButton(SectionIcon::Custom, QString::fromUtf16(kModeTooltip), openMode,
                                             QIcon(iconPixmap(QStringLiteral("storage"), theme.onSurface, 24)))});
    outer->addWidget(sectionTopBar(title, actions, body));

    // The view gets a function and not finished cards, so a row's widget is made from the state at
    // the moment it is asked for.
    m_list = buildRowList(m_model.get(), QStringLiteral("serversList"),
                          [this](int row, QWidget *parent) { return rowWidget(row, parent); }, body);
    outer->addWidget(buildStates(m_list, body), 1);
    // Comes last because rebuild returns without doing anything until both m_list and the states
    // exist.
    rebuild();
    return body;
}

QWidget *CompanyServerInfrastructurePage::buildProgress(QWidget *parent)
{
    auto *progress = new QWidget(parent);
    progress->setObjectName(QStringLiteral("serversLoading"));
    auto *progressLayout = new QVBoxLayout(progress);
    progressLayout->addWidget(new BusySpinner(36, MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).primary), 0,
                              Qt::AlignCenter);
    // Remembered because rebuild itself switches between this widget and the list.
    m_progress = progress;
    return progress;
}

QWidget *CompanyServerInfrastructurePage::buildFailure(QWidget *parent)
{
    return new QWidget(parent); // never shown: the list shows its failure
}

void CompanyServerInfrastructurePage::refresh()
{
    rebuild();
}

QCoro::Task<LoadingPage::Apply> CompanyServerInfrastructurePage::read(std::optional<MemberPermission>)
{
    // Id and service are copied before the first await, so the requests do not depend on the page
    // staying alive.
    const QString companyId = company().id();
    const std::shared_ptr<CompanyServerService> service = m_service;
    // Both asked at once: the page waits for the slower, not for the two in turn. Each settles
    // before a failure is passed on, so neither is left running unawaited.
    auto readingServers = service->servers(companyId);
    // A QCoro task runs from the call on, not from the co_await, so both requests are under way
    // before the first one is awaited.
    auto readingCodes = service->pendingCodes(companyId);
    QList<CompanyServer> servers;
    // Holds the first failure while the other request is awaited. If both fail, the one from the
    // servers is passed on and the one from the codes is dropped.
    std::exception_ptr failure;
    try {
        servers = co_await std::move(readingServers);
    } catch (...) {
        failure = std::current_exception();
    }
    QList<ServerActivationCode> codes;
    try {
        codes = co_await std::move(readingCodes);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    // One failure is enough to give up both results: the function below is not returned, so
    // m_servers and m_codes keep what the last good read left in them.
    if (failure)
        std::rethrow_exception(failure);
    // Both lists are replaced in one step with no await between them, so the page does not show
    // new servers beside old codes.
    co_return [this, servers = std::move(servers), codes = std::move(codes)]() mutable {
        m_servers = std::move(servers);
        m_codes = std::move(codes);
    };
}

// Works out which rows there are, not their widgets. It must run after a change to the lists, the
// failure or the flags, because the rows hold positions in m_servers and m_codes. Two codes and no
// servers, with no failure and nothing running, give five rows: header, codes heading, code 0,
// code 1 and the empty notice.
void CompanyServerInfrastructurePage::rebuild()
{
    // changeEvent can call this before the body has been built.
    if (!m_list || !states())
        return;
    // After a failed load the list is shown too, since the failure is one of its rows and the
    // servers read earlier stay visible below it.
    states()->setCurrentWidget(isLoading() ? m_progress.data() : mainWidget());
    // The header, the failure and the busy bar, the codes under their heading, then the servers
    // or the notice that there are none.
    m_rows.clear();
    m_rows.append({RowKind::Header});
    if (error())
        m_rows.append({RowKind::Error});
    if (m_busy)
        m_rows.append({RowKind::Busy});
    if (!m_codes.isEmpty()) {
        m_rows.append({RowKind::CodesHeading});
        // The row keeps the position and not the code, so rowContent has to check it against the
        // list as it is then.
        for (qsizetype i = 0; i < m_codes.size(); ++i)
            m_rows.append({RowKind::Code, i});
    }
    if (m_servers.isEmpty())
        m_rows.append({RowKind::Empty});
    for (qsizetype i = 0; i < m_servers.size(); ++i)
        m_rows.append({RowKind::Server, i});
    // Makes the rows on screen anew, also when only what they show changed (busy, creating).
    m_model->setPositionRows(m_rows.size());
}

// Makes the widget for one row of m_rows. A null result means that there is nothing to show at
// that position, either because it is out of range or because its data has gone.
QWidget *CompanyServerInfrastructurePage::rowWidget(int row, QWidget *parent)
{
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    QWidget *content = rowContent(m_rows.at(row));
    if (!content)
        return nullptr;
    // The first and the last row are pointed out to placeRow; with a single row, both are true.
    QWidget *placed = placeRow(content, row == 0, row == m_rows.size() - 1, parent);
    // The limit is set on the card and not on the row around it, so the row can still span a wide
    // window.
    content->setMaximumWidth(kColumnWidth);
    return placed;
}

// Finds the data behind a row at the moment its card is made. m_rows may be older than the lists:
// if three servers became one before the next rebuild, a row with index 2 gives null here and does
// not read past the end.
QWidget *CompanyServerInfrastructurePage::rowContent(const Row &row)
{
    switch (row.kind) {
    case RowKind::Header:
        return headerCard();
    case RowKind::Error:
        return error() ? errorCard() : nullptr;
    case RowKind::Busy: {
        auto *bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("serversBusyBar"));
        // An empty range from 0 to 0 makes QProgressBar show a moving busy indicator, as the
        // length of the operation is not known.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        return bar;
    }
    case RowKind::CodesHeading: {
        auto *heading = Text::plain(pick(this, kPendingCodes), textStyleOf(16, QFont::Bold));
        heading->setObjectName(QStringLiteral("pendingCodesHeading"));
        return heading;
    }
    case RowKind::Code:
        return row.index < m_codes.size() ? codeCard(m_codes.at(row.index)) : nullptr;
    case RowKind::Empty:
        return emptyCard();
    case RowKind::Server:
        return row.index < m_servers.size() ? serverCard(m_servers.at(row.index)) : nullptr;
    }
    return nullptr;
}

// Shows the load's failure as a card in the list. rowContent calls it only while there is an
// error, and the empty fallback below keeps it from reading a missing one.
QWidget *CompanyServerInfrastructurePage::errorCard()
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    QFrame *card = cardFrame(QStringLiteral("serversErrorCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    auto *icon = new QLabel(card);
    icon->setPixmap(iconPixmap(QStringLiteral("error"), errorTextColor(theme.mode), 28));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(Text::plain(pick(this, kServersUnavailable), textStyleOf(15, QFont::Bold)));
    auto *message = Text::plain(error().value_or(QString()), textStyleOf(13, QFont::Normal, theme.hintText));
    message->setObjectName(QStringLiteral("serversErrorText"));
    // A failure's text can be of any length, so it wraps within the card.
    message->setWordWrap(true);
    texts->addWidget(message);
    row->addLayout(texts, 1);
    return card;
}

QWidget *CompanyServerInfrastructurePage::emptyCard()
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    QFrame *card = cardFrame(QStringLiteral("serversEmptyCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    auto *icon = new QLabel(card);
    icon->setPixmap(iconPixmap(QStringLiteral("server"), theme.primary, 32));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(Text::plain(pick(this, kNone), textStyleOf(15, QFont::Bold)));
    auto *hint = Text::plain(pick(this, kNoneHint), textStyleOf(13, QFont::Normal, theme.hintText));
    hint->setWordWrap(true);
    texts->addWidget(hint);
    row->addLayout(texts, 1);
    return card;
}

// The top row, present whatever the load gave. It carries the button that starts createCode, and
// for members without the right a note saying who may add a server.
QWidget *CompanyServerInfrastructurePage::headerCard()
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    QFrame *card = cardFrame(QStringLiteral("serversHeaderCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(16);
    auto *icon = new QLabel(card);
    icon->setPixmap(iconPixmap(QStringLiteral("server"), theme.primary, 48));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *name = Text::plain(company().name(), textStyleOf(22, QFont::Black));
    name->setObjectName(QStringLiteral("serversCompanyName"));
    texts->addWidget(name);
    texts->addWidget(Text::plain(pick(this, kLinked), textStyleOf(14, QFont::Normal, theme.hintText)));
    if (!company().isAdministrator()) {
        auto *note = Text::plain(pick(this, kOnlyAdmins), textStyleOf(13, QFont::Normal, theme.hintText));
        note->setObjectName(QStringLiteral("serversAdminNote"));
        note->setWordWrap(true);
        texts->addWidget(note);
    }
    row->addLayout(texts, 1);
    // The spinner takes the button's place while a code is being made, so there is nothing to
    // click twice. createCode rebuilds when it sets the flag and again when it clears it.
    if (m_creating) {
        auto *spinner = new BusySpinner(24, theme.primary, card);
        spinner->setObjectName(QStringLiteral("addServerProgress"));
        row->addWidget(spinner, 0, Qt::AlignVCenter);
    } else {
        auto *add = new QPushButton(QIcon(iconPixmap(QStringLiteral("link"), theme.primary, 20)), pick(this, kAdd), card);
        add->setObjectName(QStringLiteral("addServerButton"));
        add->setEnabled(actionsEnabled());
        // The task is dropped, not awaited: createCode runs on by itself and handles its own
        // failures.
        connect(add, &QPushButton::clicked, this, [this] { createCode(); });
        row->addWidget(add, 0, Qt::AlignVCenter);
    }
    return card;
}

// Shows an unused code by its name and expiry. The code's own text is left out here; createCode
// passes it to a dialog after making it.
QWidget *CompanyServerInfrastructurePage::codeCard(const ServerActivationCode &code)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    QFrame *card = cardFrame(QStringLiteral("codeCard-") + code.id());
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 10, 8, 10);
    row->setSpacing(12);
    auto *icon = new QLabel(card);
    icon->setPixmap(iconPixmap(QStringLiteral("key"), theme.primary, 24));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(Text::plain(companyServerName(code.name()), textStyleOf(15, QFont::Bold)));
    // The expiry is shown as the string the model holds, without any formatting for the language.
    auto *expiry = Text::plain(pick(this, kExpires) + QStringLiteral(": ") + code.expiresAt(),
                               textStyleOf(13, QFont::Normal, theme.hintText));
    expiry->setObjectName(QStringLiteral("codeExpiry"));
    texts->addWidget(expiry);
    row->addLayout(texts, 1);
    QToolButton *revokeButton = infrastructureIconButton(QStringLiteral("revokeCodeButton"), QStringLiteral("close"),
                                                         errorTextColor(theme.mode), pick(this, kRevoke), card);
    revokeButton->setEnabled(actionsEnabled());
    // The id is captured by copy, since a later load replaces m_codes and the reference would not
    // survive it. The false marks it as a code and not a server.
    connect(revokeButton, &QToolButton::clicked, this, [this, id = code.id()] { revoke(id, false); });
    row->addWidget(revokeButton);
    return card;
}

// Administrators get the buttons to delete and disable, other members a chip with the state in
// words. The icon tells online from offline for both.
QWidget *CompanyServerInfrastructurePage::serverCard(const CompanyServer &server)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    const bool disabled = server.isDisabled();
    // Judged against the clock at the moment the card is made, so a server that goes silent keeps
    // its online icon until its row is made again.
    const bool isOnline = server.isOnline(Platform::clock().now());
    QFrame *card = cardFrame(QStringLiteral("serverCard-") + server.id());
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 10, 8, 10);
    row->setSpacing(12);
    auto *icon = new QLabel(card);
    icon->setObjectName(isOnline ? QStringLiteral("serverOnlineIcon") : QStringLiteral("serverOfflineIcon"));
    icon->setPixmap(isOnline ? iconPixmap(QStringLiteral("check_circle"), kOnlineColor, 28)
                             : iconPixmap(QStringLiteral("cloud_outline"), kOfflineColor, 28));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = Text::plain(companyServerName(server.name()), textStyleOf(15, QFont::Bold));
    title->setObjectName(QStringLiteral("serverTitle"));
    texts->addWidget(title);
    // Joins only the parts that are known. In Italian, machine "PC1" with version "2.0" and no
    // heartbeat gives "PC1 · Versione 2.0"; without a machine name the generic word for a device
    // stands first.
    QStringList parts;
    const QString &machine = server.machineName();
    parts << (machine.isEmpty() ? pick(this, kDevice) : machine);
    const QString &version = server.version();
    if (!version.isEmpty())
        parts << pick(this, kVersion) + QLatin1Char(' ') + version;
    const QString &heartbeat = server.lastHeartbeatAt();
    if (!heartbeat.isEmpty())
        parts << pick(this, kLastSeen) + QStringLiteral(": ") + heartbeat;
    auto *subtitle = Text::plain(parts.join(QStringLiteral(" · ")), textStyleOf(13, QFont::Normal, theme.hintText));
    subtitle->setObjectName(QStringLiteral("serverSubtitle"));
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    if (company().isAdministrator()) {
        QToolButton *remove = infrastructureIconButton(QStringLiteral("deleteServerButton"), QStringLiteral("delete"),
                                                       errorTextColor(theme.mode), QString::fromUtf16(kDelete), card);
        remove->setEnabled(actionsEnabled());
        // The second flag alone separates this from the disable button below: true deletes the
        // server, false disables it.
        connect(remove, &QToolButton::clicked, this, [this, id = server.id()] { revoke(id, true, true); });
        row->addWidget(remove);
        // A server already disabled can still be deleted, but there is nothing left to disable.
        if (!disabled) {
            QToolButton *disable =
                infrastructureIconButton(QStringLiteral("disableServerButton"), QStringLiteral("power"),
                                         theme.onSurface, pick(this, kDisable), card);
            disable->setEnabled(actionsEnabled());
            connect(disable, &QToolButton::clicked, this, [this, id = server.id()] { revoke(id, true, false); });
            row->addWidget(disable);
        }
    } else {
        // Disabled is tested first, so a disabled server is called that even if its last sign of
        // life is recent.
        auto *chip = Text::plain(disabled ? pick(this, kDisabled) : isOnline ? pick(this, kOnline) : pick(this, kOffline),
                                 textStyleOf(12, QFont::DemiBold));
        chip->setObjectName(QStringLiteral("serverChip"));
        chip->setStyleSheet(QStringLiteral("QLabel { border: 1px solid %1; border-radius: 12px; padding: 3px 10px; }")
                                .arg(theme.enabledBorder.name()));
        row->addWidget(chip, 0, Qt::AlignVCenter);
    }
    return card;
}

// The host is looked up from this page at each call; where there is none, the message is dropped
// without an error.
void CompanyServerInfrastructurePage::showMessage(const QString &message)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(message);
}

// Asks the service for a new activation code and shows it in a dialog. m_creating stays set from
// the request until the dialog is closed, which keeps a second code and a revoke from starting
// meanwhile.
QCoro::Task<> CompanyServerInfrastructurePage::createCode()
{
    // Repeats what the button already implies, because a click can still arrive from a card made
    // before the state changed.
    if (m_creating || m_busy || !company().isAdministrator())
        co_return;
    // Tells after each await whether the page still exists; without that test the lines after it
    // could touch a destroyed page.
    const auto self = m_scope.self(this);
    m_creating = true;
    rebuild();
    const std::shared_ptr<CompanyServerService> service = m_service;
    try {
        auto generating = service->generateCode(company().id(), QString::fromUtf16(kProduct), 30);
        const std::optional<ServerActivationCode> generated = co_await std::move(generating);
        if (!self)
            co_return;
        // Without a code there is no dialog and no reload; the flag is then cleared below as
        // usual.
        if (generated) {
            const QString code = generated->code();
            const QString expires = generated->expiresAt();
            const QString language = shownLanguage(this);
            auto *dialog = new ServerCodeDialog(code, expires, language, this);
            auto showing = showInWindowDialog(dialog);
            co_await std::move(showing);
            if (!self)
                co_return;
            // Started but not awaited, so the button comes back at once and the new code joins the
            // list when the read has ended.
            load();
        }
    } catch (const std::exception &failure) {
        if (!self)
            co_return;
        showMessage(pick(this, kCreateFailed) + QStringLiteral(": ") + failureMessage(failure));
    }
    // Success, an empty answer and a failure all meet here. The early returns skip it, but they
    // are taken only when the page is gone.
    m_creating = false;
    rebuild();
}

// Serves three operations through two flags: remove deletes a server, server without remove
// disables it, and neither revokes a code. remove is tested first each time, so title, question
// and call must keep the same order of cases. The id is taken by value because the card it came
// from may be gone before the answer.
QCoro::Task<> CompanyServerInfrastructurePage::revoke(QString id, bool server, bool remove)
{
    if (!company().isAdministrator() || m_creating || m_busy)
        co_return;
    const auto self = m_scope.self(this);
    const QString label = remove ? QString::fromUtf16(kDelete) : server ? pick(this, kDisable) : pick(this, kRevoke);
    ConfirmQuestion question;
    question.objectName = QStringLiteral("serverChangeDialog");
    question.title = label;
    question.actionLabel = label;
    question.cancelLabel = pick(this, kCancel);
    question.text = remove ? QString::fromUtf16(kDeleteQuestion) : server ? pick(this, kDisableQuestion) : pick(this, kRevokeQuestion);
    // The labels are already in the page's language, or in Italian for the deletion.
    question.labelsAsWritten = true;
    auto asking = askToConfirm(this, question);
    const bool confirmed = co_await std::move(asking);
    // The flags are checked again because m_busy is not set while the question is open, so another
    // operation could have begun in that time.
    if (!self || !confirmed || m_creating || m_busy)
        co_return;
    m_busy = true;
    // Adds the busy bar and makes the cards anew, so that their buttons are set for the new state.
    rebuild();
    const QString companyId = company().id();
    const std::shared_ptr<CompanyServerService> service = m_service;
    try {
        // The three calls return the same kind of task, so one await and one failure path serve
        // them all.
        auto changing = remove ? service->deleteServer(companyId, id)
                        : server ? service->disableServer(companyId, id)
                                 : service->revokeCode(companyId, id);
        const bool changed = co_await std::move(changing);
        if (!self)
            co_return;
        // False is not a failure: the entry had already expired, been used or been disabled. The
        // reload follows in both cases, so an outdated card leaves the list.
        showMessage(changed ? pick(this, kDone) : pick(this, kAlready));
        load();
    } catch (const std::exception &) {
        if (!self)
            co_return;
        showMessage(pick(this, kOperationFailed)); // the failure's own text is not shown here
    }
    // Cleared after success and failure alike, without waiting for the reload started above.
    m_busy = false;
    rebuild();
}

// Opens the mode page with the same client as this one, so both speak to the same backend. Without
// a navigator around the page nothing happens. No member is used after the await, so this page may
// be destroyed during it.
QCoro::Task<> CompanyServerInfrastructurePage::openArchitecture()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !company().isAdministrator())
        co_return;
    auto pushing = navigator->push(new ArchitectureModePage(company(), m_client));
    co_await std::move(pushing);
}

// The cards hold finished strings, so a language change needs them made again. The event goes on
// to the base class in each case.
void CompanyServerInfrastructurePage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    LoadingPage::changeEvent(event);
}
