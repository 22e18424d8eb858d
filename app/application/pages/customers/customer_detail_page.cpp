/*
 * Shows one customer in a stacked layout whose current page is a spinner, an error or a set of
 * tabs. The constructor starts loadData, which reads the systems, the permission and the rental
 * flag, then hands over to showLoaded or showError; the permission decides which tabs are built.
 * Widgets are not patched: after a saved change the dialogs and pages opened from here lead back
 * to loadData, which builds a new page. The actions are coroutines that may outlive the page, so a
 * guard from m_scope is tested after a wait before a member is touched. Deleting the customer sets
 * m_deleting, which the toolbar reflects, and ends by leaving the page.
 */
#include "pages/customers/customer_detail_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "models/contracts/assistance_contract_summary.h"
#include "models/systems/system_types.h"
#include "pages/customers/address_map_preview.h"
#include "pages/customers/edit_customer_dialog.h"
#include "pages/customers/new_system_dialog.h"
#include "pages/customers/static_map_view.h"
#include "pages/systems/edit_system_dialog.h"
#include "pages/systems/system_detail_page.h"
#include "screen/confirm_dialog.h"
#include "screen/loading_page.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "screen/section_registry.h"
#include "services/session/session_context.h"
#include "utils/app_exception.h"
#include "widgets/controls/tap_card.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/label_column.h"
#include "widgets/controls/round_icon.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// An absent value, an empty string and one made of spaces all count as blank. The test for
// presence must come first, because value-> on an empty optional is undefined.
bool nonBlank(const std::optional<QString> &value)
{
    return value && !value->trimmed().isEmpty();
}

// Wraps a tab's body in a frameless scroll area, which owns the body from setWidget on. The body
// must already have its object name, which goes into the style sheet, and its layout, because Qt
// does not show a scroll area's widget whose layout is added later.
QScrollArea *scrollOf(QWidget *body, const QString &objectName)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    // The rule names the body alone, for example QWidget#customerTabBody. Without a selector it
    // would pass on to the child widgets and make the cards transparent too.
    body->setStyleSheet(QStringLiteral("QWidget#%1 { background: transparent; }").arg(body->objectName()));
    scroll->setWidget(body);
    return scroll;
}

// Row icons by label.
QString rowIcon(const QString &label, const Customer &customer)
{
    // These are the untranslated labels that infoRows returns. A label reworded there must be
    // reworded here too, or its row falls through to the last line and gets the general notes
    // icon, as "Note" does.
    if (label == QLatin1String("Assistenza"))
        return customer.hasAssistanceContract() ? QStringLiteral("seal") : QStringLiteral("handshake");
    if (label == QLatin1String("Noleggio"))
        return QStringLiteral("handshake");
    if (label == QLatin1String("Canone annuo IVA esclusa"))
        return QStringLiteral("euro");
    if (label == QLatin1String("Codice fiscale"))
        return QStringLiteral("badge");
    if (label == QLatin1String("Partita IVA"))
        return QStringLiteral("notes");
    if (label == QLatin1String("Email"))
        return QStringLiteral("mail");
    if (label == QLatin1String("Telefono") || label == QLatin1String("Cellulare"))
        return QStringLiteral("phone_in_talk");
    if (label == QLatin1String("Indirizzo"))
        return QStringLiteral("house");
    if (label == QLatin1String("Comune"))
        return QStringLiteral("location_city");
    return QStringLiteral("notes");
}

} // namespace

CustomerDetailPage::CustomerDetailPage(Company company, Customer customer, QWidget *parent)
    : QWidget(parent)
    , m_company(std::move(company))
    , m_customer(std::move(customer))
    , m_systemService(std::make_shared<SystemService>(BackendClient::instance()))
    , m_customerService(std::make_shared<CustomerService>(BackendClient::instance()))
{
    m_scope.keep(m_systemService);
    m_scope.keep(m_customerService);
    setObjectName(QStringLiteral("CustomerDetailPage"));
    SectionPage::markFrame(this);
    m_stack = new QStackedLayout(this);
    // Must come last: a QCoro task starts running at once, so showLoading adds its page to m_stack
    // while the constructor is still at work.
    loadData();
}

CustomerDetailPage::~CustomerDetailPage() = default;

// Null while the spinner or the error page is shown: showLoading clears the pointer and only
// showLoaded sets it again. Callers have to test it, as tabLabels does.
QTabWidget *CustomerDetailPage::tabs() const
{
    return m_tabs;
}

// Null outside the tabbed page, and also inside it when showsMap found neither an address nor a
// city to place on a map.
AddressMapPreview *CustomerDetailPage::mapPreview() const
{
    return m_map;
}

// The fixed wording comes apart from the variable data, such as a failure text, since the two
// joined could not be looked up as one literal. The message is dropped when no host is found for
// this page.
void CustomerDetailPage::showSnackBar(const QString &literal, const QString &data)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(translateUiPrefix(literal, data));
}

// Serves the first load, "Riprova" and the reload after a saved change. The three reads run one
// after another and the members are replaced only when all have succeeded, so a failure in the
// third leaves the earlier systems, permission and rental flag as they were.
QCoro::Task<> CustomerDetailPage::loadData()
{
    const auto self = m_scope.self(this);
    m_loading = true;
    m_loadError.reset();
    showLoading();
    // These copies live in the coroutine's own frame, so the later reads have valid arguments even
    // though the page may have gone during a wait. The shared pointers likewise keep both services
    // alive until the coroutine ends.
    const QString customerId = customer().id();
    const QString companyId = m_company.id();
    const QString role = m_company.role();
    const std::shared_ptr<SystemService> systemService = m_systemService;
    const std::shared_ptr<CustomerService> customerService = m_customerService;
    try {
        auto systemsReading = systemService->getSystems(customerId);
        QList<SecuritySystem> systems = co_await std::move(systemsReading);
        // The page can be closed during any of the three waits, so the guard is tested after each
        // one. Leaving here also spares the reads that have not started.
        if (!self)
            co_return;
        auto permissionReading = SessionContext::currentPermission(companyId, role);
        MemberPermission permission = co_await std::move(permissionReading);
        if (!self)
            co_return;
        auto rentalReading = customerService->hasActiveRentalContract(companyId, customerId);
        const bool activeRental = co_await std::move(rentalReading);
        if (!self)
            co_return;
        m_systems = std::move(systems);
        m_permission = std::move(permission);
        m_activeRental = activeRental;
        m_loading = false;
        ++m_loadCount;
        // The building happens inside the try as well, so a std::exception thrown while the tabs
        // are made ends in showError instead of being lost in a task that the constructor has
        // dropped.
        showLoaded();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_loading = false;
        m_loadError = failureMessage(error);
        ++m_loadCount;
        showError();
    }
}

void CustomerDetailPage::showLoading()
{
    auto *waiting = new QWidget(this);
    waiting->setObjectName(QStringLiteral("customerDetailLoading"));
    auto *layout = new QVBoxLayout(waiting);
    layout->addWidget(new BusySpinner(36, palette().color(QPalette::Highlight), waiting), 0, Qt::AlignCenter);
    m_stack->addWidget(waiting);
    m_stack->setCurrentWidget(waiting);
    // The old page goes only after its successor is current, and through deleteLater: a click on
    // its own "Riprova" button leads here, and a direct delete would destroy that button while its
    // signal is still being handled.
    if (m_current)
        m_current->deleteLater();
    m_current = waiting;
    // These point into the page that was just scheduled for deletion. Cleared together with it,
    // they read as null, not as dangling pointers, until the next page is built.
    m_tabs = nullptr;
    m_toolbar = nullptr;
    m_map = nullptr;
    m_systemsTab = nullptr;
}

// Works out the actions from the present state, so calling it again is how a change of m_deleting
// reaches the screen: for a user who may edit customers, a running deletion puts a spinner where
// the delete button was. Self Ticketing is for administrators only, and the home button closes the
// list for everyone.
QList<SectionAction> CustomerDetailPage::toolbarActions()
{
    const auto self = m_scope.self(this);
    QList<SectionAction> actions;
    if (m_company.isAdministrator())
        actions.append(SectionAction::iconButton(SectionIcon::Custom, QStringLiteral("Self Ticketing"),
                                                 [self]() -> QCoro::Task<> {
                                                     if (self)
                                                         co_await self->openSelfTicketing();
                                                 },
                                                 QIcon(iconPixmap(QStringLiteral("ticket"),
                                                                  palette().color(QPalette::ButtonText), 20))));
    if (mayEditCustomers()) {
        if (m_deleting) {
            const QColor ink = palette().color(QPalette::ButtonText);
            // The colour is captured by value because this function is called through the action,
            // possibly after toolbarActions has returned; a reference to the local ink would then
            // be dead.
            actions.append(SectionAction::control([ink]() -> QWidget * {
                auto *spinner = new BusySpinner(20, ink, nullptr, 2);
                spinner->setObjectName(QStringLiteral("deleteProgress"));
                spinner->setToolTip(translateUiLiteral(QStringLiteral("Elimina cliente")));
                return spinner;
            }));
        } else {
            actions.append(SectionAction::iconButton(SectionIcon::DeleteOutlined, QStringLiteral("Elimina cliente"),
                                                     [self]() -> QCoro::Task<> {
                                                         // The capture is read only before the wait. Captures
                                                         // belong to the lambda object and not to the
                                                         // coroutine frame, and confirmDeleteCustomer
                                                         // replaces the toolbar's actions while this task is
                                                         // suspended, so nothing may use self after the
                                                         // co_await.
                                                         if (self)
                                                             co_await self->confirmDeleteCustomer();
                                                     }));
        }
    }
    actions.append(SectionAction::homeButton());
    return actions;
}

// Does nothing while the spinner page is up, as there is no toolbar then. No change is lost by
// that: showLoaded and showError call toolbarActions themselves and so pick up the current
// m_deleting.
void CustomerDetailPage::refreshToolbar()
{
    if (m_toolbar)
        m_toolbar->setActions(toolbarActions());
}

// Needs nothing from the failed read: the title comes from the customer the page already has, and
// the toolbar with its home button is built as usual. "Riprova" runs the whole of loadData again,
// not just the read that failed.
void CustomerDetailPage::showError()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("customerDetailError"));
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *title = Text::plain(customer().displayName(), textStyleOf(20, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                              Text::Overflow::Ellipsis, 1);
    title->setObjectName(QStringLiteral("customerTitle"));
    m_toolbar = new UnifiedSectionActions(toolbarActions());
    outer->addWidget(sectionTopBar(title, m_toolbar, page));
    outer->addStretch(1);
    auto *column = new QVBoxLayout;
    column->setSpacing(12);
    column->addWidget(iconLabel(QStringLiteral("error"), palette().color(QPalette::ButtonText), 48, page), 0,
                      Qt::AlignCenter);
    auto *message = new Text(QString(), page);
    message->setObjectName(QStringLiteral("loadErrorText"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setText(QStringLiteral("Errore caricamento dati:\n"), m_loadError.value_or(QString()));
    column->addWidget(message);
    auto *retry = new QPushButton(sectionIcon(SectionIcon::Refresh, palette().color(QPalette::ButtonText)),
                                  translateUiLiteral(QStringLiteral("Riprova")), page);
    retry->setObjectName(QStringLiteral("retryButton"));
    retry->setProperty("morvaneRole", QStringLiteral("filled"));
    QObject::connect(retry, &QPushButton::clicked, this, [this] { loadData(); });
    column->addWidget(retry, 0, Qt::AlignCenter);
    outer->addLayout(column);
    outer->addStretch(1);
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    if (m_current)
        m_current->deleteLater();
    m_current = page;
}

// Builds the tabbed page from the members loadData has just filled. The customer tab is always
// added and always first, which makes index 0 a valid fallback; the others depend on the
// permission, so no code may count on their positions.
void CustomerDetailPage::showLoaded()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("customerDetailReady"));
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *title = Text::plain(customer().displayName(), textStyleOf(20, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                              Text::Overflow::Ellipsis, 1);
    title->setObjectName(QStringLiteral("customerTitle"));
    m_toolbar = new UnifiedSectionActions(toolbarActions());
    outer->addWidget(sectionTopBar(title, m_toolbar, page));

    m_tabs = new QTabWidget(page);
    m_tabs->setObjectName(QStringLiteral("customerTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->tabBar()->setExpanding(false);
    const QColor ink = palette().color(QPalette::ButtonText);
    // The label is translated here, so the tab texts, and with them tabLabels and m_keptTab, are
    // in the language on screen and need not equal the Italian literals below.
    const auto addTab = [this, &ink](QWidget *view, const QString &icon, const QString &label) {
        m_tabs->addTab(view, QIcon(iconPixmap(icon, ink, 18)), translateUiLiteral(label));
    };
    addTab(buildCustomerTab(), QStringLiteral("person_outline"), QStringLiteral("Anagrafica"));
    // Each m_permission-> below stands behind this test, since an empty optional must not be
    // dereferenced. Without a permission the page has the customer tab alone.
    const bool permitted = m_permission.has_value();
    if (permitted && m_permission->canViewSystems())
        addTab(buildSystemsTab(), QStringLiteral("shield"), QStringLiteral("Impianti"));
    // A null page from the registry is replaced by an empty widget, so the tab still appears, with
    // nothing in it, and QTabWidget is handed a valid page.
    const auto section = [this](const QString &key, SectionRequest request) -> QWidget * {
        QWidget *view = SectionRegistry::instance().create(key, m_company, request);
        return view ? view : new QWidget;
    };
    if (permitted && m_permission->canViewInterventions()) {
        SectionRequest request;
        request.customerId = customer().id();
        request.embedded = true;
        request.openNewAtStart = false;
        addTab(section(QStringLiteral("interventions"), request), QStringLiteral("wrench"), QStringLiteral("Interventi"));
    }
    // The right to see interventions is not enough here: the customer must also have a periodic
    // checks contract. The request carries the name and the whole customer as a map besides the
    // id, unlike the interventions request above.
    if (permitted && m_permission->canViewInterventions() && hasPeriodicChecksContract()) {
        SectionRequest request;
        request.customerId = customer().id();
        request.customerName = customer().displayName();
        request.customerRow = customer().toMap();
        request.embedded = true;
        addTab(section(QStringLiteral("contract_checks"), request), QStringLiteral("checklist"),
               QStringLiteral("Controlli"));
    }
    if (permitted && m_permission->canViewDocuments()) {
        SectionRequest request;
        request.customerId = customer().id();
        request.embedded = true;
        request.openUploadAtStart = false;
        request.unassignedOnly = false;
        QWidget *documents = section(QStringLiteral("documents"), request);
        addTab(documents, QStringLiteral("folder"), QStringLiteral("Documenti"));
        // Other tabs file documents too (a signed check's report): the list is read again each
        // time it is shown, so it never stays as it was when the customer opened.
        if (auto *list = qobject_cast<LoadingPage *>(documents))
            connect(m_tabs, &QTabWidget::currentChanged, list, [list, tabs = m_tabs](int index) {
                // The signal fires for a switch to any tab, so the new index is compared with the
                // documents page. Its position is looked up and not stored because the tabs before
                // it vary with the permission and the contract.
                if (tabs->widget(index) == list)
                    list->load();
            });
    }
    // The tab to come back to is found by its text, as its index may have moved since. With
    // "Impianti" kept and the tabs Anagrafica, Impianti, Interventi, shown becomes 1; with nothing
    // kept, or a label that is no longer there, it stays 0.
    int shown = 0;
    for (int i = 0; i < m_tabs->count(); ++i)
        if (m_tabs->tabText(i) == m_keptTab)
            shown = i;
    // Used once, so that a later reload opens on the first tab again. A failed load does not get
    // this far, and the kept label then waits until "Riprova" succeeds.
    m_keptTab.clear();
    m_tabs->setCurrentIndex(shown);
    outer->addWidget(m_tabs, 1);
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    if (m_current)
        m_current->deleteLater();
    m_current = page;
}

QStringList CustomerDetailPage::tabLabels() const
{
    QStringList labels;
    if (m_tabs)
        for (int i = 0; i < m_tabs->count(); ++i)
            labels.append(m_tabs->tabText(i));
    return labels;
}

// Depends on its two arguments alone. The labels stay in Italian because rowIcon compares them,
// while the fixed values are translated here. The order of the appends is the order on the card:
// the assistance row is always there, the fee only with a contract.
QList<std::pair<QString, QString>> CustomerDetailPage::infoRows(const Customer &customer, bool activeRental)
{
    QList<std::pair<QString, QString>> rows;
    if (customer.hasAssistanceContract()) {
        const auto &type = customer.assistanceContractType();
        // A type of " Base " is shown as "Base"; a contract whose type is absent or blank still
        // gets a row, with the translated "Attivo".
        rows.append({QStringLiteral("Assistenza"), nonBlank(type) ? type->trimmed() : translateUiLiteral(QStringLiteral("Attivo"))});
    } else {
        rows.append({QStringLiteral("Assistenza"), translateUiLiteral(QStringLiteral("Nessun contratto"))});
    }
    if (activeRental)
        rows.append({QStringLiteral("Noleggio"), translateUiLiteral(QStringLiteral("Attivo"))});
    if (customer.hasAssistanceContract())
        rows.append({QStringLiteral("Canone annuo IVA esclusa"),
                     translateUiLiteral(annualFeeText(customer.assistanceContractAnnualFee()))});
    if (nonBlank(customer.taxCode()))
        rows.append({QStringLiteral("Codice fiscale"), *customer.taxCode()});
    if (nonBlank(customer.vatNumber()))
        rows.append({QStringLiteral("Partita IVA"), *customer.vatNumber()});
    if (customer.email())
        rows.append({QStringLiteral("Email"), *customer.email()});
    if (customer.phone())
        rows.append({QStringLiteral("Telefono"), *customer.phone()});
    if (customer.mobile())
        rows.append({QStringLiteral("Cellulare"), *customer.mobile()});
    if (customer.address())
        rows.append({QStringLiteral("Indirizzo"), *customer.address()});
    if (customer.city()) {
        QStringList parts;
        // Blank parts are left out before joining, so no stray spaces appear: 00100, Roma and an
        // absent province give "00100 Roma". The row hangs on the city, so a postal code without a
        // city value is not shown.
        for (const auto *part : {&customer.postalCode(), &customer.city(), &customer.province()})
            if (nonBlank(*part))
                parts.append(**part);
        rows.append({QStringLiteral("Comune"), parts.join(QLatin1Char(' '))});
    }
    if (nonBlank(customer.notes()))
        rows.append({QStringLiteral("Note"), *customer.notes()});
    return rows;
}

// A street address or a city is enough. A postal code, province or country alone gives no map,
// though all of them are passed to the preview once there is one.
bool CustomerDetailPage::showsMap(const Customer &customer)
{
    return nonBlank(customer.address()) || nonBlank(customer.city());
}

// The layout is chosen from the window's width at the moment of building. Header and rows have
// separate thresholds, so a width between the two gives one wide and one narrow form. A later
// resize does not change the choice; the next load makes it again.
QWidget *CustomerDetailPage::buildCustomerTab()
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("customerTabBody"));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(24, 24, 24, 24);
    auto *card = new QFrame(body);
    card->setObjectName(QStringLiteral("customerCard"));
    card->setProperty("morvaneRole", QStringLiteral("card"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);

    const Customer &shown = customer();
    const int windowWidth = window() ? window()->width() : width();
    const bool wideHeader = windowWidth >= kWideHeaderWidth;
    // Only the exact type "company" is shown as a business; every other value gets the person icon
    // and "Privato".
    const bool company = shown.customerType() == QLatin1String("company");
    const QString avatarIcon = company ? QStringLiteral("business") : QStringLiteral("person");
    auto *header = new QHBoxLayout;
    header->setSpacing(wideHeader ? 18 : 14);
    header->addWidget(roundIconLabel(avatarIcon, wideHeader ? 32 : 28, 32, palette(), card), 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(4);
    auto *name = Text::plain(shown.displayName(), textStyleOf(wideHeader ? 24 : 22, QFont::Bold),
                             Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Clip, 0, card);
    name->setObjectName(QStringLiteral("customerName"));
    name->setWordWrap(true);
    names->addWidget(name);
    auto *type = new Text(company ? QStringLiteral("Azienda") : QStringLiteral("Privato"), card);
    type->setObjectName(QStringLiteral("customerType"));
    names->addWidget(type);
    header->addLayout(names, 1);
    QPushButton *edit = nullptr;
    if (mayEditCustomers()) {
        edit = new QPushButton(QIcon(iconPixmap(QStringLiteral("edit"), palette().color(QPalette::ButtonText), 18)),
                               translateUiLiteral(QStringLiteral("Modifica anagrafica")), card);
        edit->setObjectName(QStringLiteral("editCustomerButton"));
        edit->setProperty("morvaneRole", QStringLiteral("tonal"));
        QObject::connect(edit, &QPushButton::clicked, this, [this] { openEditCustomerDialog(); });
        if (wideHeader) {
            header->addSpacing(12);
            header->addWidget(edit, 0, Qt::AlignVCenter);
        }
    }
    column->addLayout(header);
    // On a narrow window the button was created but not yet placed, so it gets a line of its own
    // under the header. The pointer is null when the user may not edit customers.
    if (edit && !wideHeader) {
        column->addSpacing(16);
        column->addWidget(edit);
    }
    column->addSpacing(28);
    auto *divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    column->addSpacing(16);

    // Wide: the labels share a column, at least 100 px and as wide as the language needs.
    LabelColumn *labels = windowWidth >= kWideRowWidth ? new LabelColumn(100, card) : nullptr;
    for (const auto &[label, value] : infoRows(shown, m_activeRental)) {
        column->addWidget(buildInfoRow(rowIcon(label, shown), label, value, labels, card));
        column->addSpacing(18);
    }
    if (showsMap(shown)) {
        column->addSpacing(4);
        m_map = new AddressMapPreview({QStringLiteral("Posizione cliente"), shown.address(), shown.postalCode(),
                                       shown.city(), shown.province(), shown.country()},
                                      card);
        m_map->setObjectName(QStringLiteral("customerMap"));
        column->addWidget(m_map);
    }
    bodyLayout->addWidget(card);
    bodyLayout->addStretch(1);
    return scrollOf(body, QStringLiteral("customerTab"));
}

// The labels pointer picks the shape of the row. With a column, the label joins it and stands
// beside the value, so the rows line up; with null, the label sits above the value and the text
// gets the full width. The untranslated label is also kept as a property, which identifies the row
// in any language.
QWidget *CustomerDetailPage::buildInfoRow(const QString &icon, const QString &label, const QString &value,
                                          LabelColumn *labels, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("infoRow"));
    row->setProperty("infoLabel", label);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(labels ? 16 : 12);
    line->addWidget(iconLabel(icon, palette().color(QPalette::ButtonText), 20, row), 0, Qt::AlignTop);
    auto *labelText = new Text(label, textStyleOf(14, QFont::Bold), Qt::AlignLeft | Qt::AlignTop,
                               Text::Overflow::Clip, 0, row);
    labelText->setObjectName(QStringLiteral("infoLabel"));
    Text *valueText = Text::plain(value, row);
    valueText->setObjectName(QStringLiteral("infoValue"));
    valueText->setWordWrap(true);
    valueText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (labels) {
        labels->add(labelText);
        line->addWidget(labelText, 0, Qt::AlignTop);
        line->addWidget(valueText, 1, Qt::AlignTop);
    } else {
        auto *stacked = new QVBoxLayout;
        stacked->setSpacing(3);
        stacked->addWidget(labelText);
        stacked->addWidget(valueText);
        line->addLayout(stacked, 1);
    }
    return row;
}

// The type label always comes first; location, brand and model follow when they are not blank. A
// type label T, no location, brand B and a model of spaces give "T • B".
QString CustomerDetailPage::systemSubtitle(const SecuritySystem &system)
{
    QStringList parts{system_types::systemTypeLabel(system.systemType())};
    const QString location = system.locationLabel();
    // locationLabel gives a plain string while the other two are optionals, so it is wrapped to
    // let one loop test all three.
    for (const std::optional<QString> &part :
         {location.isEmpty() ? std::optional<QString>() : std::optional<QString>(location), system.brand(),
          system.model()})
        if (nonBlank(part))
            parts.append(*part);
    return parts.join(QStringLiteral(" • "));
}

// Shows either a centred hint or the scrolling list of cards. The button row is added after both
// and outside the scroll area, so it stays in view however long the list is, and a customer
// without systems can get the first one.
QWidget *CustomerDetailPage::buildSystemsTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("systemsTab"));
    m_systemsTab = tab;
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_systems.isEmpty()) {
        auto *empty = new QWidget(tab);
        empty->setObjectName(QStringLiteral("systemsEmpty"));
        auto *column = new QVBoxLayout(empty);
        column->addStretch(1);
        column->addWidget(iconLabel(QStringLiteral("shield"), palette().color(QPalette::ButtonText), 64, empty), 0,
                          Qt::AlignCenter);
        column->addSpacing(16);
        column->addWidget(new Text(QStringLiteral("Nessun impianto presente"), textStyleOf(18, QFont::Bold),
                                   Qt::AlignCenter, Text::Overflow::Clip, 0, empty));
        column->addSpacing(6);
        column->addWidget(new Text(QStringLiteral("Aggiungi il primo impianto del cliente."), TextStyle{},
                                   Qt::AlignCenter, Text::Overflow::Clip, 0, empty));
        column->addStretch(1);
        layout->addWidget(empty, 1);
    } else {
        auto *body = new QWidget;
        body->setObjectName(QStringLiteral("systemsBody"));
        auto *list = new QVBoxLayout(body);
        list->setContentsMargins(24, 24, 24, 24);
        list->setSpacing(12);
        for (const SecuritySystem &system : m_systems)
            list->addWidget(systemCard(system, body));
        list->addStretch(1);
        layout->addWidget(scrollOf(body, QStringLiteral("systemsList")), 1);
    }
    if (mayEditSystems()) {
        auto *add = new QPushButton(QIcon(iconPixmap(QStringLiteral("add"), palette().color(QPalette::ButtonText), 18)),
                                    translateUiLiteral(QStringLiteral("Nuovo impianto")), tab);
        add->setObjectName(QStringLiteral("new_system"));
        add->setProperty("morvaneRole", QStringLiteral("filled"));
        add->setMinimumHeight(44);
        QObject::connect(add, &QPushButton::clicked, this, [this] { openNewSystemDialog(); });
        auto *row = new QHBoxLayout;
        row->setContentsMargins(16, 8, 16, 16);
        row->addStretch(1);
        row->addWidget(add);
        layout->addLayout(row);
    }
    return tab;
}

// The card and its menu each hold their own copy of the system. A reload replaces m_systems while
// the old cards live on until their deferred deletion, so a reference into the list could dangle.
QWidget *CustomerDetailPage::systemCard(const SecuritySystem &system, QWidget *parent)
{
    auto *card = new TapCard(parent);
    card->setObjectName(QStringLiteral("systemCard"));
    card->setProperty("morvaneRole", QStringLiteral("card"));
    card->setProperty("systemId", system.id());
    card->setCursor(Qt::PointingHandCursor);
    const auto self = m_scope.self(this);
    card->onActivate = [self, system] {
        if (self)
            self->openSystem(system);
    };
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(16);
    row->addWidget(roundIconLabel(system_types::systemTypeIcon(system.systemType()), 20, 22, palette(), card), 0,
                   Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto *name = Text::plain(system.name(), textStyleOf(15, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                             Text::Overflow::Ellipsis, 1, card);
    name->setObjectName(QStringLiteral("systemName"));
    texts->addWidget(name);
    auto *subtitle = Text::plain(systemSubtitle(system), card);
    subtitle->setObjectName(QStringLiteral("systemSubtitle"));
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    const QColor ink = palette().color(QPalette::ButtonText);
    // The menu takes the chevron's place for users who may edit systems; a tap on the card itself
    // opens the system in both cases.
    if (mayEditSystems()) {
        auto *menuButton = new QToolButton(card);
        menuButton->setObjectName(QStringLiteral("systemActions"));
        menuButton->setToolTip(translateUiLiteral(QStringLiteral("Azioni impianto")));
        menuButton->setIcon(QIcon(iconPixmap(QStringLiteral("more_vert"), ink, 20)));
        menuButton->setAutoRaise(true);
        menuButton->setPopupMode(QToolButton::InstantPopup);
        auto *menu = new QMenu(menuButton);
        QAction *editAction = menu->addAction(QIcon(iconPixmap(QStringLiteral("edit"), ink, 18)),
                                              translateUiLiteral(QStringLiteral("Modifica impianto")));
        editAction->setData(QStringLiteral("edit"));
        editAction->setObjectName(QStringLiteral("editSystemAction"));
        QObject::connect(editAction, &QAction::triggered, this, [self, system] {
            if (self)
                self->editSystem(system);
        });
        // QToolButton::setMenu does not take ownership. The menu is freed with the button because
        // it was created as its child.
        menuButton->setMenu(menu);
        row->addWidget(menuButton, 0, Qt::AlignVCenter);
    } else {
        auto *chevron = iconLabel(QStringLiteral("chevron_right"), ink, 20, card);
        chevron->setObjectName(QStringLiteral("systemChevron"));
        row->addWidget(chevron, 0, Qt::AlignVCenter);
    }
    return card;
}

// The system is taken by value because the parameter then lives in the coroutine frame and
// outlasts the card whose tap started the call.
QCoro::Task<> CustomerDetailPage::openSystem(SecuritySystem system)
{
    const auto self = m_scope.self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto detail = navigator->push(new SystemDetailPage(m_company, customer(), std::move(system)));
    const QVariant result = co_await std::move(detail);
    // The pushed page's result tells whether something changed. An empty QVariant converts to
    // false, so a page closed without a result causes no reload.
    if (self && result.toBool())
        co_await loadData();
}

// The right is tested here as well as when the menu is built, so the rule holds whoever calls this
// method. A dialog closed without saving leaves the page as it is.
QCoro::Task<> CustomerDetailPage::editSystem(SecuritySystem system)
{
    const auto self = m_scope.self(this);
    if (!mayEditSystems())
        co_return;
    auto editing = EditSystemDialog::open(m_company, customer(), std::move(system), this);
    const bool saved = co_await std::move(editing);
    if (self && saved)
        co_await loadData();
}

QCoro::Task<> CustomerDetailPage::openNewSystemDialog()
{
    const auto self = m_scope.self(this);
    if (!mayEditSystems())
        co_return;
    // The reload after a new system comes back to the tab it was added from.
    const QString tab = m_tabs && m_tabs->currentIndex() >= 0 ? m_tabs->tabText(m_tabs->currentIndex()) : QString();
    auto creating = NewSystemDialog::open(m_company, customer(), this);
    const bool saved = co_await std::move(creating);
    if (self && saved) {
        // Set only after a save, so a cancelled dialog cannot steer a later reload, and before
        // loadData, whose showLoaded uses it. The text was read ahead of the wait because a reload
        // in between would have cleared m_tabs or rebuilt the tabs.
        m_keptTab = tab;
        co_await loadData();
    }
}

// Takes no guard because nothing of this page is touched after the wait. The navigator is looked
// for before the page is created, so a missing one leaves no widget without an owner.
QCoro::Task<> CustomerDetailPage::openSelfTicketing()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    SectionRequest request;
    request.customerId = customer().id();
    request.customerName = customer().displayName();
    QWidget *page = SectionRegistry::instance().create(QStringLiteral("self_ticketing_accounts"), m_company, request);
    if (!page)
        co_return;
    // Nothing here changes with the accounts: no reload on return.
    auto accounts = navigator->push(page);
    co_await std::move(accounts);
}

QCoro::Task<> CustomerDetailPage::openEditCustomerDialog()
{
    const auto self = m_scope.self(this);
    if (!mayEditCustomers())
        co_return;
    auto editing = EditCustomerDialog::open(customer(), this);
    std::optional<Customer> updated = co_await std::move(editing);
    if (!self || !updated)
        co_return;
    // Must be stored here, as loadData reads the systems, the permission and the rental but not
    // the customer. The reload then rebuilds the page around the edited data.
    m_edited = std::move(*updated);
    co_await loadData();
}

// Asks, deletes and then leaves the page. m_deleting is tested before the question and again after
// the answer, because another call may have begun the deletion while the question was open.
QCoro::Task<> CustomerDetailPage::confirmDeleteCustomer()
{
    const auto self = m_scope.self(this);
    if (!mayEditCustomers() || m_deleting)
        co_return;
    ConfirmQuestion question;
    question.objectName = QStringLiteral("deleteCustomerConfirm");
    question.title = QStringLiteral("Elimina cliente");
    // The sentence is translated in two pieces around the name, since a text containing the name
    // would match no literal. For a customer called Alfa it starts: Vuoi eliminare definitivamente
    // "Alfa"? Because the name is free text, plain text is asked for below.
    question.text = translateUiLiteral(QStringLiteral("Vuoi eliminare definitivamente ")) + QLatin1Char('"')
        + customer().displayName() + QLatin1Char('"')
        + translateUiLiteral(QStringLiteral("? Verranno eliminati anche i dati tecnici collegati previsti dalla "
                                            "procedura di test. I documenti resteranno archiviati senza "
                                            "collegamento al cliente."));
    question.plainText = true;
    question.cancelLabel = QStringLiteral("Annulla");
    question.actionLabel = QStringLiteral("Elimina");
    question.actionIcon = QIcon(iconPixmap(QStringLiteral("delete"), palette().color(QPalette::ButtonText), 18));
    auto asking = askToConfirm(this, question);
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed || m_deleting)
        co_return;
    // Set before the service is called, so the toolbar offers no second deletion while the first
    // one runs. Of the two outcomes only a failure clears it, since success goes on to leave the
    // page.
    m_deleting = true;
    refreshToolbar();
    const std::shared_ptr<CustomerService> service = m_customerService;
    try {
        auto deleting = service->deleteCustomersPermanently(m_company.id(), {customer()});
        const CustomerService::DeletionResult result = co_await std::move(deleting);
        if (!self)
            co_return;
        // Still referred to by other records: the backend kept it, inactive. Say so.
        if (result.deactivatedIds.contains(customer().id()))
            showSnackBar(QStringLiteral("Cliente disattivato perché ancora collegato ad altri dati."));
        // Comes after the message, whose host is looked up from this page and might not be found
        // once it is popped. The true is the kind of result that openSystem awaits from the page
        // it pushes.
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop(true);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // Cleared before refreshToolbar, which builds its actions from this flag; the other way
        // round the spinner would stay and the deletion could not be tried again.
        m_deleting = false;
        refreshToolbar();
        showSnackBar(QStringLiteral("Errore eliminazione cliente: "), failureMessage(error));
    }
}
