#include "pages/team/audit_log_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/page_values.h"
#include "services/permissions/member_access_check.h"
#include "widgets/controls/round_icon.h"
#include "widgets/section/mobile_section_menu.h"
#include "widgets/section/section_icon.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QSignalBlocker>

namespace {

bool isPresent(const std::optional<QString> &text)
{
    return text.has_value() && !text->isEmpty();
}

} // namespace

ListPage::Setup AuditLogPage::setupFor(BackendClient &client)
{
    Setup setup;
    setup.title = QStringLiteral("Log");
    setup.capability = QStringLiteral("audit.view");
    setup.statusCheck = accessStatusOver(client);
    setup.searchPlaceholder = QStringLiteral("Cerca utente, evento o oggetto");
    setup.emptyText = QStringLiteral("Nessun evento registrato.");
    setup.failureWithKind = true;
    Names &names = setup.names;
    names.body = QStringLiteral("auditBody");
    names.search = QStringLiteral("auditSearchField");
    names.progress = QStringLiteral("auditProgress");
    names.errorText = QStringLiteral("auditErrorText");
    names.list.list = QStringLiteral("auditList");
    names.list.empty = QStringLiteral("auditMessage");
    names.list.card.card = QStringLiteral("auditCard");
    names.list.card.picture = QStringLiteral("auditCardIcon");
    names.list.card.title = QStringLiteral("auditCardTitle");
    names.list.card.details = {QStringLiteral("auditCardDetail")};
    return setup;
}

AuditLogPage::AuditLogPage(const SessionContext &context, QWidget *parent, BackendClient *client)
    : ListPage(context, setupFor(client ? *client : BackendClient::instance()), parent)
    , m_client(client ? client : &BackendClient::instance())
{
    setObjectName(QStringLiteral("AuditLogPage"));
    start();
}

const QList<QPair<QString, QString>> &AuditLogPage::filterEntries()
{
    static const QList<QPair<QString, QString>> entries{
        {QStringLiteral("Tutti"), QString()},
        {QStringLiteral("Login"), QStringLiteral("auth.login")},
        {QStringLiteral("Logout"), QStringLiteral("auth.logout")},
        {QStringLiteral("Visualizzazione credenziale"), QStringLiteral("vault.reveal")},
        {QStringLiteral("Creazione credenziale"), QStringLiteral("vault.create")},
        {QStringLiteral("Modifica credenziale"), QStringLiteral("vault.update")},
        {QStringLiteral("Eliminazione credenziale"), QStringLiteral("vault.delete")},
        {QStringLiteral("Invito utente"), QStringLiteral("user.invite")},
        {QStringLiteral("Modifica permessi"), QStringLiteral("user.permissions_update")},
        {QStringLiteral("Rimozione utente"), QStringLiteral("user.remove")},
        {QStringLiteral("Autorizzazione dispositivo"), QStringLiteral("device.approve")},
        {QStringLiteral("Revoca / rotazione chiave"), QStringLiteral("device.revoke_rotate")},
        {QStringLiteral("Creazione intervento"), QStringLiteral("intervention.create")},
        {QStringLiteral("Modifica intervento"), QStringLiteral("intervention.update")},
        {QStringLiteral("Completamento tecnico"), QStringLiteral("intervention.technician_complete")},
        {QStringLiteral("Validazione intervento"), QStringLiteral("intervention.validate")},
    };
    return entries;
}

QString AuditLogPage::label(const QString &eventType)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("auth.login"), QStringLiteral("Accesso")},
        {QStringLiteral("auth.logout"), QStringLiteral("Disconnessione")},
        {QStringLiteral("vault.reveal"), QStringLiteral("Credenziale visualizzata")},
        {QStringLiteral("vault.create"), QStringLiteral("Credenziale creata")},
        {QStringLiteral("vault.update"), QStringLiteral("Credenziale modificata")},
        {QStringLiteral("vault.delete"), QStringLiteral("Credenziale eliminata")},
        {QStringLiteral("user.invite"), QStringLiteral("Utente invitato")},
        {QStringLiteral("user.permissions_update"), QStringLiteral("Permessi modificati")},
        {QStringLiteral("user.remove"), QStringLiteral("Utente rimosso")},
        {QStringLiteral("device.approve"), QStringLiteral("Dispositivo autorizzato")},
        {QStringLiteral("device.revoke_rotate"), QStringLiteral("Dispositivo revocato e chiave ruotata")},
        {QStringLiteral("intervention.create"), QStringLiteral("Intervento creato")},
        {QStringLiteral("intervention.update"), QStringLiteral("Intervento modificato")},
        {QStringLiteral("intervention.technician_complete"), QStringLiteral("Intervento completato dal tecnico")},
        {QStringLiteral("intervention.validate"), QStringLiteral("Intervento validato e chiuso")},
    };
    return labels.value(eventType, eventType);
}

QString AuditLogPage::searchKey(const AuditEvent &event)
{
    return CardListModel::searchKey({page_values::viewOf(event.actorEmail()), event.eventType(), event.entityType(),
                                     page_values::viewOf(event.entityLabel())});
}

QList<AuditEvent> AuditLogPage::visibleEvents() const
{
    return shownRows(m_events);
}

QStringList AuditLogPage::printLines(const QList<AuditEvent> &events)
{
    QStringList lines;
    for (const AuditEvent &event : events) {
        lines.append(event.eventType() + QStringLiteral(" • ") + event.entityLabel().value_or(event.entityType())
                     + QStringLiteral(" • ") + event.actorEmail().value_or(QString()));
    }
    return lines;
}

QString AuditLogPage::formatDateTime(const QDateTime &moment)
{
    return moment.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString AuditLogPage::detailLine(const AuditEvent &event)
{
    QStringList parts;
    if (isPresent(event.entityLabel()))
        parts.append(*event.entityLabel());
    if (isPresent(event.actorEmail()))
        parts.append(*event.actorEmail());
    if (event.createdAt().isValid())
        parts.append(formatDateTime(event.createdAt()));
    return parts.join(QStringLiteral(" • "));
}

QCoro::Task<ListPage::Apply> AuditLogPage::read(std::optional<MemberPermission>)
{
    AuditService audit(*m_client);
    const QString companyId = company().id();
    const QString eventType = m_eventType;
    auto reading = audit.getEvents(companyId, eventType);
    QList<AuditEvent> events = co_await std::move(reading);
    QStringList ids, keys;
    for (const AuditEvent &event : std::as_const(events)) {
        ids.append(QString::number(ids.size())); // positions: the read order is the list's
        keys.append(searchKey(event));
    }
    co_return [this, events = std::move(events), ids = std::move(ids), keys = std::move(keys)]() mutable {
        m_events = std::move(events);
        QStringList sortKeys(ids.size());
        listModel().setRows(std::move(ids), std::move(keys), std::move(sortKeys));
    };
}

void AuditLogPage::setEventTypeFilter(const QString &eventType)
{
    m_eventType = eventType;
    if (m_filter) {
        for (int i = 0; i < filterEntries().size(); ++i) {
            if (filterEntries().at(i).second == eventType && m_filter->currentIndex() != i) {
                const QSignalBlocker blocker(m_filter.data());
                m_filter->setCurrentIndex(i);
            }
        }
    }
    load();
}

void AuditLogPage::setSearchOpen(bool open)
{
    if (open != isSearchOpen())
        toggleSearch();
}

void AuditLogPage::setFiltersShown(bool shown)
{
    if (shown != filtersShown())
        toggleFilters();
}

QWidget *AuditLogPage::buildFilters(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *filterLayout = new QHBoxLayout(box);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    auto *filterLabel = new QLabel(translateUiLiteral(QStringLiteral("Tipo evento")), box);
    filterLayout->addWidget(filterLabel);
    m_filter = new QComboBox(box);
    m_filter->setObjectName(QStringLiteral("auditEventTypeFilter"));
    m_filter->setAccessibleName(filterLabel->text());
    filterLabel->setBuddy(m_filter);
    for (const auto &[entryLabel, eventType] : filterEntries()) {
        m_filter->addItem(translateUiLiteral(entryLabel), eventType);
        if (eventType == m_eventType)
            m_filter->setCurrentIndex(m_filter->count() - 1);
    }
    connect(m_filter.data(), &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            setEventTypeFilter(filterEntries().at(index).second);
    });
    filterLayout->addWidget(m_filter, 1);
    filterLayout->addStretch(1);
    return box;
}

ListCard::Content AuditLogPage::describe(int row)
{
    const AuditEvent &event = m_events.at(row);
    ListCard::Content content;
    // An event type the page has no label for is shown as the stored code it is.
    const QString shownLabel = label(event.eventType());
    content.title = shownLabel == event.eventType() ? shownLabel : translateUiLiteral(shownLabel);
    content.picture = roundIconPixmap(QStringLiteral("history"), isNarrow() ? 17 : 20, isNarrow() ? 18 : 22, palette());
    content.details = {{detailLine(event), QString()}};
    return content;
}

void AuditLogPage::fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options)
{
    const auto self = m_scope.self(this);
    MobileSectionMenu menu = listMenu(QStringLiteral("Registro attività"));
    menu.printLines = [self] { return self ? printLines(self->visibleEvents()) : QStringList(); };
    offerFilters(options);
    endToolbar(actions, std::move(menu));
}
