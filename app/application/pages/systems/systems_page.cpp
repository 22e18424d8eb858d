#include "pages/systems/systems_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "models/customers/customer.h"
#include "models/systems/security_system.h"
#include "models/systems/system_types.h"
#include "pages/lists/member_rights_reader.h"
#include "pages/systems/edit_system_dialog.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "utils/app_exception.h"
#include "widgets/controls/round_icon.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_icon.h"

#include <QJsonValue>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <memory>

namespace {

// Between the customer and the system name in a sort key: below every character a name holds,
// so the pair sorts as customer first, then name.
constexpr QChar kSortSeparator(0x0001);

} // namespace

ListPage::Setup SystemsPage::setupFor()
{
    Setup setup;
    setup.title = QStringLiteral("Impianti");
    setup.capability = QStringLiteral("can_view_systems");
    setup.searchPlaceholder = QStringLiteral("Cerca impianto, cliente, ubicazione, marca o seriale");
    setup.emptyText = QStringLiteral("Nessun impianto presente.");
    setup.failurePrefix = QStringLiteral("Errore caricamento impianti: ");
    setup.readRights = memberRightsReader();
    Names &names = setup.names;
    names.body = QStringLiteral("systemsBody");
    names.search = QStringLiteral("systemSearch");
    names.progress = QStringLiteral("systemsProgress");
    names.error = QStringLiteral("systemsError");
    names.errorText = QStringLiteral("systemsErrorText");
    names.retry = QStringLiteral("systemsRetry");
    names.list.list = QStringLiteral("systemList");
    names.list.empty = QStringLiteral("systemsEmpty");
    names.list.card.card = QStringLiteral("systemCard");
    names.list.card.picture = QStringLiteral("systemBadge");
    names.list.card.title = QStringLiteral("systemCustomer");
    names.list.card.trailing = QStringLiteral("systemTrailing");
    names.list.card.details = {QStringLiteral("systemName"), QStringLiteral("systemDetails")};
    return setup;
}

SystemsPage::SystemsPage(const SessionContext &context, QWidget *parent)
    : ListPage(context, setupFor(), parent)
    , m_service(std::make_shared<SystemService>(BackendClient::instance()))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("SystemsPage"));
    start();
}

QStringList SystemsPage::cardLines(const SystemListRow &row)
{
    QStringList lines;
    const QString shownName = row.name ? *row.name : translateUiLiteral(QStringLiteral("Impianto"));
    if (!shownName.trimmed().isEmpty())
        lines.append(shownName);
    const QString type = translateUiLiteral(system_types::systemTypeLabel(row.systemType));
    const QString location = SecuritySystem::joinNonBlank({row.address, row.postalCode, row.city, row.province});
    const QString details = SecuritySystem::joinNonBlank({type, location, row.brand, row.model, row.serialNumber});
    if (!details.trimmed().isEmpty())
        lines.append(details);
    return lines;
}

QCoro::Task<ListPage::Apply> SystemsPage::read(std::optional<MemberPermission>)
{
    const std::shared_ptr<SystemService> service = m_service;
    const RowReader reader = m_reader;
    const QString companyId = company().id();
    // One statement per task: GCC 12 may destroy a temporary argument of a co_await twice.
    auto rowsTask = reader ? reader(companyId) : service->getSystemList(companyId);
    QList<SystemListRow> rows = co_await std::move(rowsTask);
    // Keys made once per load; searching and ordering then work on indices.
    QStringList ids, searchKeys, sortKeys;
    QList<QStringList> printRows;
    printRows.reserve(rows.size());
    ids.reserve(rows.size());
    searchKeys.reserve(rows.size());
    sortKeys.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const SystemListRow &row = rows.at(i);
        const QString &customer = row.customerName;
        const QString name = row.name.value_or(QString());
        ids.append(QString::number(i)); // row ids are the backend's; positions suffice here
        searchKeys.append(CardListModel::searchKey({name, row.brand.value_or(QString()), row.model.value_or(QString()),
                                                    row.serialNumber.value_or(QString()), customer,
                                                    row.address.value_or(QString()), row.city.value_or(QString())}));
        sortKeys.append(customer + kSortSeparator + name);
        printRows.append(printRow(row));
    }
    co_return [this, rows = std::move(rows), printRows = std::move(printRows), ids = std::move(ids),
               searchKeys = std::move(searchKeys), sortKeys = std::move(sortKeys)]() mutable {
        m_rows = std::move(rows);
        m_printRows = std::move(printRows);
        listModel().setRows(std::move(ids), std::move(searchKeys), std::move(sortKeys));
    };
}

QList<SystemListRow> SystemsPage::filteredSystems() const
{
    return shownRows(m_rows);
}

QStringList SystemsPage::printRow(const SystemListRow &row)
{
    QStringList brandModel;
    for (const std::optional<QString> &part : {row.brand, row.model})
        if (part)
            brandModel.append(*part);
    return {row.name.value_or(QStringLiteral("Impianto")), row.customerName, brandModel.join(u' '),
            row.address.value_or(QString())};
}

SectionPrintTable SystemsPage::printTable() const
{
    // Rows made once per load: the menu's table follows every keystroke, so this stays a copy
    // of shared lists.
    QList<QStringList> rows;
    if (m_printRows.size() == m_rows.size() && listModel().rowCount() == m_rows.size()) {
        rows.reserve(listModel().visibleRows().size());
        for (int row : listModel().visibleRows())
            rows.append(m_printRows.at(row));
    }
    return SectionPrintTable({QStringLiteral("Impianto"), QStringLiteral("Cliente"), QStringLiteral("Marca / modello"),
                              QStringLiteral("Indirizzo")},
                             std::move(rows), QList<double>{2.2, 2.4, 2.0, 2.8},
                             QStringLiteral("Elenco con i filtri e l’ordinamento della schermata."));
}

void SystemsPage::toggleOrder()
{
    m_ascending = !m_ascending;
    listModel().setDescending(!m_ascending);
    refresh();
}

QCoro::Task<> SystemsPage::openSystem(SystemListRow row)
{
    const auto self = m_scope.self(this);
    if (!row.customer) {
        showSnackBar(QStringLiteral("Impossibile aprire l’impianto: cliente non disponibile."));
        co_return;
    }
    try {
        const Customer customer = Customer::fromMap(*row.customer);
        const SecuritySystem system = SecuritySystem::fromMap(row.row);
        SectionRequest request;
        request.customerId = customer.id();
        request.systemId = system.id();
        request.customerRow = *row.customer;
        request.systemRow = row.row;
        QWidget *page = SectionRegistry::instance().create(QStringLiteral("system_detail"), company(), request);
        if (!page)
            throw AppException(QStringLiteral("Pagina non disponibile."));
        auto opening = pushThenReload(page);
        co_await std::move(opening);
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(QStringLiteral("Errore apertura impianto: "), failureMessage(error));
    }
}

QCoro::Task<> SystemsPage::editSystem(SystemListRow row)
{
    if (!canEdit() || !row.customer)
        co_return;
    std::optional<Customer> customer;
    std::optional<SecuritySystem> system;
    try {
        customer = Customer::fromMap(*row.customer);
        system = SecuritySystem::fromMap(row.row);
    } catch (const std::exception &error) {
        showSnackBar(QStringLiteral("Errore apertura impianto: "), failureMessage(error));
        co_return;
    }
    auto editing = editThenReload([this, customer = *customer, system = *system] {
        return EditSystemDialog::open(company(), customer, system, this);
    });
    co_await std::move(editing);
}

QCoro::Task<> SystemsPage::identifyHardware()
{
    if (!canEdit())
        co_return;
    // Opened with the company alone: no system, customer or type to start from.
    auto opening =
        pushThenReload(SectionRegistry::instance().create(QStringLiteral("hardware_identify"), company(), SectionRequest{}));
    co_await std::move(opening);
}

QCoro::Task<> SystemsPage::openImport()
{
    if (!canEdit())
        co_return;
    SectionRequest request;
    request.importEntity = QStringLiteral("systems");
    auto opening = pushThenReload(SectionRegistry::instance().create(QStringLiteral("import_data"), company(), request));
    co_await std::move(opening);
}

MobileSectionMenu SystemsPage::sectionMenu() const
{
    MobileSectionMenu menu = listMenu(QStringLiteral("Elenco impianti"));
    menu.table = std::make_shared<const SectionPrintTable>(printTable());
    const auto self = m_scope.self(const_cast<SystemsPage *>(this));
    menu.actions.append(
        MobileSectionMenuAction{m_ascending ? QStringLiteral("Ordina Z-A") : QStringLiteral("Ordina A-Z"),
                                SectionIcon::Sort,
                                {},
                                [self] {
                                    if (self)
                                        self->toggleOrder();
                                },
                                true});
    if (canEdit()) {
        menu.actions.append(MobileSectionMenuAction{QStringLiteral("Importa impianti"),
                                                    SectionIcon::Upload,
                                                    {},
                                                    [self]() -> QCoro::Task<> {
                                                        if (self)
                                                            co_await self->openImport();
                                                    },
                                                    true});
        menu.actions.append(MobileSectionMenuAction{
            QStringLiteral("Identifica hardware"), SectionIcon::Custom,
            QIcon(iconPixmap(QStringLiteral("video_camera"), palette().color(QPalette::ButtonText), 24)),
            [self]() -> QCoro::Task<> {
                if (self)
                    co_await self->identifyHardware();
            },
            true});
    }
    menu.actions.append(refreshAction());
    return menu;
}

void SystemsPage::activate(int row)
{
    if (row < m_rows.size())
        openSystem(m_rows.at(row));
}

void SystemsPage::fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &)
{
    actions.append(searchAction());
    actions.append(SectionAction::homeButton());
    actions.append(sectionMenu());
}

const QPixmap &SystemsPage::badge(const QString &icon, bool narrow)
{
    const QRgb ink = palette().color(QPalette::Highlight).rgba();
    if (ink != m_badgeInk) {
        m_badgeInk = ink;
        m_badges.clear();
    }
    const QString key = icon + (narrow ? QStringLiteral(":n") : QStringLiteral(":w"));
    auto found = m_badges.find(key);
    if (found == m_badges.end())
        found = m_badges.insert(key, roundIconPixmap(icon, narrow ? 17 : 20, narrow ? 18 : 22, palette()));
    return *found;
}

ListCard::Content SystemsPage::describe(int row)
{
    const SystemListRow &system = m_rows.at(row);
    ListCard::Content content;
    content.title = system.customerNameIsFallback ? translateUiLiteral(system.customerName) : system.customerName;
    content.picture = badge(system_types::systemTypeIcon(system.systemType), isNarrow());
    for (const QString &line : cardLines(system))
        content.details.append({line, QString()});

    if (canEdit()) {
        const auto self = m_scope.self(this);
        content.trailing = [self, system](QWidget *parent) -> QWidget * {
            auto *button = new QToolButton(parent);
            button->setToolTip(translateUiLiteral(QStringLiteral("Azioni impianto")));
            button->setIcon(sectionIcon(SectionIcon::MoreVert, parent->palette().color(QPalette::ButtonText)));
            button->setAutoRaise(true);
            button->setPopupMode(QToolButton::InstantPopup);
            auto *menu = new QMenu(button);
            QAction *edit = menu->addAction(sectionIcon(SectionIcon::Edit, parent->palette().color(QPalette::Text)),
                                            translateUiLiteral(QStringLiteral("Modifica impianto")));
            edit->setObjectName(QStringLiteral("editSystem"));
            QObject::connect(edit, &QAction::triggered, button, [self, system] {
                if (self)
                    self->editSystem(system);
            });
            button->setMenu(menu);
            return button;
        };
    } else {
        const QColor ink = palette().color(QPalette::PlaceholderText);
        content.trailing = [ink](QWidget *parent) -> QWidget * {
            QLabel *chevron = iconLabel(QStringLiteral("chevron_right"), ink, 20, parent);
            return chevron;
        };
    }
    return content;
}

