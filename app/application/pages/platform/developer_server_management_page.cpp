/*
 * Shows the registered servers as a list of cards and lets an operator disable or delete one. A
 * load runs read(), which puts the servers in m_rows; refresh() then calls rebuild(), which gives
 * the model one id per row, and the list asks rowWidget() for the widgets it needs. rebuild() and
 * rowWidget() choose between error, empty notice and servers in the same order and must stay in
 * step. Both changes end in a reload, so the cards follow the backend and are not edited in place.
 */
#include "pages/platform/developer_server_management_page.h"

#include "l10n/translate_ui_literal.h"
#include "backend_client/backend_client.h"
#include "models/support/support_fields.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "screen/confirm_dialog.h"
#include "screen/message_host.h"
#include "services/platform/platform_access_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/lists/card_list_model.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The least width of a detail cell in pixels, and also the figure detailsPerRow() uses to count
// the columns that fit.
constexpr int kDetailWidth = 220;
// The limit itself is already offline: isOnline() accepts an age of 179 seconds but not 180.
constexpr qint64 kOnlineSeconds = 180;

// The fallback stands in for a missing name only; a name that is present but empty is shown as it
// is.
QString developerServerName(const ServerNode &row)
{
    return row.name().value_or(QStringLiteral("Morvane Server"));
}

QString companyOf(const ServerNode &row)
{
    return row.companyName().value_or(QStringLiteral("Non associata"));
}

// Wrapping is switched on here for all texts made this way, since names and values from the
// backend can be longer than their column.
Text *serverPlainText(const QString &text, const TextStyle &style)
{
    Text *label = Text::plain(text, style);
    label->setWordWrap(true);
    return label;
}

// Readable on the card of either theme.
QColor onlineColor(ThemeMode mode)
{
    return mode == ThemeMode::Dark ? QColor(0x81, 0xC7, 0x84) : QColor(0x2E, 0x7D, 0x32);
}

QColor offlineColor(ThemeMode mode)
{
    return mode == ThemeMode::Dark ? QColor(0xFF, 0xB7, 0x4D) : QColor(0xB2, 0x5B, 0x00);
}

// The button shows only an icon, so its meaning is given by the tooltip and, for screen readers,
// the accessible name. The icon takes its ink from the parent's palette when it is made; the
// caller connects the click.
QToolButton *refreshButton(QWidget *parent, const QString &objectName)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(QIcon(iconPixmap(QStringLiteral("sync"), parent->palette().color(QPalette::ButtonText), 20)));
    button->setToolTip(QStringLiteral("Aggiorna"));
    button->setAccessibleName(QStringLiteral("Aggiorna"));
    return button;
}

LoadingPage::Setup serverPageSetup()
{
    LoadingPage::Setup setup;
    setup.firstLoadWhenShown = true; // as a tab of the console, not before the operator opens it
    return setup;
}

} // namespace

// The service and the model are both made before start(), because read() needs the first and
// buildBody() the second.
DeveloperServerManagementPage::DeveloperServerManagementPage(QWidget *parent, BackendClient *client)
    : LoadingPage(Company(QString(), QString(), QString()), serverPageSetup(), parent)
    , m_service(std::make_shared<PlatformAccessService>(client ? *client : BackendClient::instance(),
                                                        BackendConfigurationService()))
    , m_model(std::make_unique<CardListModel>())
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("DeveloperServerManagementPage"));
    start();
}

// The list gets a function that makes a row's widget on demand, so the cards are not built here.
// m_list must be set before rebuild(), which writes to it.
QWidget *DeveloperServerManagementPage::buildBody(QWidget *parent)
{
    m_list = buildRowList(m_model.get(), QStringLiteral("servers"),
                          [this](int row, QWidget *parent) { return rowWidget(row, parent); }, parent);
    rebuild();
    return m_list;
}

// Members are destroyed before the QWidget base deletes its child widgets. Without this explicit
// delete, the list would outlive m_model.
DeveloperServerManagementPage::~DeveloperServerManagementPage()
{
    // The view goes before the model it reads.
    delete m_list;
}

// A missing, empty or unreadable heartbeat counts as offline. Both times are taken in UTC: a
// heartbeat at 12:00:00 is online at 12:02:59 (179 s) and offline at 12:03:00 (180 s). A future
// heartbeat gives a negative age, which is under the limit too.
bool DeveloperServerManagementPage::isOnline(const ServerNode &row, const QDateTime &now)
{
    const std::optional<QString> &text = row.lastHeartbeatAt();
    if (!text || text->isEmpty())
        return false;
    const std::optional<QDateTime> heartbeat = support_fields::dateTimeFrom(QJsonValue(*text));
    return heartbeat && heartbeat->toUTC().secsTo(now.toUTC()) < kOnlineSeconds;
}

// Disabled wins over the heartbeat: a disabled server that still reports is not called online.
QString DeveloperServerManagementPage::stateLabel(const ServerNode &row, const QDateTime &now)
{
    if (row.isDisabled())
        return QStringLiteral("Disabilitato");
    return isOnline(row, now) ? QStringLiteral("Online") : QStringLiteral("Offline");
}

// Version 2.1.0 with build 340 gives "2.1.0 - build 340". The build is added even when the version
// is missing, which gives "Non disponibile - build 340".
QString DeveloperServerManagementPage::versionText(const ServerNode &row)
{
    QString text = row.version().value_or(QStringLiteral("Non disponibile"));
    if (const std::optional<QString> &build = row.buildNumber())
        text += QStringLiteral(" - build ") + *build;
    return text;
}

// The request uses a local copy of the service pointer, which stays valid if the page goes during
// the wait. Only the returned closure writes m_rows, so a failed request leaves the previous rows
// untouched.
QCoro::Task<LoadingPage::Apply> DeveloperServerManagementPage::read(std::optional<MemberPermission>)
{
    const std::shared_ptr<PlatformAccessService> service = m_service;
    auto reading = service->loadServerNodes();
    QList<ServerNode> rows = co_await std::move(reading);
    co_return [this, rows = std::move(rows)]() mutable { m_rows = std::move(rows); };
}

// Can be called before buildBody() has made the list, and then there is nothing to update.
void DeveloperServerManagementPage::refresh()
{
    if (m_list)
        rebuild();
}

// Disables at once, with no question first. The row is a copy, since a load may replace m_rows
// during the wait.
QCoro::Task<> DeveloperServerManagementPage::disable(ServerNode row)
{
    const auto self = m_scope.self(this);
    const QString id = row.id().value_or(QString());
    const std::shared_ptr<PlatformAccessService> service = m_service;
    try {
        auto disabling = service->disableServer(id);
        co_await std::move(disabling);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        if (MessageHost *host = MessageHost::of(this))
            host->showSnackBar(QStringLiteral("Disattivazione non riuscita: ") + failureMessage(error));
    }
    // Reloads after success and after failure alike, so the card shows the state the backend
    // holds. It stands outside the handler because C++ does not allow co_await inside a catch
    // block.
    if (self)
        co_await load();
}

// Asks first, naming the server and its company, then deletes and reloads through
// changeThenLoad(), which is also given the text for a failure.
QCoro::Task<> DeveloperServerManagementPage::remove(ServerNode row)
{
    const auto self = m_scope.self(this);
    ConfirmQuestion question;
    question.objectName = QStringLiteral("deleteServerDialog");
    question.title = QStringLiteral("Elimina Server");
    question.text =
        developerServerName(row) + QStringLiteral(" · ") + companyOf(row)
        + QStringLiteral("\n\nIl Server sarà rimosso dall’elenco e il suo accesso revocato. Documenti, dati locali e "
                         "storico saranno conservati.");
    question.cancelLabel = QStringLiteral("Annulla");
    question.actionLabel = QStringLiteral("Elimina");
    // The question contains names that come from the backend, so it is marked as plain text.
    question.plainText = true;
    question.labelsAsWritten = true;
    auto asking = askToConfirm(window(), std::move(question));
    const bool confirmed = co_await std::move(asking);
    // Stops on a refusal, and also when the page was closed while the dialog stood open.
    if (!confirmed || !self)
        co_return;
    const std::shared_ptr<PlatformAccessService> service = m_service;
    const QString companyId = row.companyId().value_or(QString());
    const QString id = row.id().value_or(QString());
    // The closure captures the service and the two ids by value and nothing of the page, so the
    // request does not depend on the page or on the row.
    auto changing = changeThenLoad([service, companyId, id] { return service->deleteServer(companyId, id); },
                                   QStringLiteral("Eliminazione non riuscita. Aggiorna l’elenco e riprova."));
    co_await std::move(changing);
}

// Turns the page's state into row ids. Two servers give "header", "0", "1": the numbers are
// positions in m_rows, not the servers' own ids. While loading there are no ids at all, so not
// even the header is shown.
void DeveloperServerManagementPage::rebuild()
{
    // Rows of the list: the header, then the error, the empty notice or one row per server.
    QStringList ids;
    if (!isLoading()) {
        ids.append(QStringLiteral("header"));
        if (error())
            ids.append(QStringLiteral("error"));
        else if (m_rows.isEmpty())
            ids.append(QStringLiteral("empty"));
        else
            for (qsizetype index = 0; index < m_rows.size(); ++index)
                ids.append(QString::number(index));
    }
    const QStringList keys(ids.size(), QString());
    // Remembers the column count these rows are laid out with, so that resizeEvent() can tell when
    // it changes.
    m_detailsPerRow = detailsPerRow();
    // The progress goes once the rows are in: the list is drawn once, not first empty.
    if (isLoading())
        m_list->setLoading(true);
    m_model->setRows(ids, keys, keys);
    m_list->setLoading(isLoading());
}

// Makes the widget for one model row, or returns null for a row outside the model. Row 0 is the
// header, so model row 3 shows m_rows.at(2).
QWidget *DeveloperServerManagementPage::rowWidget(int row, QWidget *parent)
{
    if (row < 0 || row >= m_model->rowCount())
        return nullptr;
    QWidget *card = nullptr;
    if (row == 0)
        card = buildHeader();
    else if (error())
        card = buildNotice(QStringLiteral("serversError"), QStringLiteral("error"),
                           QStringLiteral("Elenco Server non disponibile"), *error(), true);
    else if (m_rows.isEmpty())
        card = buildNotice(
            QStringLiteral("serversEmpty"), QStringLiteral("server"),
            QStringLiteral("Nessun Morvane Server registrato"),
            QStringLiteral("Un Server compare qui quando un’azienda lo attiva, con azienda, macchina, versione e "
                           "heartbeat."),
            false);
    else if (row - 1 < m_rows.size())
        card = buildServerCard(m_rows.at(row - 1));
    // No card was made because the model has more rows than m_rows now holds.
    if (!card)
        return nullptr;
    // The two flags tell placeRow() whether this is the first and the last row of the list.
    return placeRow(card, row == 0, row == m_model->rowCount() - 1, parent);
}

// Counts cells of 220 px plus a 16 px gap, after taking off 32 px, which matches the card's two
// side margins. A width of 800, if below kRowColumnWidth, gives 768 / 236 = 3. A very narrow page
// would give 0, so the result is raised to 1; buildServerCard() divides by it.
int DeveloperServerManagementPage::detailsPerRow() const
{
    return qMax(1, (qMin(width(), kRowColumnWidth) - 32) / (kDetailWidth + 16));
}

void DeveloperServerManagementPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The cards on screen lay their details out again for the new width.
    if (detailsPerRow() != m_detailsPerRow) {
        // Stored before the rebind, so further resizes with the same count do not build the cards
        // again. Going from 800 to 740 px still gives 3 columns, while 730 px gives 698 / 236 = 2.
        m_detailsPerRow = detailsPerRow();
        m_list->rebind();
    }
}

void DeveloperServerManagementPage::changeEvent(QEvent *event)
{
    // The base class handles the event first. A palette change can arrive before the list exists,
    // which is why m_list is tested below.
    LoadingPage::changeEvent(event);
    // The rows' icons are drawn in the theme's inks: a new theme draws them again, or the refresh
    // button and the notices' icons stay in the old ink, unseen on the new cards.
    if (event->type() == QEvent::PaletteChange && m_list)
        m_list->rebind();
}

// This card heads the list in the error and empty states too, so its refresh button stays within
// reach when there are no servers.
QWidget *DeveloperServerManagementPage::buildHeader()
{
    QFrame *card = cardFrame(QStringLiteral("serversHeader"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    row->addWidget(iconLabel(QStringLiteral("server"), palette().color(QPalette::Highlight), 40, card), 0,
                   Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(serverPlainText(QStringLiteral("Morvane Server"), textStyleOf(20, QFont::Bold)));
    texts->addWidget(serverPlainText(
        QStringLiteral("Elenco dei Server registrati nel cloud, ciascuno con l’azienda associata tramite il suo "
                       "company_id. I normali codici di attivazione si generano nell’area amministrativa "
                       "dell’azienda."),
        textStyleOf(13)));
    row->addLayout(texts, 1);
    QToolButton *refresh = refreshButton(card, QStringLiteral("serversRefresh"));
    connect(refresh, &QToolButton::clicked, this, [this] { load(); });
    row->addWidget(refresh, 0, Qt::AlignTop);
    return card;
}

// Serves both the error and the empty notice. withRefresh does two things: it colours the icon as
// an error and adds a refresh button.
QWidget *DeveloperServerManagementPage::buildNotice(const QString &objectName, const QString &icon,
                                                    const QString &title, const QString &text, bool withRefresh)
{
    QFrame *card = cardFrame(objectName);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    const ThemeMode mode = MorvaneTheme::modeAt(this);
    const QColor tint = withRefresh ? errorTextColor(mode) : palette().color(QPalette::WindowText);
    row->addWidget(iconLabel(icon, tint, 28, card), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(serverPlainText(title, textStyleOf(16, QFont::Bold)));
    Text *body = serverPlainText(text, textStyleOf(13));
    // Inner names are built from the card's own: "serversError" gives "serversErrorText" and
    // "serversErrorRefresh".
    body->setObjectName(objectName + QStringLiteral("Text"));
    texts->addWidget(body);
    row->addLayout(texts, 1);
    if (withRefresh) {
        QToolButton *refresh = refreshButton(card, objectName + QStringLiteral("Refresh"));
        connect(refresh, &QToolButton::clicked, this, [this] { load(); });
        row->addWidget(refresh, 0, Qt::AlignTop);
    }
    return card;
}

// Builds one server's card: state and names on top, the details in a grid, the two actions below.
// The row is read by reference while building, but the click handlers keep copies, because the
// next load replaces m_rows.
QWidget *DeveloperServerManagementPage::buildServerCard(const ServerNode &row)
{
    // The time is read once for the whole card. Two readings around the 180 second limit could
    // give an online icon beside an offline label.
    const QDateTime now = Platform::clock().now();
    const bool disabled = row.isDisabled();
    const bool online = isOnline(row, now);
    const ThemeMode mode = MorvaneTheme::modeAt(this);
    QFrame *card = cardFrame(QStringLiteral("serverCard"));
    card->setProperty("serverId", row.id().value_or(QString()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);

    auto *head = new QHBoxLayout;
    const QString stateIcon = disabled ? QStringLiteral("power")
                              : online ? QStringLiteral("check_circle")
                                       : QStringLiteral("cloud_outline");
    // Follows the same order as stateLabel(), disabled first and then the heartbeat, so icon,
    // colour and chip agree.
    const QColor stateColor = disabled ? errorTextColor(mode) : online ? onlineColor(mode) : offlineColor(mode);
    QLabel *icon = iconLabel(stateIcon, stateColor, 26, card);
    icon->setObjectName(QStringLiteral("serverStateIcon"));
    // The icon's name is kept as a property, since the pixmap itself does not tell which icon it
    // is.
    icon->setProperty("stateIcon", stateIcon);
    head->addWidget(icon, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(serverPlainText(developerServerName(row), textStyleOf(16, QFont::Bold)));
    titles->addWidget(serverPlainText(companyOf(row), textStyleOf(13, QFont::DemiBold)));
    head->addLayout(titles, 1);
    Text *chip = Text::plain(stateLabel(row, now), textStyleOf(12, QFont::DemiBold));
    chip->setObjectName(QStringLiteral("serverState"));
    chip->setProperty("morvaneRole", QStringLiteral("chip"));
    head->addWidget(chip, 0, Qt::AlignTop);
    column->addLayout(head);

    auto *details = new QGridLayout;
    details->setHorizontalSpacing(16);
    details->setVerticalSpacing(10);
    // The grid is filled in this order, from left to right. The heartbeat is shown as the text
    // received, not turned into local time.
    const std::pair<QString, QString> fields[]{
        {QStringLiteral("Azienda"), companyOf(row)},
        {QStringLiteral("Macchina"),
         row.machineName().value_or(QStringLiteral("Macchina non registrata"))},
        {QStringLiteral("Versione"), versionText(row)},
        {QStringLiteral("Sistema"),
         row.operatingSystem().value_or(QStringLiteral("Sistema operativo non rilevato"))},
        {QStringLiteral("IP locale"), row.localIp().value_or(QStringLiteral("IP non disponibile"))},
        {QStringLiteral("Ultimo heartbeat"),
         row.lastHeartbeatAt().value_or(QStringLiteral("Mai ricevuto"))},
    };
    const int perRow = detailsPerRow();
    int index = 0;
    for (const auto &[label, value] : fields) {
        auto *cell = new QWidget;
        cell->setObjectName(QStringLiteral("serverDetail"));
        auto *cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->setSpacing(2);
        cellLayout->addWidget(serverPlainText(label, textStyleOf(12, QFont::Bold)));
        Text *shown = serverPlainText(value, textStyleOf(13));
        // A value with no blank to wrap at (a heartbeat's time as the server sent it) widens its
        // cell instead of being cut at the column's edge.
        int unbroken = 0;
        // Finds the widest word in the font the value is shown with, plus 2 px to spare. A widest
        // word of 250 px makes the cell 252 px wide, while one of 100 px leaves it at 220.
        for (const QString &word : value.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            unbroken = std::max(unbroken, shown->fontMetrics().horizontalAdvance(word) + 2);
        cell->setFixedWidth(std::max(kDetailWidth, unbroken));
        shown->setObjectName(QStringLiteral("serverDetailValue"));
        shown->setProperty("detailLabel", label);
        // Lets the operator select a value, such as an address or a version, with the mouse and
        // copy it.
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        cellLayout->addWidget(shown);
        // With 3 cells per row, the fifth field (index 4) lands in grid row 1, column 1.
        details->addWidget(cell, index / perRow, index % perRow, Qt::AlignTop | Qt::AlignLeft);
        ++index;
    }
    // The cells use columns 0 to perRow - 1. This stretches the empty column after them, which
    // takes the spare width and keeps the cells packed to the left.
    details->setColumnStretch(perRow, 1);
    column->addLayout(details);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *disableButton =
        new QPushButton(QIcon(iconPixmap(QStringLiteral("power"), palette().color(QPalette::ButtonText), 18)),
                        QStringLiteral("Disabilita Server"));
    disableButton->setObjectName(QStringLiteral("serverDisable"));
    // A server that is already disabled cannot be disabled again. This page offers no way to
    // enable it.
    disableButton->setEnabled(!disabled);
    connect(disableButton, &QPushButton::clicked, this, [this, row] { disable(row); });
    buttons->addWidget(disableButton);
    auto *deleteButton =
        new QPushButton(QIcon(iconPixmap(QStringLiteral("delete"), palette().color(QPalette::ButtonText), 18)),
                        QStringLiteral("Elimina Server"));
    deleteButton->setObjectName(QStringLiteral("serverDelete"));
    // Deleting needs the company id as well as the server's own, so a server without a company
    // cannot be deleted here. The button is also off on a card built while a load is running.
    deleteButton->setEnabled(row.companyId().has_value() && !isLoading());
    connect(deleteButton, &QPushButton::clicked, this, [this, row] { remove(row); });
    buttons->addWidget(deleteButton);
    column->addLayout(buttons);
    return card;
}
