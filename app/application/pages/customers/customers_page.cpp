#include "pages/customers/customers_page.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "models/contracts/assistance_contract_summary.h"
#include "pages/customers/customer_detail_page.h"
#include "pages/customers/new_customer_dialog.h"
#include "pages/lists/member_rights_reader.h"
#include "pages/page_values.h"
#include "screen/confirm_dialog.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/customers/address_service.h"
#include "services/log.h"
#include "services/printing/section_print_service.h"
#include "utils/app_exception.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/controls/round_icon.h"
#include "widgets/customers/customer_quick_actions.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_view_action.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int kSegmentedWidth = 760; // at or above it the type filter is a segmented control

const QList<CustomersPage::TypeFilter> kTypeFilters = {
    CustomersPage::TypeFilter::All, CustomersPage::TypeFilter::Companies, CustomersPage::TypeFilter::People,
    CustomersPage::TypeFilter::Contracts, CustomersPage::TypeFilter::Rentals};

QString filterValue(CustomersPage::TypeFilter filter)
{
    switch (filter) {
    case CustomersPage::TypeFilter::All: return QStringLiteral("all");
    case CustomersPage::TypeFilter::Companies: return QStringLiteral("companies");
    case CustomersPage::TypeFilter::People: return QStringLiteral("people");
    case CustomersPage::TypeFilter::Contracts: return QStringLiteral("contracts");
    case CustomersPage::TypeFilter::Rentals: return QStringLiteral("rentals");
    }
    return {};
}

QString joinParts(std::initializer_list<const std::optional<QString> *> parts)
{
    QStringList kept;
    for (const std::optional<QString> *part : parts) {
        if (*part && !(*part)->trimmed().isEmpty())
            kept.append((*part)->trimmed());
    }
    return kept.join(QStringLiteral(" - "));
}

} // namespace

ListPage::Setup CustomersPage::setupFor()
{
    Setup setup;
    setup.title = QStringLiteral("Clienti");
    setup.capability = QStringLiteral("can_view_customers");
    setup.searchPlaceholder = QStringLiteral("Cerca cliente");
    setup.emptyText = QStringLiteral("Nessun cliente presente.");
    setup.failurePrefix = QStringLiteral("Errore caricamento clienti: ");
    setup.filtersShownAtStart = true;
    setup.actionIcon = QStringLiteral("person_add");
    setup.actionLabel = QStringLiteral("Nuovo cliente");
    setup.readRights = memberRightsReader();
    Names &names = setup.names;
    names.body = QStringLiteral("customersBody");
    names.search = QStringLiteral("customerSearch");
    names.progress = QStringLiteral("customersProgress");
    names.error = QStringLiteral("customersError");
    names.errorText = QStringLiteral("customersErrorText");
    names.retry = QStringLiteral("customersRetry");
    names.actionButton = QStringLiteral("newCustomerButton");
    names.list.list = QStringLiteral("customerList");
    names.list.empty = QStringLiteral("customersEmpty");
    names.list.card.card = QStringLiteral("customerCard");
    names.list.card.check = QStringLiteral("customerSelect");
    names.list.card.picture = QStringLiteral("customerAvatar");
    names.list.card.title = QStringLiteral("customerName");
    names.list.card.trailing = QStringLiteral("customerQuickActions");
    names.list.card.details = {QStringLiteral("customerAddress"), QStringLiteral("customerContacts")};
    names.list.card.fixed = {QStringLiteral("customerFee")};
    return setup;
}

CustomersPage::CustomersPage(const SessionContext &context, QWidget *parent)
    : ListPage(context, setupFor(), parent)
    , m_service(std::make_shared<CustomerService>(BackendClient::instance()))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("CustomersPage"));
    listModel().setRowTest([this](int row) {
        const Customer &customer = m_customers.at(row);
        switch (m_typeFilter) {
        case TypeFilter::All: return true;
        case TypeFilter::Companies: return customer.customerType() == QLatin1String("company");
        case TypeFilter::People: return customer.customerType() != QLatin1String("company");
        case TypeFilter::Contracts: return customer.hasAssistanceContract();
        case TypeFilter::Rentals: return m_rentalCustomers.contains(customer.id());
        }
        return true;
    });
    start();
}

QPushButton *CustomersPage::newCustomerButton() const
{
    return actionButton();
}

QCoro::Task<ListPage::Apply> CustomersPage::read(std::optional<MemberPermission>)
{
    const std::shared_ptr<CustomerService> service = m_service;
    const CustomerReader reader = m_reader;
    const QString companyId = company().id();
    const bool administrator = company().isAdministrator();
    // GCC 12 may destroy a temporary argument twice inside a co_await expression: start each
    // task in a statement of its own.
    auto customersTask = reader ? reader(companyId) : service->getCustomers(companyId);
    QList<Customer> customers = co_await std::move(customersTask);
    auto rentalTask = service->getRentalCustomerIds(companyId);
    QSet<QString> rentals = co_await std::move(rentalTask);
    std::optional<QHash<QString, QString>> statuses;
    if (administrator) {
        try {
            auto statusTask = service->getTicketingStatuses(companyId);
            statuses = co_await std::move(statusTask);
        } catch (const std::exception &error) {
            // Statuses are an extra; without them the cards say the status is not available.
            qCWarning(lcCustomers).noquote() << "self-ticketing statuses not read:" << logText(error);
        }
    }
    // Keys made once here (the model lower-cases them); filtering later works on indices.
    QStringList ids, searchKeys, sortKeys;
    ids.reserve(customers.size());
    searchKeys.reserve(customers.size());
    sortKeys.reserve(customers.size());
    for (const Customer &customer : std::as_const(customers)) {
        QString name = customer.displayName();
        ids.append(customer.id());
        searchKeys.append(CardListModel::searchKey(
            {name, page_values::viewOf(customer.taxCode()), page_values::viewOf(customer.vatNumber()),
             page_values::viewOf(customer.address()), page_values::viewOf(customer.city()),
             page_values::viewOf(customer.phone()), page_values::viewOf(customer.mobile()),
             page_values::viewOf(customer.email())}));
        sortKeys.append(std::move(name));
    }
    co_return [this, customers = std::move(customers), rentals = std::move(rentals), statuses = std::move(statuses),
               ids = std::move(ids), searchKeys = std::move(searchKeys), sortKeys = std::move(sortKeys)]() mutable {
        m_ticketingStatuses = std::move(statuses);
        m_customers = std::move(customers);
        m_rentalCustomers = std::move(rentals);
        listModel().setRows(std::move(ids), std::move(searchKeys), std::move(sortKeys));
    };
}

QList<Customer> CustomersPage::filteredCustomers() const
{
    return shownRows(m_customers);
}

QString CustomersPage::customerAddress(const Customer &customer)
{
    return joinParts({&customer.address(), &customer.postalCode(), &customer.city(), &customer.province()});
}

QString CustomersPage::customerContacts(const Customer &customer)
{
    // A mobile that is present, even blank, hides the phone.
    const std::optional<QString> &first = customer.mobile() ? customer.mobile() : customer.phone();
    return joinParts({&first, &customer.email()});
}

QString CustomersPage::annualFeeText(std::optional<double> fee)
{
    return ::annualFeeText(fee);
}

QString CustomersPage::typeFilterLabel(TypeFilter filter)
{
    switch (filter) {
    case TypeFilter::All: return QStringLiteral("Tutti");
    case TypeFilter::Companies: return QStringLiteral("Aziende");
    case TypeFilter::People: return QStringLiteral("Privati");
    case TypeFilter::Contracts: return QStringLiteral("Contratti");
    case TypeFilter::Rentals: return QStringLiteral("Noleggi");
    }
    return {};
}

void CustomersPage::setTypeFilter(TypeFilter filter)
{
    m_typeFilter = filter;
    listModel().refilter();
    refresh();
}

void CustomersPage::toggleSelectAll(const QList<Customer> &visible)
{
    QSet<QString> ids;
    for (const Customer &customer : visible)
        ids.insert(customer.id());
    listModel().toggleSelectAll(ids);
}
QCoro::Task<> CustomersPage::deleteSelectedCustomers()
{
    QList<Customer> chosen;
    for (const Customer &customer : std::as_const(m_customers))
        if (listModel().selection().contains(customer.id()))
            chosen.append(customer);
    if (chosen.isEmpty())
        co_return;
    const int count = int(chosen.size());

    ConfirmQuestion question;
    question.objectName = QStringLiteral("deleteCustomersDialog");
    // The name goes into the translated sentence, so the text is shown as composed here.
    question.title = count == 1 ? QStringLiteral("Eliminare il cliente?")
                                : translateUiLiteral(QStringLiteral("Eliminare %1 clienti?")).arg(count);
    question.text = count == 1
        ? translateUiLiteral(QStringLiteral("Il cliente %1 verrà cancellato definitivamente. In fase di test verranno "
                                            "eliminati anche impianti, siti, interventi, dispositivi e voci Vault "
                                            "collegati. I documenti resteranno archiviati ma senza collegamento al "
                                            "cliente."))
              .arg(chosen.first().displayName())
        : translateUiLiteral(QStringLiteral("I clienti selezionati verranno cancellati definitivamente. In fase di test "
                                            "verranno eliminati anche impianti, siti, interventi, dispositivi e voci "
                                            "Vault collegati. I documenti resteranno archiviati ma senza collegamento "
                                            "ai clienti."));
    question.plainText = true;
    question.cancelLabel = QStringLiteral("Annulla");
    question.actionLabel = QStringLiteral("Elimina");
    question.actionIcon = sectionIcon(SectionIcon::DeleteOutlined, palette().color(QPalette::ButtonText));
    const std::shared_ptr<CustomerService> service = m_service;
    const QString companyId = company().id();
    auto removing = removeSelected(
        std::move(question),
        [service, companyId, chosen, count](QStringList) -> QCoro::Task<QString> {
            auto deletion = service->deleteCustomersPermanently(companyId, chosen);
            const CustomerService::DeletionResult result = co_await std::move(deletion);
            // A customer the backend could only deactivate is said to be deactivated, not deleted.
            const int deleted = int(result.deletedIds.size());
            const int deactivated = int(result.deactivatedIds.size());
            QString message;
            if (deactivated == 0) {
                message = count == 1 ? QStringLiteral("Cliente eliminato.")
                                     : QString::number(count) + QStringLiteral(" clienti eliminati.");
            } else {
                QStringList parts;
                if (deleted == 1)
                    parts.append(QStringLiteral("1 cliente eliminato"));
                else if (deleted > 1)
                    parts.append(QString::number(deleted) + QStringLiteral(" clienti eliminati"));
                parts.append(deactivated == 1 ? QStringLiteral("1 cliente disattivato perché ancora collegato ad altri dati")
                                              : QString::number(deactivated)
                                                    + QStringLiteral(" clienti disattivati perché ancora collegati ad altri dati"));
                message = parts.join(QStringLiteral(", ")) + QLatin1Char('.');
            }
            co_return message;
        },
        QStringLiteral("Errore eliminazione clienti: "));
    co_await std::move(removing);
}

QCoro::Task<> CustomersPage::openCustomerImport()
{
    SectionRequest request;
    request.importEntity = QStringLiteral("customers");
    auto opening = pushThenReload(SectionRegistry::instance().create(QStringLiteral("import_data"), company(), request));
    co_await std::move(opening);
}

QCoro::Task<> CustomersPage::openCustomer(Customer customer)
{
    // Whatever the detail page did (edit, delete, systems), the list reads again.
    auto opening = pushThenReload(new CustomerDetailPage(company(), std::move(customer)));
    co_await std::move(opening);
}

QCoro::Task<> CustomersPage::openSelfTicketing(Customer customer)
{
    SectionRequest request;
    request.customerId = customer.id();
    request.customerName = customer.displayName();
    auto opening =
        pushThenReload(SectionRegistry::instance().create(QStringLiteral("self_ticketing_accounts"), company(), request));
    co_await std::move(opening);
}

QCoro::Task<> CustomersPage::openMaps(Customer customer)
{
    AddressService addresses;
    AddressParts parts{customer.address(), customer.city(), customer.country(), customer.postalCode(),
                       customer.province()};
    try {
        auto opening = addresses.openMaps(std::move(parts));
        co_await std::move(opening);
    } catch (const std::exception &error) {
        // The system could not open a browser; the card stays as it is.
        qCWarning(lcCustomers).noquote() << "map not opened:" << logText(error);
    }
}

SectionPrintTable CustomersPage::customerPrintTable(const QList<Customer> &visible) const
{
    QList<QStringList> rows;
    rows.reserve(visible.size());
    for (const Customer &customer : visible)
        rows.append({customer.displayName(), customerAddress(customer), customerContacts(customer),
                     customer.hasAssistanceContract() ? annualFeeText(customer.assistanceContractAnnualFee())
                                                      : QStringLiteral("-")});
    return SectionPrintTable({QStringLiteral("Cliente"), QStringLiteral("Indirizzo"), QStringLiteral("Contatti"),
                              QStringLiteral("Assistenza")},
                             std::move(rows), QList<double>{2.4, 2.8, 2.3, 2.0},
                             QStringLiteral("Clienti corrispondenti ai filtri attivi. Canoni annui IVA esclusa."));
}

QCoro::Task<> CustomersPage::printCustomers()
{
    const SectionPrintTable table = customerPrintTable(filteredCustomers());
    SectionPrintService printer;
    auto printing = printer.printList(company().name(), QStringLiteral("Elenco clienti"), company().id(), {}, table);
    co_await std::move(printing);
}

QList<SectionMenuItem> CustomersPage::menuItems() const
{
    QList<SectionMenuItem> items;
    items.append(SectionMenuItem::item(QStringLiteral("print"), QStringLiteral("Stampa / Esporta PDF"), SectionIcon::Print));
    items.append(SectionMenuItem::divider());
    if (canEdit())
        items.append(SectionMenuItem::item(QStringLiteral("import"), QStringLiteral("Importa clienti"), SectionIcon::Upload));
    items.append(SectionMenuItem::item(QStringLiteral("sort"),
                                       m_ascending ? QStringLiteral("Ordina Z-A") : QStringLiteral("Ordina A-Z"),
                                       SectionIcon::Sort));
    if (canEdit() && !listModel().visibleRows().isEmpty())
        items.append(SectionMenuItem::item(QStringLiteral("select_all"), QStringLiteral("Seleziona/Deseleziona tutti"),
                                           SectionIcon::RadioChecked));
    if (canEdit() && !listModel().selection().isEmpty())
        items.append(SectionMenuItem::item(QStringLiteral("delete_selected"), QStringLiteral("Elimina selezionati"),
                                           SectionIcon::DeleteOutlined));
    return items;
}

QCoro::Task<> CustomersPage::chooseMenuEntry(QString value)
{
    if (value == QLatin1String("print")) {
        co_await printCustomers();
    } else if (value == QLatin1String("import")) {
        if (canEdit())
            co_await openCustomerImport();
    } else if (value == QLatin1String("sort")) {
        m_ascending = !m_ascending;
        listModel().setDescending(!m_ascending);
        refresh();
    } else if (value == QLatin1String("select_all")) {
        if (canEdit())
            toggleSelectAll(filteredCustomers());
    } else if (value == QLatin1String("delete_selected")) {
        if (canEdit())
            co_await deleteSelectedCustomers();
    }
}

QCoro::Task<> CustomersPage::openNewCustomerDialog()
{
    if (!canEdit())
        co_return;
    const auto self = m_scope.self(this);
    auto opening = NewCustomerDialog::open(company(), this);
    const std::optional<Customer> created = co_await std::move(opening);
    if (!self || !created)
        co_return;
    auto loading = load();
    co_await std::move(loading);
}

QWidget *CustomersPage::buildFilters(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("customerTypeFilter"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *strip = new QWidget;
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    auto *group = new QButtonGroup(strip);
    group->setExclusive(true);
    m_filterButtons.clear();
    m_segmentedStyle.reset(); // new buttons take their form at the next refresh
    for (TypeFilter filter : kTypeFilters) {
        auto *button = new QToolButton(strip);
        button->setObjectName(QStringLiteral("filter-") + filterValue(filter));
        button->setText(translateUiLiteral(typeFilterLabel(filter)));
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(button);
        QObject::connect(button, &QToolButton::clicked, this, [this, filter] { setTypeFilter(filter); });
        row->addWidget(button);
        m_filterButtons.append(button);
    }
    scroll->setWidget(strip);
    strip->setAutoFillBackground(false);
    // Room for the scroll bar the chips need on a narrow window, so it never covers them.
    scroll->setFixedHeight(strip->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height() + 6);
    return scroll;
}

const QPixmap &CustomersPage::avatar(bool company, bool narrow)
{
    const QRgb ink = palette().color(QPalette::Highlight).rgba();
    if (ink != m_avatarInk) {
        m_avatarInk = ink;
        for (QPixmap &pixmap : m_avatars)
            pixmap = QPixmap();
    }
    QPixmap &pixmap = m_avatars[(company ? 1 : 0) + (narrow ? 2 : 0)];
    if (pixmap.isNull())
        pixmap = roundIconPixmap(company ? QStringLiteral("building") : QStringLiteral("person"), narrow ? 17 : 20,
                                 narrow ? 18 : 22, palette());
    return pixmap;
}

ListCard::Content CustomersPage::describe(int row)
{
    const Customer &customer = m_customers.at(row);
    ListCard::Content content;
    content.title = customer.displayName();
    content.picture = avatar(customer.customerType() == QLatin1String("company"), isNarrow());
    content.details = {{customerAddress(customer), QStringLiteral("◉")}, {customerContacts(customer), QStringLiteral("☎")}};
    if (m_typeFilter == TypeFilter::Contracts)
        content.fixed = {translateUiLiteral(annualFeeText(customer.assistanceContractAnnualFee())
                                            + QStringLiteral(" · annuo, IVA esclusa"))};

    const auto self = m_scope.self(this);
    // The buttons find the customer when used, so a card that keeps its widget across keystrokes
    // acts on the customer as the last load read it.
    const QString id = customer.id();
    const auto current = [self, id]() -> std::optional<Customer> {
        if (self)
            for (const Customer &loaded : std::as_const(self->m_customers))
                if (loaded.id() == id)
                    return loaded;
        return std::nullopt;
    };
    CustomerQuickActions::Inputs actions;
    const bool hasPlace = (customer.address() && !customer.address()->trimmed().isEmpty())
        || (customer.city() && !customer.city()->trimmed().isEmpty());
    if (hasPlace)
        actions.onOpenMap = [self, current] {
            if (const std::optional<Customer> found = current())
                self->openMaps(*found);
        };
    const bool administrator = company().isAdministrator();
    if (administrator)
        actions.onOpenSelfTicketing = [self, current] {
            if (const std::optional<Customer> found = current())
                self->openSelfTicketing(*found);
        };
    if (m_ticketingStatuses) {
        actions.ticketingStatusKnown = true;
        const auto found = m_ticketingStatuses->constFind(customer.id());
        if (found != m_ticketingStatuses->constEnd())
            actions.ticketingStatus = *found;
    }
    actions.selected = listModel().isSelected(row);
    // Only the colours are drawn into the widget: a card shown for another customer keeps it and is
    // told what this one offers, instead of building a new one per binding.
    content.trailingKey = palette().color(QPalette::ButtonText).name(QColor::HexArgb) + u'|'
        + palette().color(QPalette::Highlight).name(QColor::HexArgb);
    content.trailing = [actions](QWidget *parent) -> QWidget * { return new CustomerQuickActions(actions, parent); };
    content.rebindTrailing = [actions](QWidget *widget) { static_cast<CustomerQuickActions *>(widget)->setInputs(actions); };
    return content;
}

void CustomersPage::activate(int row)
{
    if (row < m_customers.size())
        openCustomer(m_customers.at(row));
}

void CustomersPage::changeEvent(QEvent *event)
{
    ListPage::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) { // the filter's style sheet names palette colours
        m_segmentedStyle.reset();
        refresh();
    }
}

void CustomersPage::refreshBody()
{
    QScrollArea *controls = findChild<QScrollArea *>(QStringLiteral("customerTypeFilter"));
    if (!controls)
        return;
    const bool segmented = width() >= kSegmentedWidth;
    // A style sheet set again re-polishes the button even when unchanged: only when the form flips.
    const bool restyle = m_segmentedStyle != segmented;
    m_segmentedStyle = segmented;
    for (int i = 0; i < m_filterButtons.size(); ++i) {
        QToolButton *button = m_filterButtons[i];
        if (!button)
            continue;
        button->setChecked(kTypeFilters[i] == m_typeFilter);
        if (!restyle)
            continue;
        button->setSizePolicy(segmented ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setStyleSheet(segmented
            ? QStringLiteral("QToolButton { border: 1px solid palette(mid); padding: 6px 12px; }"
                             "QToolButton:checked { background: palette(highlight); color: palette(highlighted-text); }")
            : QStringLiteral("QToolButton { border: 1px solid palette(mid); border-radius: 14px; padding: 4px 12px; }"
                             "QToolButton:checked { background: palette(highlight); color: palette(highlighted-text); }"));
    }
    if (QWidget *strip = controls->widget())
        static_cast<QHBoxLayout *>(strip->layout())->setSpacing(segmented ? 0 : 8);
    list()->setFixedLines(m_typeFilter == TypeFilter::Contracts ? 1 : 0);
}

void CustomersPage::fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options)
{
    const auto self = m_scope.self(this);
    actions.append(searchAction());
    SectionViewAction view;
    view.rows = rowsPerItem();
    view.onChanged = [self](int rows) {
        if (self)
            self->setRowsPerItem(rows);
    };
    actions.append(view);
    actions.append(SectionAction::homeButton());
    actions.append(SectionAction::popupMenu(
        SectionIcon::MoreVert, QStringLiteral("Altre azioni"),
        [self](const QWidget *) { return self ? self->menuItems() : QList<SectionMenuItem>{}; },
        [self](QString value) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto choosing = self->chooseMenuEntry(std::move(value));
            co_await std::move(choosing);
        }));
    offerFilters(options);
    options.filtersVisible = filtersShown();
}
