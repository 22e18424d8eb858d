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

std::optional<QString> systemField(const QJsonObject &row, const QString &key)
{
    const QJsonValue value = row.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QString textOr(const QJsonObject &row, const QString &key)
{
    return systemField(row, key).value_or(QString());
}

// The customer's name and whether it is one of the page's own fallbacks (a literal to
// translate) rather than a stored name.
std::pair<QString, bool> customerNameOf(const QJsonObject &row)
{
    const QJsonValue embedded = row.value(QStringLiteral("customers"));
    if (!embedded.isObject())
        return {QStringLiteral("Cliente non disponibile"), true};
    const QJsonObject customer = embedded.toObject();
    if (textOr(customer, QStringLiteral("customer_type")) == QLatin1String("company")) {
        const QString name = textOr(customer, QStringLiteral("company_name")).trimmed();
        return name.isEmpty() ? std::pair{QStringLiteral("Azienda"), true} : std::pair{name, false};
    }
    QStringList parts;
    for (const QString &key : {QStringLiteral("first_name"), QStringLiteral("last_name")}) {
        const std::optional<QString> part = systemField(customer, key);
        if (part && !part->trimmed().isEmpty())
            parts.append(*part);
    }
    if (parts.isEmpty())
        return {QStringLiteral("Cliente"), true};
    return {parts.join(u' '), false};
}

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
    setObjectName(QStringLiteral("SystemsPage"));
    start();
}

QString SystemsPage::customerName(const QJsonObject &row)
{
    return customerNameOf(row).first;
}

QStringList SystemsPage::cardLines(const QJsonObject &row)
{
    QStringList lines;
    const QJsonValue name = row.value(QStringLiteral("name"));
    const QString shownName = name.isString() ? name.toString() : translateUiLiteral(QStringLiteral("Impianto"));
    if (!shownName.trimmed().isEmpty())
        lines.append(shownName);
    const QString type = translateUiLiteral(system_types::systemTypeLabel(textOr(row, QStringLiteral("system_type"))));
    const QString location = SecuritySystem::joinNonBlank(
        {systemField(row, QStringLiteral("address")), systemField(row, QStringLiteral("postal_code")),
         systemField(row, QStringLiteral("city")), systemField(row, QStringLiteral("province"))});
    const QString details = SecuritySystem::joinNonBlank({type, location, systemField(row, QStringLiteral("brand")),
                                                          systemField(row, QStringLiteral("model")),
                                                          systemField(row, QStringLiteral("serial_number"))});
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
    auto rowsTask = reader ? reader(companyId) : service->getCompanySystemRows(companyId);
    QList<QJsonObject> rows = co_await std::move(rowsTask);
    // Keys made once per load; searching and ordering then work on indices.
    QStringList ids, searchKeys, sortKeys;
    QList<QStringList> printRows;
    printRows.reserve(rows.size());
    ids.reserve(rows.size());
    searchKeys.reserve(rows.size());
    sortKeys.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject &row = rows.at(i);
        const QString customer = customerName(row);
        const QString name = textOr(row, QStringLiteral("name"));
        ids.append(QString::number(i)); // row ids are the backend's; positions suffice here
        searchKeys.append(CardListModel::searchKey(
            {name, textOr(row, QStringLiteral("brand")), textOr(row, QStringLiteral("model")),
             textOr(row, QStringLiteral("serial_number")), customer, textOr(row, QStringLiteral("address")),
             textOr(row, QStringLiteral("city"))}));
        sortKeys.append(customer + kSortSeparator + name);
        printRows.append(printRow(row, customer));
    }
    co_return [this, rows = std::move(rows), printRows = std::move(printRows), ids = std::move(ids),
               searchKeys = std::move(searchKeys), sortKeys = std::move(sortKeys)]() mutable {
        m_rows = std::move(rows);
        m_printRows = std::move(printRows);
        listModel().setRows(std::move(ids), std::move(searchKeys), std::move(sortKeys));
    };
}

QList<QJsonObject> SystemsPage::filteredSystems() const
{
    return shownRows(m_rows);
}

QStringList SystemsPage::printRow(const QJsonObject &row, const QString &customer)
{
    const QJsonValue name = row.value(QStringLiteral("name"));
    QStringList brandModel;
    for (const QString &key : {QStringLiteral("brand"), QStringLiteral("model")})
        if (const std::optional<QString> part = systemField(row, key))
            brandModel.append(*part);
    return {name.isString() ? name.toString() : QStringLiteral("Impianto"), customer, brandModel.join(u' '),
            textOr(row, QStringLiteral("address"))};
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

QCoro::Task<> SystemsPage::openSystem(QJsonObject row)
{
    const QPointer<SystemsPage> self(this);
    if (!row.value(QStringLiteral("customers")).isObject()) {
        showSnackBar(QStringLiteral("Impossibile aprire l’impianto: cliente non disponibile."));
        co_return;
    }
    try {
        const Customer customer = Customer::fromMap(row.value(QStringLiteral("customers")).toObject());
        const SecuritySystem system = SecuritySystem::fromMap(row);
        SectionRequest request;
        request.customerId = customer.id();
        request.systemId = system.id();
        request.customerRow = row.value(QStringLiteral("customers")).toObject();
        request.systemRow = row;
        QWidget *page = SectionRegistry::instance().create(QStringLiteral("system_detail"), company(), request);
        if (!page)
            throw AppException(QStringLiteral("Pagina non disponibile."));
        auto opening = pushThenReload(page);
        co_await std::move(opening);
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(QStringLiteral("Errore apertura impianto: "), errorText(error));
    }
}

QCoro::Task<> SystemsPage::editSystem(QJsonObject row)
{
    if (!canEdit() || !row.value(QStringLiteral("customers")).isObject())
        co_return;
    std::optional<Customer> customer;
    std::optional<SecuritySystem> system;
    try {
        customer = Customer::fromMap(row.value(QStringLiteral("customers")).toObject());
        system = SecuritySystem::fromMap(row);
    } catch (const std::exception &error) {
        showSnackBar(QStringLiteral("Errore apertura impianto: "), errorText(error));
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
    const QPointer<SystemsPage> self(const_cast<SystemsPage *>(this));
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
    const QJsonObject &system = m_rows.at(row);
    ListCard::Content content;
    const auto [name, literal] = customerNameOf(system);
    content.title = literal ? translateUiLiteral(name) : name;
    content.picture =
        badge(system_types::systemTypeIcon(textOr(system, QStringLiteral("system_type"))), isNarrow());
    for (const QString &line : cardLines(system))
        content.details.append({line, QString()});

    if (canEdit()) {
        const QPointer<SystemsPage> self(this);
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

