/*
 * Turns a label photo and/or a code into a saved device: the scanned code fills one field at once,
 * the identification service proposes the rest, and the user corrects the fields before
 * confirming. read() asks the service and returns a closure that stores the answer and fills the
 * fields. saveDevice() takes the texts from the fields, after chooseAssociation() has picked a
 * customer and system if the page was opened without them. redraw() derives cards, sizes and the
 * confirm button from the loading state, error, m_identification, m_saving and m_compact, so a
 * change to these needs a redraw() to show. The coroutines check that the page still exists or is
 * shown after a wait, before they touch it again.
 */
#include "pages/hardware/hardware_identify_review_page.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "pages/hardware/hardware_choice_dialog.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "services/customers/customer_service.h"
#include "services/log.h"
#include "services/systems/device_service.h"
#include "services/systems/hardware_identify_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "utils/shown_failure.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

#include <exception>

namespace {

// The service's own failures read as their message; any other failure as errorText gives it.
QString reviewFailureText(const std::exception &error)
{
    return failureMessage(error);
}

// An empty text leaves the field as it is, so the default description, a scanned serial number or
// MAC and the user's own typing survive an answer that has nothing for that field.
void setIfNotEmpty(QLineEdit *field, const QString &text)
{
    if (!text.isEmpty())
        field->setText(text);
}

} // namespace

// Gives nothing for a missing or blank code; otherwise exactly one of the two members is filled.
// "00-1a-2b-3c-4d-5e" and "001a2b3c4d5e" both become the MAC "00:1A:2B:3C:4D:5E", while
// "012345678905" stays a serial number.
std::optional<HardwareIdentifyReviewPage::ScannedValue>
HardwareIdentifyReviewPage::scannedValue(const std::optional<QString> &code)
{
    if (!code)
        return std::nullopt;
    const QString trimmed = code->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // A 12-digit product code or serial is no MAC address: the plain hexadecimal form counts only
    // with a letter in it, and a separated form only as six pairs with one kind of separator.
    static const QRegularExpression separated(
        QStringLiteral("^[0-9A-Fa-f]{2}([:-])[0-9A-Fa-f]{2}(?:\\1[0-9A-Fa-f]{2}){4}$"));
    // The back reference \1 in the separated form demands the first separator again, so
    // "00:1A-2B:3C:4D:5E" fails and goes whole into the serial number. The separated form needs no
    // letter: "00:11:22:33:44:55" is a MAC.
    static const QRegularExpression plain(QStringLiteral("^[0-9A-Fa-f]{12}$"));
    static const QRegularExpression letter(QStringLiteral("[A-Fa-f]"));
    const bool mac = separated.match(trimmed).hasMatch()
                     || (plain.match(trimmed).hasMatch() && letter.match(trimmed).hasMatch());
    ScannedValue value;
    if (!mac) {
        // A serial number keeps its case and its inner separators; only the outer blanks are gone.
        value.serialNumber = trimmed;
        return value;
    }
    // Both accepted forms hold exactly 12 hexadecimal digits once the separators are removed, so
    // the loop below makes six full pairs and never a half one.
    QString digits = trimmed;
    digits.remove(QLatin1Char(':')).remove(QLatin1Char('-'));
    digits = digits.toUpper();
    QStringList pairs;
    for (int i = 0; i < digits.size(); i += 2)
        pairs.append(digits.mid(i, 2));
    value.macAddress = pairs.join(QLatin1Char(':'));
    return value;
}

// Builds the lines in a fixed order and joins them without a trailing line break. A part number "
// AB-1 " with everything else empty or missing gives just "P/N: AB-1"; with nothing at all the
// result is an empty string.
QString HardwareIdentifyReviewPage::buildNotes(const QString &partNumber, const QString &macAddress,
                                               const QString &ipAddress, const std::optional<QString> &scannedCode,
                                               const std::optional<HardwareIdentification> &identification)
{
    QStringList lines;
    // Trims before testing, so a field holding only blanks adds no line.
    const auto add = [&lines](const QString &prefix, const QString &text) {
        const QString value = text.trimmed();
        if (!value.isEmpty())
            lines.append(prefix + value);
    };
    add(QStringLiteral("P/N: "), partNumber);
    add(QStringLiteral("MAC: "), macAddress);
    add(QStringLiteral("IP: "), ipAddress);
    if (scannedCode)
        add(QStringLiteral("Scan: "), *scannedCode);
    if (identification) {
        // The confidence line is written whenever there is an identification, even at 0%; evidence
        // and sources are added only when not empty.
        lines.append(QStringLiteral("Identify confidence: ") + QString::number(identification->confidence())
                     + QLatin1Char('%'));
        if (!identification->evidence().isEmpty())
            lines.append(QStringLiteral("Identify: ") + identification->evidence());
        if (!identification->sourceUrls().isEmpty())
            lines.append(QStringLiteral("Fonti: ") + identification->sourceUrls().join(QStringLiteral(" | ")));
    }
    return lines.join(QLatin1Char('\n'));
}

// The three services are built from *m_client, so m_client must stay declared before them in the
// class: members are initialised in declaration order, not in the order of this list.
HardwareIdentifyReviewPage::HardwareIdentifyReviewPage(Company company, std::optional<QString> systemId,
                                                       std::optional<QString> customerId,
                                                       std::optional<QString> systemType,
                                                       std::optional<QByteArray> photo,
                                                       std::optional<QString> scannedCode, QWidget *parent,
                                                       BackendClient *client)
    : LoadingPage(std::move(company), Setup(), parent)
    , m_systemId(std::move(systemId))
    , m_customerId(std::move(customerId))
    , m_systemType(std::move(systemType))
    , m_photo(std::move(photo))
    , m_client(client ? client : &BackendClient::instance())
    , m_devices(std::make_shared<DeviceService>(*m_client))
    , m_identify(std::make_shared<HardwareIdentifyService>(*m_client))
    , m_customers(std::make_shared<CustomerService>(*m_client))
{
    m_scope.keep(m_devices);
    m_scope.keep(m_identify);
    m_scope.keep(m_customers);
    // A blank code is kept as no code at all, so neither the request in read() nor the "Scan: "
    // line of the notes has to deal with an empty one.
    if (scannedCode && !scannedCode->trimmed().isEmpty())
        m_scannedCode = scannedCode->trimmed();
    setObjectName(QStringLiteral("HardwareIdentifyReviewPage"));
    // Comes last because buildBody() and read() use the scanned code and the services set up
    // above.
    start();
}

// Creates every widget that redraw() touches, so it must have run before the first redraw().
// Widgets made without a parent get one when their layout is installed or they are added to it.
QWidget *HardwareIdentifyReviewPage::buildBody(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_title = new Text(QStringLiteral("Morvane Identify AI"), textStyleOf(20, QFont::DemiBold),
                       Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    m_title->setObjectName(QStringLiteral("hardwareReviewTitle"));
    QWidget *topBar = sectionTopBar(m_title, page);
    m_toolbar = topBar->findChild<UnifiedSectionActions *>();
    m_toolbar->setActions({SectionAction::homeButton()});
    layout->addWidget(topBar);

    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("hardwareReviewContent"));
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(24, 20, 24, 24);
    m_column->setSpacing(12);

    // The progress, proposal and error cards are all built here and stay in the column; redraw()
    // only switches their visibility, so no card is created or deleted later.
    m_progressCard = cardFrame(QStringLiteral("hardwareReviewProgress"));
    auto *progressLayout = new QHBoxLayout(m_progressCard);
    progressLayout->setContentsMargins(16, 12, 16, 12);
    progressLayout->setSpacing(12);
    progressLayout->addWidget(new BusySpinner(18, theme.primary), 0, Qt::AlignVCenter);
    progressLayout->addWidget(new Text(QStringLiteral("Analisi e verifica online…")), 1);
    m_column->addWidget(m_progressCard);

    m_proposalCard = cardFrame(QStringLiteral("hardwareReviewProposal"));
    auto *proposalLayout = new QHBoxLayout(m_proposalCard);
    proposalLayout->setSpacing(12);
    proposalLayout->addWidget(iconLabel(QStringLiteral("sparkle"), theme.primary, 28), 0, Qt::AlignTop);
    auto *proposalTexts = new QVBoxLayout;
    proposalTexts->setSpacing(4);
    m_proposalTitle = new Text(QString(), textStyleOf(16, QFont::Bold));
    m_proposalTitle->setObjectName(QStringLiteral("hardwareReviewConfidence"));
    proposalTexts->addWidget(m_proposalTitle);
    m_evidence = new Text;
    m_evidence->setObjectName(QStringLiteral("hardwareReviewEvidence"));
    m_evidence->setWordWrap(true);
    proposalTexts->addWidget(m_evidence);
    proposalLayout->addLayout(proposalTexts, 1);
    m_column->addWidget(m_proposalCard);

    m_errorCard = cardFrame(QStringLiteral("hardwareReviewError"));
    auto *errorLayout = new QHBoxLayout(m_errorCard);
    errorLayout->setContentsMargins(16, 12, 16, 12);
    errorLayout->setSpacing(12);
    errorLayout->addWidget(iconLabel(QStringLiteral("error"), errorTextColor(MorvaneTheme::modeAt(this)), 28), 0,
                           Qt::AlignTop);
    auto *errorTexts = new QVBoxLayout;
    errorTexts->setSpacing(4);
    errorTexts->addWidget(new Text(QStringLiteral("Identificazione non completata"), textStyleOf(16, QFont::Bold)));
    m_errorLine = new Text;
    m_errorLine->setObjectName(QStringLiteral("hardwareReviewErrorText"));
    m_errorLine->setWordWrap(true);
    errorTexts->addWidget(m_errorLine);
    errorLayout->addLayout(errorTexts, 1);
    m_retry = new QPushButton(QIcon(iconPixmap(QStringLiteral("restart"), theme.onSurface, 22)), QString());
    m_retry->setObjectName(QStringLiteral("hardwareReviewRetry"));
    // The button shows only an icon, so the tooltip and the accessible name are the only places
    // where its purpose is given in words.
    m_retry->setToolTip(translateUiLiteral(QStringLiteral("Riprova")));
    m_retry->setAccessibleName(translateUiLiteral(QStringLiteral("Riprova")));
    m_retry->setIconSize(QSize(22, 22));
    m_retry->setCursor(Qt::PointingHandCursor);
    // A retry runs the whole load again with the same photo and code; text the user has typed
    // meanwhile is replaced wherever the new answer has a value.
    connect(m_retry, &QPushButton::clicked, this, [this] { identify(); });
    errorLayout->addWidget(m_retry, 0, Qt::AlignVCenter);
    m_column->addWidget(m_errorCard);

    m_column->addSpacing(4);
    m_column->addWidget(new Text(QStringLiteral("Verifica dati"), textStyleOf(18, QFont::Bold)));
    auto *check = new Text(QStringLiteral("Controlla e conferma prima del salvataggio."));
    check->setWordWrap(true);
    m_column->addWidget(check);

    const auto edit = [](const QString &name) {
        auto *line = new QLineEdit;
        line->setObjectName(name);
        return line;
    };
    m_description = edit(QStringLiteral("hardwareDescription"));
    // A default name, so that a device can be saved without typing one; it stays until the user
    // edits it or an answer brings a description.
    m_description->setText(QStringLiteral("Nuovo dispositivo"));
    m_brand = edit(QStringLiteral("hardwareBrand"));
    m_model = edit(QStringLiteral("hardwareModel"));
    m_partNumber = edit(QStringLiteral("hardwarePartNumber"));
    m_serialNumber = edit(QStringLiteral("hardwareSerialNumber"));
    m_macAddress = edit(QStringLiteral("hardwareMacAddress"));
    m_ipAddress = edit(QStringLiteral("hardwareIpAddress"));
    m_location = edit(QStringLiteral("hardwareLocation"));
    m_deviceRole = edit(QStringLiteral("hardwareDeviceRole"));
    m_column->addWidget(field(QStringLiteral("Descrizione"), QStringLiteral("document"), m_description));
    m_column->addWidget(pair(field(QStringLiteral("Marca"), QStringLiteral("business"), m_brand),
                             field(QStringLiteral("Modello"), QStringLiteral("tiles"), m_model)));
    m_column->addWidget(pair(field(QStringLiteral("P/N"), QStringLiteral("badge"), m_partNumber),
                             field(QStringLiteral("Seriale"), QStringLiteral("numbers"), m_serialNumber)));
    m_column->addWidget(pair(field(QStringLiteral("MAC"), QStringLiteral("router"), m_macAddress),
                             field(QStringLiteral("IP"), QStringLiteral("globe"), m_ipAddress)));
    m_column->addWidget(field(QStringLiteral("Ruolo dispositivo"), QStringLiteral("cog"), m_deviceRole));
    m_column->addWidget(field(QStringLiteral("Ubicazione"), QStringLiteral("location_pin"), m_location));

    m_confirm = new QPushButton(QIcon(iconPixmap(QStringLiteral("check"), theme.onSurface, 20)),
                                translateUiLiteral(QStringLiteral("Conferma")));
    m_confirm->setObjectName(QStringLiteral("hardwareConfirm"));
    m_confirm->setIconSize(QSize(20, 20));
    m_confirm->setMinimumHeight(44);
    m_confirm->setCursor(Qt::PointingHandCursor);
    auto *spinner = new BusySpinner(16, theme.onSurface, m_confirm);
    spinner->setObjectName(QStringLiteral("hardwareConfirmSpinner"));
    // The spinner is a child of the button outside any layout, so it is placed by hand: at the
    // minimum height of 44, a 16 pixel spinner at y 14 leaves 14 above and 14 below. Changing the
    // button's height or the spinner's size means changing this position too.
    spinner->move(14, 14);
    spinner->hide();
    m_confirmSpinner = spinner;
    connect(m_confirm, &QPushButton::clicked, this, [this] { saveDevice(); });
    m_column->addSpacing(6);
    m_column->addWidget(m_confirm);
    m_column->addStretch(1);

    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    // Done while building, so the code is in its field before any answer is applied. The answer
    // may still replace it, but only with a text that is not empty.
    applyScannedValue(m_scannedCode);
    return page;
}

HardwareIdentifyReviewPage::~HardwareIdentifyReviewPage() = default;

// Fills either the MAC or the serial number field, never both; without a usable code both stay
// untouched.
void HardwareIdentifyReviewPage::applyScannedValue(const std::optional<QString> &code)
{
    const std::optional<ScannedValue> value = scannedValue(code);
    if (!value)
        return;
    if (!value->macAddress.isEmpty())
        m_macAddress->setText(value->macAddress);
    else
        m_serialNumber->setText(value->serialNumber);
}

// Works on copies of the members, and the service is held by a shared pointer, so nothing is read
// from the page once the request is running. The page itself is changed only by the returned
// closure, not here.
QCoro::Task<LoadingPage::Apply> HardwareIdentifyReviewPage::read(std::optional<MemberPermission>)
{
    const std::shared_ptr<HardwareIdentifyService> service = m_identify;
    const std::optional<QByteArray> photo = m_photo;
    const std::optional<QString> code = m_scannedCode;
    std::optional<HardwareIdentification> identified;
    try {
        auto asking = service->identify(photo, code);
        identified = co_await std::move(asking);
    } catch (const std::exception &error) {
        // Turns the failure into the text to show; throwing here also means that the code below
        // always finds an identification.
        throw ShownFailure(reviewFailureText(error));
    }
    co_return [this, answer = std::move(*identified)] {
        // The whole answer is kept besides the field texts: redraw() needs its confidence and
        // evidence, and buildNotes() its sources as well. The location is not filled from the
        // answer and is left to the user.
        m_identification = answer;
        setIfNotEmpty(m_description, answer.description());
        setIfNotEmpty(m_brand, answer.brand());
        setIfNotEmpty(m_model, answer.model());
        setIfNotEmpty(m_partNumber, answer.partNumber());
        setIfNotEmpty(m_serialNumber, answer.serialNumber());
        setIfNotEmpty(m_macAddress, answer.macAddress());
        setIfNotEmpty(m_ipAddress, answer.ipAddress());
        setIfNotEmpty(m_deviceRole, answer.deviceRole());
    };
}

void HardwareIdentifyReviewPage::refresh()
{
    redraw();
}

// Asks for a customer, then for one of that customer's systems, in two dialogs. Returns nothing
// when a list cannot be read or is empty, when a dialog is cancelled, or when the page goes away
// meanwhile; the caller then just stops. A read failure is only logged, an empty list is told to
// the user.
QCoro::Task<std::optional<HardwareIdentifyReviewPage::HardwareAssociation>>
HardwareIdentifyReviewPage::chooseAssociation()
{
    // The page can be closed during each wait below, so this handle is tested after each one
    // before the page is used again.
    const auto self = m_scope.self(this);
    const std::shared_ptr<CustomerService> customerService = m_customers;
    const std::shared_ptr<HardwareIdentifyService> systemService = m_identify;
    const QString companyId = company().id();
    std::optional<HardwareAssociation> none;

    QList<Customer> customers;
    try {
        auto reading = customerService->getCustomers(companyId);
        customers = co_await std::move(reading);
    } catch (const std::exception &error) {
        qCWarning(lcCustomers).noquote() << "customers for the identified device not read:" << logText(error);
        co_return none;
    }
    if (!SectionPage::isShown(self))
        co_return none;
    if (customers.isEmpty()) {
        self->showSnackBar(translateUiLiteral(QStringLiteral("Nessun cliente disponibile. Crea prima il cliente.")));
        co_return none;
    }
    // One entry for each customer in list order, with none skipped, because the chosen index is
    // used directly in customers.at(). Filtering or sorting here would pick the wrong customer
    // unless the list itself is changed the same way.
    QList<HardwareChoiceDialog::Entry> customerEntries;
    for (const Customer &customer : std::as_const(customers))
        customerEntries.append({QStringLiteral("person"), customer.displayName(), QString()});
    auto pickingCustomer =
        HardwareChoiceDialog::choose(this, QStringLiteral("Associa a un cliente"), QString(), customerEntries);
    const std::optional<int> customerIndex = co_await std::move(pickingCustomer);
    if (!customerIndex || !SectionPage::isShown(self))
        co_return none;
    const Customer customer = customers.at(*customerIndex);
    // Named: GCC 12 mishandles a getter's temporary copy passed to an awaited coroutine.
    const QString customerId = customer.id();
    const QString customerName = customer.displayName();

    QList<SecuritySystem> systems;
    try {
        auto reading = systemService->getAssociableSystems(companyId, customerId);
        systems = co_await std::move(reading);
    } catch (const std::exception &error) {
        qCWarning(lcCustomers).noquote() << "systems for the identified device not read:" << logText(error);
        co_return none;
    }
    if (!SectionPage::isShown(self))
        co_return none;
    if (systems.isEmpty()) {
        self->showSnackBar(translateUiPrefix(QStringLiteral("Nessun impianto disponibile per "), customerName)
                           + translateUiLiteral(QStringLiteral(". Crea prima l’impianto.")));
        co_return none;
    }
    // The same rule as for the customers: entries and systems must stay in step, since the index
    // is applied to systems.at().
    QList<HardwareChoiceDialog::Entry> systemEntries;
    for (const SecuritySystem &system : std::as_const(systems))
        systemEntries.append({QStringLiteral("shield"), system.name(), system.locationLabel()});
    auto pickingSystem =
        HardwareChoiceDialog::choose(this, QStringLiteral("Impianto • "), customerName, systemEntries);
    const std::optional<int> systemIndex = co_await std::move(pickingSystem);
    // Testing that the page still exists is enough here: saveDevice() tests whether it is shown as
    // soon as it gets the result.
    if (!systemIndex || !self)
        co_return none;
    std::optional<HardwareAssociation> chosen = HardwareAssociation{customer, systems.at(*systemIndex)};
    co_return chosen;
}

// Settles the target system, takes the field texts, creates the device and closes the page with
// true. After a failure the page stays open with its fields unchanged, so the user can confirm
// again.
QCoro::Task<> HardwareIdentifyReviewPage::saveDevice()
{
    // Refused while an identification is running too, because its answer could still change the
    // fields. The button is disabled in both cases; this also covers direct calls.
    if (m_saving || isLoading())
        co_return;
    const auto self = m_scope.self(this);
    QString customerId;
    QString systemId;
    std::optional<QString> systemType;
    // Both ids must be there and not empty. With only one of them the user is asked for both, and
    // the one given is not used.
    if (m_customerId && !m_customerId->isEmpty() && m_systemId && !m_systemId->isEmpty()) {
        customerId = *m_customerId;
        systemId = *m_systemId;
        systemType = m_systemType;
    } else {
        auto choosing = chooseAssociation();
        const std::optional<HardwareAssociation> association = co_await std::move(choosing);
        if (!association || !SectionPage::isShown(self))
            co_return;
        customerId = association->customer.id();
        systemId = association->system.id();
        systemType = association->system.systemType();
    }
    if (m_saving)
        co_return; // a second press got here first
    // Set only now, so the button stays usable and a cancelled choice has nothing to undo. There
    // is no wait between the test above and this line, so two runs cannot both get past it while a
    // save is in progress.
    m_saving = true;
    redraw();

    DeviceService::CreateArgs args;
    args.companyId = company().id();
    args.customerId = customerId;
    args.systemId = systemId;
    // The fields are read after the dialogs, so the device gets the texts as they stand at this
    // moment.
    args.name = m_description->text();
    args.deviceType = QStringLiteral("hardware");
    args.moduleCode = systemType;
    args.deviceRole = m_deviceRole->text();
    args.brand = m_brand->text();
    args.model = m_model->text();
    args.serialNumber = m_serialNumber->text();
    args.location = m_location->text();
    // Part number, MAC and IP are passed on only as lines of the notes. The scanned code goes in
    // as it was read, even if the user has since corrected the serial number or MAC field.
    args.notes = buildNotes(m_partNumber->text(), m_macAddress->text(), m_ipAddress->text(), m_scannedCode,
                            m_identification);
    const std::shared_ptr<DeviceService> service = m_devices;
    std::optional<QString> failure;
    try {
        auto creating = service->createDevice(args);
        co_await std::move(creating);
    } catch (const std::exception &error) {
        // Only remembered here; whether it can be shown depends on the page, which is tested
        // first.
        failure = failureMessage(error);
    }
    if (!SectionPage::isShown(self)) {
        // A page that still exists but is not shown gets its button back, with no message and
        // without being closed; a deleted page must not be touched at all.
        if (self) {
            self->m_saving = false;
            self->redraw();
        }
        co_return;
    }
    m_saving = false;
    redraw();
    if (failure) {
        showSnackBar(translateUiPrefix(QStringLiteral("Errore salvataggio: "), *failure));
        co_return;
    }
    showSnackBar(translateUiLiteral(QStringLiteral("Dispositivo salvato in Morvane.")));
    // Pops only while this page is the current one; otherwise the pop would close a different page
    // and hand it the result.
    if (Navigator *navigator = Navigator::of(this); navigator && navigator->currentPage() == this)
        navigator->pop(true);
}

void HardwareIdentifyReviewPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Measures the whole window, not this page, so the mode follows the window even when the page
    // is narrower: 699 is compact, 700 is not.
    setCompact(window()->width() < kCompactWidth);
}

// Builds a label above its edit and returns the box without a parent; the layout it is added to
// takes it over. The buddy and the accessible name tie the label to the edit for keyboard and
// screen reader use.
QWidget *HardwareIdentifyReviewPage::field(const QString &label, const QString &icon, QLineEdit *edit)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // Field labels read the same in every language.
    Text *title = Text::plain(label, textStyleOf(13, QFont::DemiBold));
    title->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    title->setBuddy(edit);
    layout->addWidget(title);
    const QColor iconColor = MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).hintText;
    edit->addAction(QIcon(iconPixmap(icon, iconColor, 18)), QLineEdit::LeadingPosition);
    edit->setAccessibleName(label);
    edit->setMinimumHeight(40);
    layout->addWidget(edit);
    return box;
}

// Equal stretch factors give both halves the same share of the row's width.
QWidget *HardwareIdentifyReviewPage::pair(QWidget *left, QWidget *right)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(left, 1);
    layout->addWidget(right, 1);
    return row;
}

// Resize events come in quick succession; only crossing the width limit restyles the page.
void HardwareIdentifyReviewPage::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    redraw();
}

// Sets everything from the current state rather than from what changed, so it can be called at any
// time after buildBody() and any number of times.
void HardwareIdentifyReviewPage::redraw()
{
    m_title->setText(m_compact ? QStringLiteral("Identify AI") : QStringLiteral("Morvane Identify AI"));
    const int margin = m_compact ? 14 : 24;
    m_column->setContentsMargins(margin, m_compact ? 12 : 20, margin, margin);
    m_column->setSpacing(m_compact ? 8 : 12);
    for (QLineEdit *edit : {m_description, m_brand, m_model, m_partNumber, m_serialNumber, m_macAddress, m_ipAddress,
                            m_location, m_deviceRole}) {
        QFont font = edit->font();
        font.setPixelSize(m_compact ? 13 : 15);
        edit->setFont(font);
        edit->setMinimumHeight(m_compact ? 34 : 40);
    }

    m_progressCard->setVisible(isLoading());
    // A retry keeps the earlier answer in m_identification but hides it while loading. If the
    // retry fails, the earlier proposal comes back next to the error card.
    const bool proposal = !isLoading() && m_identification.has_value();
    m_proposalCard->setVisible(proposal);
    if (m_identification) {
        m_proposalTitle->setText(QStringLiteral("AI "), QString::number(m_identification->confidence()) + QLatin1Char('%'));
        if (m_identification->evidence().isEmpty())
            m_evidence->setText(QStringLiteral("Verifica i dati proposti."));
        else
            m_evidence->setPlainText(m_identification->evidence());
        m_evidence->setMaxLines(m_compact ? 3 : 0);
        m_evidence->setOverflow(m_compact ? Text::Overflow::Ellipsis : Text::Overflow::Clip);
        m_proposalCard->layout()->setContentsMargins(m_compact ? QMargins(12, 8, 12, 8) : QMargins(16, 12, 16, 12));
    }
    m_errorCard->setVisible(error().has_value());
    if (error())
        m_errorLine->setPlainText(translateErrorMessage(*error()));

    m_confirm->setEnabled(!isLoading() && !m_saving);
    m_confirm->setText(translateUiLiteral(m_saving ? QStringLiteral("Salvataggio…") : QStringLiteral("Conferma")));
    if (m_saving) {
        // An empty pixmap of the same 20 by 20 size as the check icon keeps its place free, so the
        // spinner has room beside the button's text.
        QPixmap blank(20, 20);
        blank.fill(Qt::transparent);
        m_confirm->setIcon(QIcon(blank));
    } else {
        m_confirm->setIcon(QIcon(iconPixmap(QStringLiteral("check"),
                                            MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).onSurface, 20)));
    }
    m_confirmSpinner->setVisible(m_saving);
}

// Expects a text that is already translated, as its callers pass it. Without a message host around
// the page the message is dropped.
void HardwareIdentifyReviewPage::showSnackBar(const QString &text)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(text);
}
