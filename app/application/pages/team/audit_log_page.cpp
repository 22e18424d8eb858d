#include "pages/team/audit_log_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "utils/app_exception.h"
#include "services/permissions/member_access_check.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/mobile_section_menu.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_icon.h"
#include "screen/section_page.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/text/text.h"
#include "widgets/section/unified_section_actions.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <exception>

namespace {

QIcon historyIcon(const QColor &color)
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawArc(QRectF(8, 8, 32, 32), 200 * 16, -290 * 16);
    painter.drawLine(QPointF(24, 16), QPointF(24, 25));
    painter.drawLine(QPointF(24, 25), QPointF(31, 29));
    painter.drawLine(QPointF(5, 18), QPointF(9, 25));
    painter.drawLine(QPointF(9, 25), QPointF(16, 21));
    return QIcon(pixmap);
}

bool present(const std::optional<QString> &text)
{
    return text.has_value() && !text->isEmpty();
}

} // namespace

AuditLogPage::AuditLogPage(Company company, QWidget *parent, BackendClient *client)
    : QWidget(parent)
    , m_company(std::move(company))
    , m_client(client ? client : &BackendClient::instance())
    , m_audit(*m_client)
{
    setObjectName(QStringLiteral("AuditLogPage"));
    SectionPage::markFrame(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_toolbar = new UnifiedSectionActions;
    auto *heading = new Text(QStringLiteral("Log"), TextStyle{20, 600, std::nullopt, std::nullopt});
    layout->addWidget(sectionTopBar(heading, m_toolbar, this));

    m_gate = new MemberFeatureGate(QStringLiteral("audit.view"), [this](QWidget *parent) { return buildBody(parent); },
                                   accessStatusOver(*m_client));
    layout->addWidget(m_gate, 1);

    updateToolbar();
    load();
}

AuditLogPage::~AuditLogPage() = default;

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

QList<AuditEvent> AuditLogPage::visibleEvents(const QList<AuditEvent> &events, const QString &search)
{
    const QString query = search.trimmed().toLower();
    if (query.isEmpty())
        return events;
    QList<AuditEvent> visible;
    for (const AuditEvent &event : events) {
        const auto matches = [&query](const QString &text) { return text.toLower().contains(query); };
        if ((event.actorEmail() && matches(*event.actorEmail())) || matches(event.eventType())
            || matches(event.entityType()) || (event.entityLabel() && matches(*event.entityLabel())))
            visible.append(event);
    }
    return visible;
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
    if (present(event.entityLabel()))
        parts.append(*event.entityLabel());
    if (present(event.actorEmail()))
        parts.append(*event.actorEmail());
    if (event.createdAt().isValid())
        parts.append(formatDateTime(event.createdAt()));
    return parts.join(QStringLiteral(" • "));
}

QCoro::Task<> AuditLogPage::load()
{
    const QPointer<AuditLogPage> self(this);
    const quint64 generation = ++m_loadGeneration; // a later filter's load wins over an earlier one
    m_loading = true;
    m_error.reset();
    redraw();
    QList<AuditEvent> events;
    std::optional<QString> error;
    try {
        events = co_await m_audit.getEvents(m_company.id(), m_eventType);
    } catch (const std::exception &failure) {
        error = errorText(failure);
    }
    if (!self || generation != m_loadGeneration)
        co_return;
    if (error)
        m_error = std::move(error);
    else
        m_events = std::move(events);
    m_loading = false;
    redraw();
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
    m_searchOpen = open;
    if (!open) {
        m_search.clear();
        if (m_searchField) {
            const QSignalBlocker blocker(m_searchField.data());
            m_searchField->clear();
        }
    }
    updateToolbar();
    redraw();
    if (open && m_searchField)
        m_searchField->setFocus();
}

void AuditLogPage::setFiltersShown(bool shown)
{
    m_filtersShown = shown;
    redraw();
}

void AuditLogPage::setViewRows(int rows)
{
    m_viewRows = qBound(1, rows, 3);
    updateToolbar();
    redraw();
}

void AuditLogPage::setSearchText(const QString &text)
{
    m_search = text;
    // The print lines follow what is visible.
    updateToolbar();
    redraw();
}

void AuditLogPage::updateToolbar()
{
    MobileSectionMenu menu;
    menu.companyName = m_company.name();
    menu.documentTitle = QStringLiteral("Registro attività");
    menu.lines = printLines(visibleEvents());
    menu.showPrint = true;
    menu.showLanguage = false;
    menu.showHome = false;
    menu.viewRows = m_viewRows;
    menu.onViewChanged = [this](int rows) { setViewRows(rows); };
    menu.actions.append(MobileSectionMenuAction{QStringLiteral("Aggiorna"), SectionIcon::Refresh, {},
                                                [this]() -> QCoro::Task<> { co_await load(); }, true});

    UnifiedSectionActions::Options options;
    options.onToggleFilters = [this] { setFiltersShown(!m_filtersShown); };
    m_toolbar->setActions({SectionAction::iconButton(m_searchOpen ? SectionIcon::Close : SectionIcon::Search,
                                                     m_searchOpen ? QStringLiteral("Chiudi ricerca")
                                                                  : QStringLiteral("Cerca"),
                                                     [this] { setSearchOpen(!m_searchOpen); }),
                           SectionAction::homeButton(), menu},
                          options);
}

QWidget *AuditLogPage::buildBody(QWidget *parent)
{
    auto *body = new QWidget(parent);
    body->setObjectName(QStringLiteral("auditBody"));
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(16, 8, 16, 16);
    layout->setSpacing(12);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(12);
    m_searchBox = new QWidget;
    auto *searchLayout = new QHBoxLayout(m_searchBox);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("auditSearchField"));
    m_searchField->setPlaceholderText(translateUiLiteral(QStringLiteral("Cerca utente, evento o oggetto")));
    m_searchField->setAccessibleName(m_searchField->placeholderText());
    const QColor iconColor = palette().color(QPalette::ButtonText);
    m_searchField->addAction(sectionIcon(SectionIcon::Search, iconColor), QLineEdit::LeadingPosition);
    m_clearAction = m_searchField->addAction(sectionIcon(SectionIcon::Close, iconColor), QLineEdit::TrailingPosition);
    m_clearAction->setObjectName(QStringLiteral("auditSearchClear"));
    m_clearAction->setToolTip(translateUiLiteral(QStringLiteral("Cancella")));
    m_clearAction->setVisible(!m_search.isEmpty());
    m_searchField->setText(m_search);
    connect(m_clearAction, &QAction::triggered, m_searchField, &QLineEdit::clear);
    connect(m_searchField, &QLineEdit::textChanged, this, &AuditLogPage::setSearchText);
    searchLayout->addWidget(m_searchField);
    controls->addWidget(m_searchBox, 2);

    m_filterBox = new QWidget;
    auto *filterLayout = new QHBoxLayout(m_filterBox);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    auto *filterLabel = new QLabel(translateUiLiteral(QStringLiteral("Tipo evento")));
    filterLayout->addWidget(filterLabel);
    m_filter = new QComboBox;
    m_filter->setObjectName(QStringLiteral("auditEventTypeFilter"));
    m_filter->setAccessibleName(filterLabel->text());
    filterLabel->setBuddy(m_filter);
    for (const auto &[entryLabel, eventType] : filterEntries()) {
        m_filter->addItem(translateUiLiteral(entryLabel), eventType);
        if (eventType == m_eventType)
            m_filter->setCurrentIndex(m_filter->count() - 1);
    }
    connect(m_filter, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            setEventTypeFilter(filterEntries().at(index).second);
    });
    filterLayout->addWidget(m_filter, 1);
    controls->addWidget(m_filterBox, 1);
    controls->addStretch();
    layout->addLayout(controls);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("auditList"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(8);
    scroll->setWidget(m_list);
    layout->addWidget(scroll, 1);

    // The gate builds the body after the constructor, and again after a withdrawn right came back.
    QMetaObject::invokeMethod(this, &AuditLogPage::redraw, Qt::QueuedConnection);
    return body;
}

void AuditLogPage::redraw()
{
    if (m_searchBox)
        m_searchBox->setVisible(m_searchOpen);
    if (m_clearAction)
        m_clearAction->setVisible(!m_search.isEmpty());
    if (m_filterBox)
        m_filterBox->setVisible(m_filtersShown);
    if (!m_list)
        return;

    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    if (m_loading) {
        auto *progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("auditProgress"));
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedHeight(4);
        m_listLayout->addWidget(progress);
    } else if (m_error) {
        auto *text = new Text;
        text->setText(QStringLiteral("Errore: "), *m_error);
        text->setObjectName(QStringLiteral("auditMessage"));
        text->setWordWrap(true);
        m_listLayout->addWidget(text);
    } else {
        const QList<AuditEvent> visible = visibleEvents();
        if (visible.isEmpty()) {
            auto *text = new Text(QStringLiteral("Nessun evento registrato."));
            text->setObjectName(QStringLiteral("auditMessage"));
            m_listLayout->addWidget(text, 0, Qt::AlignHCenter);
        }
        for (const AuditEvent &event : visible)
            m_listLayout->addWidget(buildCard(event));
    }
    m_listLayout->addStretch();
}

QWidget *AuditLogPage::buildCard(const AuditEvent &event) const
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("auditCard"));
    card->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(12, m_viewRows == 3 ? 12 : 8, 12, m_viewRows == 3 ? 12 : 8);
    layout->setSpacing(12);
    auto *icon = new QLabel;
    icon->setPixmap(historyIcon(palette().color(QPalette::ButtonText)).pixmap(24, 24));
    layout->addWidget(icon, 0, m_viewRows == 3 ? Qt::AlignTop : Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const TextStyle titleStyle{std::nullopt, 700, std::nullopt, std::nullopt};
    // An event type the page has no label for is shown as the stored code it is.
    const QString shownLabel = label(event.eventType());
    auto *title = shownLabel == event.eventType() ? Text::plain(shownLabel, titleStyle) : new Text(shownLabel, titleStyle);
    title->setObjectName(QStringLiteral("auditCardTitle"));
    texts->addWidget(title);
    if (m_viewRows >= 2) {
        auto *detail = Text::plain(detailLine(event), TextStyle{}, Qt::AlignLeft | Qt::AlignTop,
                                   Text::Overflow::Ellipsis, m_viewRows - 1);
        detail->setObjectName(QStringLiteral("auditCardDetail"));
        texts->addWidget(detail);
    }
    layout->addLayout(texts, 1);
    return card;
}
