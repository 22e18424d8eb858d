#include "pages/documents/manual_library_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "models/systems/system_types.h"
#include "pages/documents/document_actions.h"
#include "pages/documents/manual_filters_sheet.h"
#include "pages/documents/manual_metadata_dialog.h"
#include "pages/documents/upload_source_sheet.h"
#include "pages/lists/member_rights_reader.h"
#include "pages/page_values.h"
#include "screen/confirm_dialog.h"
#include "screen/in_window_dialog.h"
#include "services/documents/document_service.h"
#include "utils/app_exception.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/controls/round_icon.h"
#include "widgets/documents/document_card_actions.h"
#include "widgets/section/mobile_section_menu.h"
#include "widgets/section/section_icon.h"

#include <QPointer>

#include <algorithm>

namespace {

std::optional<QString> labelIn(const QList<std::pair<QString, QString>> &table, const std::optional<QString> &code)
{
    if (!code || *code == QLatin1String("all"))
        return std::nullopt;
    for (const auto &[key, label] : table)
        if (key == *code)
            return label;
    return std::nullopt;
}

bool manualPasses(const QString &filter, const std::optional<QString> &value)
{
    return filter == QLatin1String("all") || value == filter;
}

bool passesChoices(const AppDocument &manual, const ManualLibraryPage::Filter &filter)
{
    return manualPasses(filter.manualType, manual.manualType())
           && manualPasses(filter.systemType, manual.manualSystemType())
           && manualPasses(filter.brand, manual.manualBrand());
}

} // namespace

const QList<std::pair<QString, QString>> ManualLibraryPage::kManualTypes{
    {QStringLiteral("all"), QStringLiteral("Tutti")},
    {QStringLiteral("user"), QStringLiteral("Manuale utente")},
    {QStringLiteral("technical"), QStringLiteral("Manuale tecnico")},
    {QStringLiteral("installer"), QStringLiteral("Manuale installatore")},
    {QStringLiteral("datasheet"), QStringLiteral("Scheda tecnica")},
};

const QList<std::pair<QString, QString>> ManualLibraryPage::kSystemTypes = [] {
    QList<std::pair<QString, QString>> types{{QStringLiteral("all"), QStringLiteral("Tutti gli impianti")}};
    for (const system_types::SystemType &type : system_types::known())
        types.append({type.code, type.label});
    types.append({QStringLiteral("other"), QStringLiteral("Altro")});
    return types;
}();

ListPage::Setup ManualLibraryPage::setupFor(BackendClient *client)
{
    Setup setup;
    setup.title = QStringLiteral("Manualistica");
    setup.searchPlaceholder = QStringLiteral("Cerca marca, modello o manuale");
    setup.emptyText = QStringLiteral("Nessun manuale presente");
    setup.actionIcon = QStringLiteral("add");
    setup.actionLabel = QStringLiteral("Aggiungi manuale");
    setup.readRights = memberRightsReader(client);
    Names &names = setup.names;
    names.search = QStringLiteral("manualSearch");
    names.progress = QStringLiteral("manualsProgress");
    names.actionButton = QStringLiteral("addManualButton");
    names.list.list = QStringLiteral("manualList");
    names.list.empty = QStringLiteral("manualsEmpty");
    names.list.card.card = QStringLiteral("manualCard");
    names.list.card.picture = QStringLiteral("manualAvatar");
    names.list.card.title = QStringLiteral("manualTitle");
    names.list.card.trailing = QStringLiteral("manualActions");
    names.list.card.details = {QStringLiteral("manualSubtitle")};
    return setup;
}

ManualLibraryPage::ManualLibraryPage(const SessionContext &context, QWidget *parent, BackendClient *client)
    : ListPage(context, setupFor(client), parent)
    , m_client(client ? client : &BackendClient::instance())
    , m_service(std::make_shared<DocumentService>(*m_client))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("ManualLibraryPage"));
    listModel().setRowTest([this](int row) { return passesChoices(m_manuals.at(row), m_filter); });
    start();
}

QPushButton *ManualLibraryPage::addButton() const
{
    return actionButton();
}

std::optional<QString> ManualLibraryPage::manualTypeLabel(const std::optional<QString> &code)
{
    return labelIn(kManualTypes, code);
}

std::optional<QString> ManualLibraryPage::systemTypeLabel(const std::optional<QString> &code)
{
    return labelIn(kSystemTypes, code);
}

void ManualLibraryPage::setRows(CardListModel &model, const QList<AppDocument> &manuals)
{
    QStringList ids, keys;
    ids.reserve(manuals.size());
    keys.reserve(manuals.size());
    for (const AppDocument &manual : manuals) {
        ids.append(manual.id());
        const std::optional<QString> type = manualTypeLabel(manual.manualType());
        const std::optional<QString> system = systemTypeLabel(manual.manualSystemType());
        keys.append(CardListModel::searchKey(
            {manual.title(), page_values::viewOf(manual.description()), page_values::viewOf(manual.manualBrand()),
             page_values::viewOf(manual.manualModel()), page_values::viewOf(manual.manualLanguage()),
             page_values::viewOf(manual.manualVersion()), page_values::viewOf(type), page_values::viewOf(system)}));
    }
    // Equal sort keys: the order read stays.
    QStringList sortKeys(ids.size());
    model.setRows(std::move(ids), std::move(keys), std::move(sortKeys));
}

QList<AppDocument> ManualLibraryPage::visibleManuals(const QList<AppDocument> &manuals, const Filter &filter)
{
    CardListModel model;
    model.setRowTest([&manuals, &filter](int row) { return passesChoices(manuals.at(row), filter); });
    setRows(model, manuals);
    model.setQuery(filter.search);
    return model.visibleOf(manuals);
}

QList<AppDocument> ManualLibraryPage::visibleManuals() const
{
    return shownRows(m_manuals);
}

ManualLibraryPage::Filter ManualLibraryPage::filter() const
{
    Filter shown = m_filter;
    shown.search = searchText();
    return shown;
}

QStringList ManualLibraryPage::brands(const QList<AppDocument> &manuals)
{
    QStringList found;
    for (const AppDocument &manual : manuals) {
        const QString brand = manual.manualBrand().value_or(QString()).trimmed();
        if (!brand.isEmpty() && !found.contains(brand))
            found.append(brand);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    return found;
}

QString ManualLibraryPage::subtitleOf(const AppDocument &manual)
{
    QStringList parts;
    const std::optional<QString> system = systemTypeLabel(manual.manualSystemType());
    const std::optional<QString> type = manualTypeLabel(manual.manualType());
    for (const std::optional<QString> &part :
         {manual.manualBrand(), manual.manualModel(), system ? std::optional<QString>(translateUiLiteral(*system)) : system,
          type ? std::optional<QString>(translateUiLiteral(*type)) : type, manual.manualLanguage()})
        if (part && !part->isEmpty())
            parts.append(*part);
    if (manual.manualVersion() && !manual.manualVersion()->isEmpty())
        parts.append(QStringLiteral("v. ") + *manual.manualVersion());
    return parts.join(QStringLiteral(" • "));
}

QStringList ManualLibraryPage::printLines() const
{
    QStringList lines;
    for (const AppDocument &manual : visibleManuals()) {
        QStringList parts;
        for (const std::optional<QString> &part :
             {std::optional<QString>(manual.title()), manual.manualBrand(), manual.manualModel(),
              systemTypeLabel(manual.manualSystemType()), manualTypeLabel(manual.manualType())})
            if (part && !part->trimmed().isEmpty())
                parts.append(*part);
        lines.append(parts.join(QStringLiteral(" • ")));
    }
    return lines;
}

std::optional<QString> ManualLibraryPage::refusal(const std::optional<MemberPermission> &rights) const
{
    if (rights && !rights->canViewDocuments())
        return QStringLiteral("Non hai il permesso di visualizzare i documenti.");
    return std::nullopt;
}

QCoro::Task<ListPage::Apply> ManualLibraryPage::read(std::optional<MemberPermission>)
{
    const std::shared_ptr<DocumentService> service = m_service;
    const QString companyId = company().id();
    auto reading = service->getDocuments(companyId, QStringLiteral("manual"));
    QList<AppDocument> manuals = co_await std::move(reading);
    co_return [this, manuals = std::move(manuals)]() mutable {
        m_manuals = std::move(manuals);
        setRows(listModel(), m_manuals);
    };
}

void ManualLibraryPage::activate(int row)
{
    if (row < m_manuals.size())
        openManual(m_manuals.at(row));
}

QCoro::Task<> ManualLibraryPage::openManual(AppDocument manual)
{
    auto showing = document_actions::open(this, std::move(manual));
    co_await std::move(showing);
}

QCoro::Task<> ManualLibraryPage::download(AppDocument manual)
{
    auto saving = document_actions::saveCopy(m_scope.self(this), m_service, std::move(manual));
    co_await std::move(saving);
}

QCoro::Task<> ManualLibraryPage::remove(AppDocument manual)
{
    if (!canEdit())
        co_return;
    const auto self = m_scope.self(this);
    const QString question =
        translateUiLiteral(QStringLiteral("Vuoi eliminare ")) + u'"' + manual.title() + QStringLiteral("\"?");
    auto removing = document_actions::removeAfterAsking(m_scope.self(this), m_service, std::move(manual),
                                                        QStringLiteral("deleteManualDialog"),
                                                        QStringLiteral("Elimina manuale"), question);
    const bool removed = co_await std::move(removing);
    if (!removed || !self)
        co_return;
    // Read again: a manual removed by another member meanwhile goes too.
    auto reloading = load();
    co_await std::move(reloading);
}

QCoro::Task<> ManualLibraryPage::chooseUploadSource()
{
    if (!canEdit())
        co_return;
    const auto self = m_scope.self(this);
    auto asking = document_actions::askSource(
        this, QStringLiteral("Aggiungi manuale"),
        {{QStringLiteral("file"), QStringLiteral("upload_file"), QStringLiteral("Carica file"), QString(), true}});
    const std::optional<QString> source = co_await std::move(asking);
    if (!source || !self)
        co_return;
    auto acquiring = acquire(*source);
    co_await std::move(acquiring);
}

QCoro::Task<> ManualLibraryPage::acquire(QString source)
{
    if (!canEdit())
        co_return;
    const auto self = m_scope.self(this);
    auto acquiring = document_actions::acquireFile(m_scope.self(this), m_service, source,
                                                   QStringLiteral("Vuoi fotografare un’altra pagina dello stesso manuale?"),
                                                   QStringLiteral("Errore acquisizione manuale: "));
    std::optional<PendingDocumentFile> file = co_await std::move(acquiring);
    if (!file || !self)
        co_return;
    auto describing = ManualMetadataDialog::ask(company(), std::move(*file), this);
    const std::optional<bool> stored = co_await std::move(describing);
    if (!self || stored != true)
        co_return;
    auto reloading = load();
    co_await std::move(reloading);
}

QCoro::Task<> ManualLibraryPage::openManualFilters()
{
    auto *sheet = new ManualFiltersSheet(this, this);
    auto showing = showInWindowDialog(sheet);
    co_await std::move(showing);
}

void ManualLibraryPage::filterChanged()
{
    listModel().refilter();
    refresh();
}

void ManualLibraryPage::setManualTypeFilter(const QString &code)
{
    m_filter.manualType = code;
    filterChanged();
}

void ManualLibraryPage::setSystemTypeFilter(const QString &code)
{
    m_filter.systemType = code;
    filterChanged();
}

void ManualLibraryPage::setBrandFilter(const QString &brand)
{
    m_filter.brand = brand;
    filterChanged();
}

void ManualLibraryPage::resetFilters()
{
    m_filter.manualType = m_filter.systemType = m_filter.brand = QStringLiteral("all");
    filterChanged();
}

ListCard::Content ManualLibraryPage::describe(int row)
{
    const AppDocument &manual = m_manuals.at(row);
    ListCard::Content content;
    content.title = manual.title();
    const bool narrow = isNarrow();
    content.picture = roundIconPixmap(QStringLiteral("book"), narrow ? 17 : 20, narrow ? 18 : 22, palette());
    content.details.append({subtitleOf(manual), QString()});
    const auto self = m_scope.self(this);
    DocumentCardActions actions;
    actions.asMenu = window()->width() < kNarrowWidth;
    actions.onOpen = [self, manual] {
        if (self)
            self->openManual(manual);
    };
    actions.onDownload = [self, manual] {
        if (self)
            self->download(manual);
    };
    if (canEdit())
        actions.onDelete = [self, manual] {
            if (self)
                self->remove(manual);
        };
    content.trailing = [actions](QWidget *parent) { return actions.build(parent); };
    return content;
}

void ManualLibraryPage::refreshBody()
{
    // The card actions fold into a menu below 700 px: the cards are made again when that changes.
    const bool narrow = window()->width() < kNarrowWidth;
    if (narrow != m_narrow) {
        m_narrow = narrow;
        list()->rebind();
    }
}

void ManualLibraryPage::fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options)
{
    const auto self = m_scope.self(this);
    MobileSectionMenu menu = listMenu(QStringLiteral("Manualistica"));
    menu.printLines = [self] { return self ? self->printLines() : QStringList(); };
    menu.showHome = true;
    menu.actions.append(refreshAction());
    options.onSearch = [self] {
        if (self)
            self->toggleSearch();
    };
    options.onToggleFilters = [self]() -> QCoro::Task<> {
        if (self)
            co_await self->openManualFilters();
    };
    actions.append(menu);
}
