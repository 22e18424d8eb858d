/*
 * Lists a company's devices with their authorisation state and lets an administrator decide on
 * them. load() fetches the records at construction, on a timer, on refresh and after a decision,
 * and redraw() rebuilds the toolbar and the cards from the members. A card's button starts
 * decide(), which asks for confirmation, sends the decision and loads again. m_busy is shared by
 * both coroutines: it keeps loads and decisions from overlapping and disables the decision buttons
 * meanwhile. Typing in the search field only filters the records already loaded.
 */
#include "pages/devices/device_access_page.h"

#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "screen/confirm_dialog.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/log.h"
#include "utils/app_exception.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_frame.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>

namespace {

QIcon deviceKeyIcon(const QColor &color)
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawEllipse(QRectF(6, 16, 16, 16));
    painter.drawLine(QPointF(22, 24), QPointF(42, 24));
    painter.drawLine(QPointF(36, 24), QPointF(36, 31));
    painter.drawLine(QPointF(42, 24), QPointF(42, 31));
    return QIcon(pixmap);
}

// Serves as both the dialog's title and the label of its confirming button. Any state not listed,
// "revoked" among them, gets the revoke text.
QString decisionTitle(const QString &state)
{
    if (state == QLatin1String("approved"))
        return QStringLiteral("Autorizza");
    if (state == QLatin1String("denied"))
        return QStringLiteral("Nega accesso");
    if (state == QLatin1String("deleted"))
        return QStringLiteral("Elimina dispositivo");
    return QStringLiteral("Revoca accesso");
}

} // namespace

DeviceAccessPage::DeviceAccessPage(Company company, QWidget *parent)
    : QWidget(parent)
    , m_company(std::move(company))
{
    setObjectName(QStringLiteral("DeviceAccessPage"));
    m_toolbar = new UnifiedSectionActions;
    auto *heading = new Text(title(), TextStyle{20, 600, std::nullopt, std::nullopt});
    QVBoxLayout *layout = sectionFrameLayout(this, heading, m_toolbar);

    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("busyIndicator"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(3);
    layout->addWidget(m_progress);

    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(16, 12, 16, 16);
    bodyLayout->setSpacing(12);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(translateUiLiteral(QStringLiteral("Cerca utente o dispositivo")));
    m_search->addAction(sectionIcon(SectionIcon::Search, palette().color(QPalette::ButtonText)),
                        QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, &DeviceAccessPage::setSearchText);
    bodyLayout->addWidget(m_search);
    auto *note = new Text(QStringLiteral("Ogni autorizzazione vale solo per l’utente indicato sul relativo dispositivo. "
                                         "I permessi delle funzioni si gestiscono in Utenti."));
    note->setWordWrap(true);
    bodyLayout->addWidget(note);
    m_errorText = new Text;
    m_errorText->setObjectName(QStringLiteral("errorText"));
    m_errorText->setWordWrap(true);
    m_errorText->setTextStyle(TextStyle{std::nullopt, std::nullopt, QColor(0xd3, 0x2f, 0x2f), std::nullopt});
    bodyLayout->addWidget(m_errorText);
    auto *listHolder = new QWidget;
    listHolder->setObjectName(QStringLiteral("deviceList"));
    m_list = new QVBoxLayout(listHolder);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(8);
    bodyLayout->addWidget(listHolder);
    bodyLayout->addStretch();
    addScrollingBody(layout, body);

    // Draws the empty page first, then load() marks it busy and draws it again with the progress
    // bar. The timer comes after, and its ticks are ignored while a load or a decision is in
    // progress.
    redraw();
    load();
    m_timer = Platform::clock().createTimer([this] { load(); });
    m_timer->start(std::chrono::milliseconds(kReloadIntervalMs), Timer::Mode::Repeating);
}

DeviceAccessPage::~DeviceAccessPage() = default;

// Decides two things: whether load() reads all the company's devices or only the user's own, and
// whether the cards get decision buttons.
bool DeviceAccessPage::canAdminister() const
{
    return m_company.isAdministrator();
}

QString DeviceAccessPage::stateLabel(const QString &state)
{
    if (state == QLatin1String("pending"))
        return QStringLiteral("In attesa");
    if (state == QLatin1String("approved"))
        return QStringLiteral("Autorizzato");
    if (state == QLatin1String("denied"))
        return QStringLiteral("Negato");
    if (state == QLatin1String("revoked"))
        return QStringLiteral("Revocato");
    // An unknown state still gets a label, so its card stays listed and searchable.
    return QStringLiteral("Da verificare");
}

// Matches the trimmed, lower-cased query against one joined text per device. An empty query is
// contained in any text, so it shows every device. Typing "attesa" finds the pending ones through
// their label.
QList<AppDeviceRecord> DeviceAccessPage::shownDevices() const
{
    const QString query = m_searchText.trimmed().toLower();
    QList<AppDeviceRecord> shown;
    for (const AppDeviceRecord &device : m_devices) {
        const QString haystack =
            QStringList{device.userName, device.userEmail,
                        device.label, stateLabel(device.stateText()),
                        // what the card shows in the chosen language finds it too
                        translateUiLiteral(stateLabel(device.stateText()))}
                .join(QLatin1Char(' '))
                .toLower();
        if (haystack.contains(query))
            shown.append(device);
    }
    // Moves pending devices to the front and keeps the received order within both groups: approved
    // A, pending B, denied C, pending D becomes B, D, A, C.
    std::stable_partition(shown.begin(), shown.end(), [](const AppDeviceRecord &device) { return device.isPending(); });
    return shown;
}

// Collects the result in locals and moves it into the members only at the end, so the earlier list
// stays on screen while the request runs.
QCoro::Task<> DeviceAccessPage::load()
{
    if (m_busy)
        co_return;
    const auto self = m_scope.self(this);
    // Set before redraw(), which reads it to show the progress bar and to disable the buttons.
    // There is no suspension between the test above and this line, so two loads can't both get
    // through.
    m_busy = true;
    redraw();
    QList<AppDeviceRecord> devices;
    std::optional<QString> error;
    const std::shared_ptr<AppDeviceAccessService> service = m_service;
    try {
        const std::optional<AppDeviceSession> session = service->session();
        if (!session)
            throw StateException(QStringLiteral("Sessione non disponibile"));
        if (canAdminister()) {
            auto reading = service->devices(*session, m_company.id());
            devices = co_await std::move(reading);
        } else {
            // A user who is not an administrator sees a list of one: the device in use.
            auto reading = service->status(*session, m_company.id());
            const AppDeviceRecord own = co_await std::move(reading);
            devices.append(own);
        }
    } catch (const std::exception &failure) {
        qCWarning(lcDevices).noquote() << "device authorisations not loaded:" << logText(failure);
        // A failed load empties the list instead of leaving states on screen that could no longer
        // be confirmed.
        devices.clear();
        error = QStringLiteral("Impossibile verificare le autorizzazioni. Aggiorna l’elenco.");
    }
    // The page may have been closed during the request, so no member is touched before this test.
    if (!self)
        co_return;
    m_devices = std::move(devices);
    // A successful load stores an empty optional here, which clears the error of an earlier one.
    m_error = std::move(error);
    m_busy = false;
    redraw();
}

// Takes its arguments by value because the coroutine outlives the click: a reload behind the
// dialog deletes the card and the button whose handler holds the originals.
QCoro::Task<> DeviceAccessPage::decide(AppDeviceRecord device, QString newState)
{
    const std::shared_ptr<AppDeviceAccessService> service = m_service;
    const std::optional<AppDeviceSession> session = service->session();
    if (m_busy || !session)
        co_return;
    const auto self = m_scope.self(this);
    const QString title = decisionTitle(newState);
    const QString tail = newState == QLatin1String("deleted")
        ? QStringLiteral("Il dispositivo sarà rimosso dall’elenco e il suo accesso revocato. I dati aziendali e lo "
                         "storico saranno conservati.")
        : QStringLiteral("La decisione riguarda soltanto questo utente su questo dispositivo.");
    // Only the closing sentence is translated; the name, the e-mail and the label are data and
    // appear as stored.
    const QString body = device.userName + QLatin1Char('\n')
                         + device.userEmail + QLatin1Char('\n')
                         + device.label + QStringLiteral("\n\n") + translateUiLiteral(tail);

    ConfirmQuestion question;
    question.objectName = QStringLiteral("decisionDialog");
    question.title = title;
    question.text = body;
    // Keeps markup characters in a user or device name from being read as formatting.
    question.plainText = true;
    question.cancelLabel = QStringLiteral("Annulla");
    question.actionLabel = title;
    const bool confirmed = co_await askToConfirm(this, std::move(question));
    // The dialog may stay open for long, so the sign-in is compared again. A decision confirmed
    // after a change of account is not sent.
    if (!self || !confirmed || !session->matches(service->session()))
        co_return;
    if (m_busy)
        co_return; // a load started while the dialog was open; the user can decide on its list
    // Not set while the dialog is open, so the timer keeps refreshing the list behind it.
    m_busy = true;
    redraw();
    QString message = QStringLiteral("Autorizzazione aggiornata.");
    try {
        auto deciding = service->decide(*session, m_company.id(), device, newState);
        co_await std::move(deciding);
    } catch (const std::exception &error) {
        qCWarning(lcDevices).noquote() << "device decision not applied:" << logText(error);
        message = QStringLiteral("Decisione non applicata. La richiesta potrebbe essere cambiata: verifica "
                                 "l’elenco aggiornato.");
    }
    if (!self)
        co_return;
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(translateUiLiteral(message), std::chrono::milliseconds(4000));
    // Has to be cleared first, because load() returns at once on a busy page. The reload follows a
    // failed decision too, so the list shows the state the server really holds.
    m_busy = false;
    co_await load();
}

void DeviceAccessPage::setSearchShown(bool shown)
{
    m_searchShown = shown;
    if (!shown) {
        // Cleared before the field, so the textChanged that clear() emits finds equal text in
        // setSearchText and causes no second redraw.
        m_searchText.clear();
        m_search->clear();
    }
    redraw();
}

void DeviceAccessPage::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    redraw();
}

void DeviceAccessPage::openVault()
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(SectionRegistry::instance().create(QStringLiteral("vault_setup"), m_company));
}

// Safe to call repeatedly: it replaces the toolbar's actions and all the cards and keeps nothing
// from the previous drawing but the members.
void DeviceAccessPage::redraw()
{
    const QColor iconColor = palette().color(QPalette::ButtonText);
    SectionCallback refresh;
    // While the page is busy the refresh entry gets an empty callback, so it can't start another
    // load.
    if (!m_busy)
        refresh = [this]() -> QCoro::Task<> { co_await load(); };
    UnifiedSectionActions::Options options;
    options.onSearch = [this] { setSearchShown(!m_searchShown); };
    // Menu entries carry the page's texts in the current language; "Aggiorna" stays after the other
    // entry in every language, as the toolbar orders it in Italian.
    m_toolbar->setActions({SectionAction::iconButton(
                               SectionIcon::Custom, translateUiLiteral(QStringLiteral("Chiavi del Vault")),
                               [this] { openVault(); }, deviceKeyIcon(iconColor)),
                           SectionAction::iconButton(SectionIcon::Refresh, translateUiLiteral(QStringLiteral("Aggiorna")),
                                                     refresh)},
                          options);

    m_progress->setVisible(m_busy);
    m_search->setVisible(m_searchShown);
    m_errorText->setVisible(m_error.has_value());
    m_errorText->setText(m_error.value_or(QString()));

    // takeAt hands over the layout item, which is deleted here. The widget goes through
    // deleteLater, so a card whose button is still delivering its click lives until control
    // returns to the event loop.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const QList<AppDeviceRecord> shown = shownDevices();
    if (shown.isEmpty()) {
        // The loading text appears only with nothing to show. During a later reload the old cards
        // stay, with their buttons disabled.
        auto *empty = new Text(m_busy ? QStringLiteral("Caricamento…") : QStringLiteral("Nessun dispositivo da mostrare."));
        empty->setObjectName(QStringLiteral("emptyText"));
        m_list->addWidget(empty);
        return;
    }
    for (const AppDeviceRecord &device : shown)
        m_list->addWidget(buildCard(device));
}

QWidget *DeviceAccessPage::buildCard(const AppDeviceRecord &device)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("deviceCard"));
    card->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(card);
    layout->setSpacing(4);
    const QString name = device.userName;
    const TextStyle nameStyle{std::nullopt, 600, std::nullopt, std::nullopt};
    // The page's own fallback text is built as Text, while a stored name goes through Text::plain
    // as data.
    layout->addWidget(name.trimmed().isEmpty() ? new Text(QStringLiteral("Il tuo account"), nameStyle)
                                               : Text::plain(name, nameStyle));
    const QString email = device.userEmail;
    if (!email.isEmpty())
        layout->addWidget(Text::plain(email));
    const QString label = device.label;
    const QString state = device.stateText();
    // The device's own label is shown as stored; only the state after it is the page's.
    // The device's own label is data; the caption and the state are ours and translated apart.
    const QString shownLabel = label.isEmpty() ? translateUiLiteral(QStringLiteral("Dispositivo corrente")) : label;
    layout->addWidget(Text::plain(shownLabel + QStringLiteral(" · ") + translateUiLiteral(stateLabel(state))));
    // For other users the card ends here and is information only.
    if (!canAdminister())
        return card;
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    const auto addButton = [&](const QString &text, const QString &newState) {
        auto *button = new QPushButton(translateUiLiteral(text));
        button->setFlat(true);
        button->setObjectName(QStringLiteral("decision_") + newState);
        button->setEnabled(!m_busy);
        // The handler copies the record, because device refers to an element of a list local to
        // redraw(), gone long before the click.
        connect(button, &QPushButton::clicked, this, [this, device, newState] { decide(device, newState); });
        buttons->addWidget(button);
    };
    // Offers only decisions that would change something. A pending device gets delete, authorise
    // and deny; an approved one delete and revoke; a denied or revoked one delete and authorise.
    addButton(QStringLiteral("Elimina"), QStringLiteral("deleted"));
    if (state != QLatin1String("approved"))
        addButton(QStringLiteral("Autorizza"), QStringLiteral("approved"));
    if (state == QLatin1String("pending"))
        addButton(QStringLiteral("Nega"), QStringLiteral("denied"));
    if (state == QLatin1String("approved"))
        addButton(QStringLiteral("Revoca"), QStringLiteral("revoked"));
    buttons->addStretch();
    layout->addLayout(buttons);
    return card;
}
