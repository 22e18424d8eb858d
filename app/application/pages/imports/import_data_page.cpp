#include "pages/imports/import_data_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "models/systems/system_types.h"
#include "screen/message_host.h"
#include "screen/section_page.h"
#include "services/imports/import_table_reader.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/scroll_into_view.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

struct Rule
{
    QStringList aliases;
    QString key;
};

const QList<Rule> &customerRules()
{
    static const QList<Rule> rules{
        {{QStringLiteral("tipo cliente"), QStringLiteral("customer type"), QStringLiteral("tipologia")}, QStringLiteral("customer_type")},
        {{QStringLiteral("ragione sociale"), QStringLiteral("azienda"), QStringLiteral("societa"), QStringLiteral("company")},
         QStringLiteral("company_name")},
        {{QStringLiteral("nominativo"), QStringLiteral("nome completo"), QStringLiteral("full name"), QStringLiteral("cliente"),
          QStringLiteral("customer name")},
         QStringLiteral("full_name")},
        {{QStringLiteral("partita iva"), QStringLiteral("p iva"), QStringLiteral("piva"), QStringLiteral("vat number"),
          QStringLiteral("vat")},
         QStringLiteral("vat_number")},
        {{QStringLiteral("codice fiscale"), QStringLiteral("cod fiscale"), QStringLiteral("cod fisc"), QStringLiteral("c f"),
          QStringLiteral("cf"), QStringLiteral("tax code")},
         QStringLiteral("tax_code")},
        {{QStringLiteral("cognome"), QStringLiteral("surname"), QStringLiteral("last name")}, QStringLiteral("last_name")},
        {{QStringLiteral("nome"), QStringLiteral("first name")}, QStringLiteral("first_name")},
        {{QStringLiteral("email"), QStringLiteral("e mail"), QStringLiteral("mail")}, QStringLiteral("email")},
        {{QStringLiteral("cellulare"), QStringLiteral("mobile"), QStringLiteral("cell")}, QStringLiteral("mobile")},
        {{QStringLiteral("telefono"), QStringLiteral("phone"), QStringLiteral("tel")}, QStringLiteral("phone")},
    };
    return rules;
}

const QList<Rule> &systemRules()
{
    static const QList<Rule> rules{
        {{QStringLiteral("cliente id"), QStringLiteral("customer id")}, QStringLiteral("customer_id")},
        {{QStringLiteral("cliente email"), QStringLiteral("customer email")}, QStringLiteral("customer_email")},
        {{QStringLiteral("cliente"), QStringLiteral("customer"), QStringLiteral("ragione sociale")}, QStringLiteral("customer_name")},
        {{QStringLiteral("tipo impianto"), QStringLiteral("system type"), QStringLiteral("tipologia")}, QStringLiteral("system_type")},
        {{QStringLiteral("nome impianto"), QStringLiteral("impianto"), QStringLiteral("system name")}, QStringLiteral("name")},
        {{QStringLiteral("marca"), QStringLiteral("brand")}, QStringLiteral("brand")},
        {{QStringLiteral("modello"), QStringLiteral("model")}, QStringLiteral("model")},
        {{QStringLiteral("seriale"), QStringLiteral("serial"), QStringLiteral("matricola")}, QStringLiteral("serial_number")},
    };
    return rules;
}

const QList<Rule> &commonRules()
{
    static const QList<Rule> rules{
        {{QStringLiteral("indirizzo"), QStringLiteral("address"), QStringLiteral("via")}, QStringLiteral("address")},
        {{QStringLiteral("citta"), QStringLiteral("city"), QStringLiteral("comune")}, QStringLiteral("city")},
        {{QStringLiteral("provincia"), QStringLiteral("province"), QStringLiteral("prov")}, QStringLiteral("province")},
        {{QStringLiteral("cap"), QStringLiteral("postal"), QStringLiteral("zip")}, QStringLiteral("postal_code")},
        {{QStringLiteral("note"), QStringLiteral("notes")}, QStringLiteral("notes")},
    };
    return rules;
}

const QList<std::pair<QString, QString>> kCustomerTypes{
    {QStringLiteral("private"), QStringLiteral("Privato")},
    {QStringLiteral("company"), QStringLiteral("Azienda")},
};

const QList<std::pair<QString, QString>> kSystemTypes = [] {
    QList<std::pair<QString, QString>> types;
    for (const system_types::SystemType &type : system_types::known())
        types.append({type.code, type.label});
    return types;
}();

QPushButton *importIconButton(const QString &icon, const QString &label, const QString &name, QWidget *parent)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent));
    auto *button = new QPushButton(QIcon(iconPixmap(icon, theme.primary, 18)), translateUiLiteral(label), parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

ImportDataPage::ImportDataPage(Company company, ImportEntityType entityType, QWidget *parent, BackendClient *client)
    : QWidget(parent)
    , m_company(std::move(company))
    , m_client(client ? client : &BackendClient::instance())
    , m_service(std::make_shared<ImportDataService>(*m_client))
    , m_entityType(entityType)
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("ImportDataPage"));
    SectionPage::markFrame(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_gate = new MemberFeatureGate(QStringLiteral("import"), [this](QWidget *parent) { return buildAuthorized(parent); });
    m_gate->setTitleBar(QStringLiteral("Importazione dati"));
    layout->addWidget(m_gate);
    loadPermission(); // catches its own failures
}

ImportDataPage::~ImportDataPage() = default;

QCoro::Task<> ImportDataPage::loadPermission()
{
    const auto self = m_scope.self(this);
    const QString companyId = m_company.id();
    const QString role = m_company.role();
    try {
        auto reading = SessionContext::currentPermission(companyId, role, m_client);
        MemberPermission permission = co_await std::move(reading);
        if (!self)
            co_return;
        m_permission = std::move(permission);
        updateControls();
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(translateUiPrefix(QStringLiteral("Errore caricamento permessi: "), failureMessage(error)));
    }
}

bool ImportDataPage::mayEdit() const
{
    if (!m_permission)
        return false;
    return m_entityType == ImportEntityType::customers ? m_permission->canEditCustomers() : m_permission->canEditSystems();
}

QWidget *ImportDataPage::buildAuthorized(QWidget *parent)
{
    auto *body = new QWidget(parent);
    body->setObjectName(QStringLiteral("importDataBody"));
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *title = new Text(QStringLiteral("Importazione dati"), textStyleOf(20, QFont::DemiBold),
                           Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    outer->addWidget(sectionTopBar(title, body));

    auto *scroll = new QScrollArea(body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("importDataContent"));
    content->setStyleSheet(QStringLiteral("QWidget#importDataContent { background: transparent; }"));
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(16, 12, 16, 24);
    m_column->setSpacing(12);

    QFrame *info = cardFrame(QStringLiteral("importInfoCard"), content);
    auto *infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(16, 14, 16, 14);
    auto *infoText = new Text(QStringLiteral(
        "Importa elenchi CSV o XLSX. Dopo aver scelto il file puoi decidere con un menu a tendina quale campo Morvane "
        "corrisponde a ogni colonna. Le colonne non necessarie possono essere ignorate. I duplicati riconosciuti vengono "
        "saltati."));
    infoText->setWordWrap(true);
    infoLayout->addWidget(infoText);
    m_column->addWidget(info);

    // The two-segment switch.
    auto *segments = new QWidget(content);
    auto *segmentLayout = new QHBoxLayout(segments);
    segmentLayout->setContentsMargins(0, 0, 0, 0);
    segmentLayout->setSpacing(0);
    auto *group = new QButtonGroup(segments);
    group->setExclusive(true);
    m_customersSegment = importIconButton(QStringLiteral("people"), QStringLiteral("Clienti"),
                                          QStringLiteral("customersSegment"), segments);
    m_systemsSegment = importIconButton(QStringLiteral("shield"), QStringLiteral("Impianti"),
                                        QStringLiteral("systemsSegment"), segments);
    for (QPushButton *segment : {m_customersSegment.data(), m_systemsSegment.data()}) {
        segment->setCheckable(true);
        group->addButton(segment);
        segmentLayout->addWidget(segment, 1);
    }
    connect(m_customersSegment, &QPushButton::clicked, this, [this] {
        if (m_entityType != ImportEntityType::customers)
            changeType(ImportEntityType::customers);
    });
    connect(m_systemsSegment, &QPushButton::clicked, this, [this] {
        if (m_entityType != ImportEntityType::systems)
            changeType(ImportEntityType::systems);
    });
    m_column->addWidget(segments);

    m_defaultTypeLabel = new Text(QString(), textStyleOf(13, QFont::Medium), Qt::AlignLeft | Qt::AlignVCenter);
    m_defaultTypeLabel->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    m_column->addWidget(m_defaultTypeLabel);
    m_defaultType = new QComboBox(content);
    m_defaultType->setObjectName(QStringLiteral("defaultTypeBox"));
    connect(m_defaultType, &QComboBox::activated, this, [this](int index) {
        const QString value = m_defaultType->itemData(index).toString();
        if (m_entityType == ImportEntityType::customers)
            m_defaultCustomerType = value;
        else
            m_defaultSystemType = value;
    });
    m_column->addWidget(m_defaultType);
    m_defaultTypeHelp = new Text(QString(), textStyleOf(12));
    m_defaultTypeHelp->setWordWrap(true);
    m_column->addWidget(m_defaultTypeHelp);

    auto *fileRow = new QHBoxLayout;
    m_fileButton = importIconButton(QStringLiteral("upload_file"), QStringLiteral("Seleziona CSV o Excel"),
                                    QStringLiteral("importFileButton"), content);
    connect(m_fileButton, &QPushButton::clicked, this, [this] { pickFile(); });
    fileRow->addWidget(m_fileButton);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    m_fileSpinner = new BusySpinner(18, theme.primary, content);
    m_fileSpinner->hide();
    fileRow->addWidget(m_fileSpinner);
    fileRow->addStretch();
    m_column->addLayout(fileRow);

    m_column->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    fillDefaultTypes();
    rebuildTableSection();
    rebuildResultSection();
    updateControls();
    return body;
}

void ImportDataPage::fillDefaultTypes()
{
    if (!m_defaultType)
        return;
    const bool customers = m_entityType == ImportEntityType::customers;
    m_defaultTypeLabel->setText(customers ? QStringLiteral("Tipo cliente predefinito") : QStringLiteral("Tipo impianto predefinito"));
    m_defaultTypeHelp->setText(customers
                                   ? QStringLiteral("Usato solo se i dati non permettono di riconoscere automaticamente Azienda o Privato.")
                                   : QStringLiteral("Usato quando la colonna Tipo impianto è assente o non riconosciuta."));
    m_defaultType->clear();
    const QString current = customers ? m_defaultCustomerType : m_defaultSystemType;
    for (const auto &[code, label] : customers ? kCustomerTypes : kSystemTypes) {
        m_defaultType->addItem(translateUiLiteral(label), code);
        if (code == current)
            m_defaultType->setCurrentIndex(m_defaultType->count() - 1);
    }
    m_defaultType->setAccessibleName(m_defaultTypeLabel->text());
}

void ImportDataPage::rebuildTableSection()
{
    if (!m_column)
        return;
    delete m_tableSection;
    m_runButton = nullptr;
    m_runSpinner = nullptr;
    if (!m_table)
        return;
    const ImportTable &table = *m_table;
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("importTableSection"));
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));

    QFrame *fileCard = cardFrame(QStringLiteral("importFileCard"), section);
    auto *fileLayout = new QHBoxLayout(fileCard);
    fileLayout->setContentsMargins(16, 12, 16, 12);
    auto *fileIcon = new QLabel(fileCard);
    fileIcon->setPixmap(iconPixmap(QStringLiteral("document"), theme.primary, 24));
    fileLayout->addWidget(fileIcon);
    auto *fileTexts = new QVBoxLayout;
    auto *fileName = Text::plain(table.fileName, textStyleOf(15, QFont::Bold));
    fileName->setObjectName(QStringLiteral("importFileName"));
    fileTexts->addWidget(fileName);
    auto *counts = Text::plain(QStringLiteral("%1 %2 • %3 %4")
                                   .arg(table.rows.size())
                                   .arg(translateUiLiteral(QStringLiteral("righe")))
                                   .arg(table.headers.size())
                                   .arg(translateUiLiteral(QStringLiteral("colonne"))),
                               textStyleOf(13, QFont::Normal, theme.hintText));
    counts->setObjectName(QStringLiteral("importFileCounts"));
    fileTexts->addWidget(counts);
    fileLayout->addLayout(fileTexts, 1);
    layout->addWidget(fileCard);

    QFrame *mappingCard = cardFrame(QStringLiteral("importMappingCard"), section);
    auto *mappingLayout = new QVBoxLayout(mappingCard);
    mappingLayout->setContentsMargins(16, 12, 16, 12);
    mappingLayout->addWidget(new Text(QStringLiteral("Associazione colonne"), textStyleOf(16, QFont::Bold)));
    auto *mappingHelp = new Text(QStringLiteral("Per ogni colonna del file scegli il campo di destinazione."));
    mappingHelp->setWordWrap(true);
    mappingLayout->addWidget(mappingHelp);
    const QList<FieldOption> &options = fields(m_entityType);
    for (qsizetype column = 0; column < table.headers.size(); ++column) {
        auto *line = new QHBoxLayout;
        line->addWidget(Text::plain(table.headers.at(column), textStyleOf(14, QFont::Bold)), 1);
        auto *fieldLabel = new Text(QStringLiteral("Campo Morvane"), textStyleOf(12, QFont::Normal, theme.hintText));
        line->addWidget(fieldLabel);
        auto *box = new QComboBox(mappingCard);
        box->setObjectName(QStringLiteral("mappingBox%1").arg(column));
        box->setAccessibleName(translateUiLiteral(QStringLiteral("Campo Morvane")));
        box->addItem(translateUiLiteral(QStringLiteral("Ignora colonna")));
        for (const FieldOption &option : options) {
            box->addItem(translateUiLiteral(option.label), option.key);
            if (column < m_mapping.size() && m_mapping.at(column) == option.key)
                box->setCurrentIndex(box->count() - 1);
        }
        connect(box, &QComboBox::activated, this, [this, box, column](int index) {
            const QVariant key = box->itemData(index);
            setMapping(int(column), key.isValid() ? std::optional<QString>(key.toString()) : std::nullopt);
        });
        line->addWidget(box, 1);
        mappingLayout->addLayout(line);
    }
    layout->addWidget(mappingCard);

    QFrame *previewCard = cardFrame(QStringLiteral("importPreviewCard"), section);
    auto *previewLayout = new QVBoxLayout(previewCard);
    previewLayout->setContentsMargins(16, 12, 16, 12);
    previewLayout->addWidget(new Text(QStringLiteral("Anteprima"), textStyleOf(16, QFont::Bold)));
    const int shown = int(std::min<qsizetype>(kPreviewRows, table.rows.size()));
    auto *preview = new QTableWidget(shown, int(table.headers.size()), previewCard);
    preview->setObjectName(QStringLiteral("importPreview"));
    preview->setHorizontalHeaderLabels(table.headers);
    preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview->setTextElideMode(Qt::ElideRight);
    preview->setFixedHeight(300);
    preview->horizontalHeader()->setMaximumSectionSize(220);
    for (int row = 0; row < shown; ++row)
        for (int column = 0; column < table.headers.size(); ++column)
            preview->setItem(row, column, new QTableWidgetItem(table.rows.at(row).at(column)));
    preview->resizeColumnsToContents();
    previewLayout->addWidget(preview);
    layout->addWidget(previewCard);

    auto *runRow = new QHBoxLayout;
    m_runButton = importIconButton(QStringLiteral("checklist"), QStringLiteral("Valida e importa"),
                                   QStringLiteral("importRunButton"), section);
    connect(m_runButton, &QPushButton::clicked, this, [this] { runImport(); });
    runRow->addWidget(m_runButton);
    m_runSpinner = new BusySpinner(18, theme.primary, section);
    m_runSpinner->hide();
    runRow->addWidget(m_runSpinner);
    runRow->addStretch();
    layout->addLayout(runRow);

    m_tableSection = section;
    // After the file button, above the result card and the closing stretch.
    m_column->insertWidget(m_column->count() - (m_resultSection ? 2 : 1), section);
}

void ImportDataPage::rebuildResultSection()
{
    if (!m_column)
        return;
    delete m_resultSection;
    if (!m_result)
        return;
    const ImportResult &result = *m_result;
    QFrame *section = cardFrame(QStringLiteral("importResultCard"), nullptr);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(new Text(QStringLiteral("Risultato importazione"), textStyleOf(16, QFont::Bold)));
    auto *figures = new QHBoxLayout;
    const std::pair<QString, int> values[] = {
        {QStringLiteral("Righe: "), result.totalRows},
        {QStringLiteral("Importate: "), result.imported},
        {QStringLiteral("Duplicati saltati: "), result.skipped},
        {QStringLiteral("Errori: "), int(result.errors.size())},
    };
    int index = 0;
    for (const auto &[literal, value] : values) {
        auto *figure = new Text;
        figure->setObjectName(QStringLiteral("resultFigure%1").arg(index++));
        figure->setText(literal, QString::number(value));
        figures->addWidget(figure);
    }
    figures->addStretch();
    layout->addLayout(figures);
    if (!result.errors.isEmpty()) {
        auto *toggle = new QPushButton(translateUiLiteral(QStringLiteral("Mostra righe non importate")), section);
        toggle->setObjectName(QStringLiteral("showErrorsButton"));
        toggle->setCheckable(true);
        layout->addWidget(toggle);
        auto *list = new QWidget(section);
        list->setObjectName(QStringLiteral("errorLines"));
        auto *listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(0, 0, 0, 0);
        const QColor errorColor = errorTextColor(MorvaneTheme::modeAt(this));
        for (qsizetype i = 0; i < std::min<qsizetype>(kShownErrors, result.errors.size()); ++i) {
            auto *line = new QHBoxLayout;
            auto *icon = new QLabel(list);
            icon->setPixmap(iconPixmap(QStringLiteral("error"), errorColor, 16));
            line->addWidget(icon);
            auto *text = Text::plain(result.errors.at(i), textStyleOf(13));
            text->setObjectName(QStringLiteral("errorLine"));
            text->setWordWrap(true);
            line->addWidget(text, 1);
            listLayout->addLayout(line);
        }
        list->hide();
        connect(toggle, &QPushButton::toggled, list, &QWidget::setVisible);
        layout->addWidget(list);
    }
    m_resultSection = section;
    m_column->insertWidget(m_column->count() - 1, section);
    // The result lands below the table and the button pressed: brought into view.
    scrollIntoView(section);
}

void ImportDataPage::updateControls()
{
    if (!m_fileButton)
        return;
    m_customersSegment->setChecked(m_entityType == ImportEntityType::customers);
    m_systemsSegment->setChecked(m_entityType == ImportEntityType::systems);
    m_customersSegment->setEnabled(!m_importing);
    m_systemsSegment->setEnabled(!m_importing);
    m_fileButton->setText(translateUiLiteral(m_table ? QStringLiteral("Cambia file") : QStringLiteral("Seleziona CSV o Excel")));
    m_fileButton->setVisible(mayEdit());
    m_fileButton->setEnabled(!m_loading && !m_importing);
    m_fileSpinner->setVisible(m_loading && mayEdit());
    if (m_runButton) {
        m_runButton->setText(translateUiLiteral(m_importing ? QStringLiteral("Importazione...") : QStringLiteral("Valida e importa")));
        m_runButton->setEnabled(!m_importing);
        m_runSpinner->setVisible(m_importing);
    }
}

void ImportDataPage::showSnackBar(const QString &text)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(text);
}

void ImportDataPage::setMapping(int column, std::optional<QString> key)
{
    if (column >= 0 && column < m_mapping.size())
        m_mapping[column] = std::move(key);
}

void ImportDataPage::setTable(ImportTable table)
{
    m_mapping = automaticMapping(table.headers, m_entityType);
    m_table = std::move(table);
    m_result.reset();
    rebuildResultSection();
    rebuildTableSection();
    updateControls();
}

QCoro::Task<> ImportDataPage::pickFile()
{
    if (m_loading || m_importing)
        co_return;
    const auto self = m_scope.self(this);
    m_loading = true;
    m_result.reset();
    rebuildResultSection();
    updateControls();
    const std::shared_ptr<ImportDataService> service = m_service;
    try {
        auto picking = service->pickFile();
        std::optional<ImportTable> table = co_await std::move(picking);
        if (!self)
            co_return;
        if (table)
            setTable(std::move(*table));
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(translateUiPrefix(QStringLiteral("Errore apertura file: "), failureMessage(error)));
    }
    if (!self)
        co_return;
    m_loading = false;
    updateControls();
}

void ImportDataPage::changeType(ImportEntityType entityType)
{
    m_entityType = entityType;
    m_table.reset();
    m_result.reset();
    m_mapping.clear();
    fillDefaultTypes();
    rebuildTableSection();
    rebuildResultSection();
    updateControls();
}

QCoro::Task<> ImportDataPage::runImport()
{
    if (!m_table || m_importing)
        co_return;
    const auto self = m_scope.self(this);
    m_importing = true;
    m_result.reset();
    rebuildResultSection();
    updateControls();
    // The import goes on when the page is left mid-way: the service must outlive the page.
    const std::shared_ptr<ImportDataService> service = m_service;
    try {
        const ImportDataService::FieldMapping reversed = reverseMapping(m_mapping, m_entityType);
        const auto has = [&reversed](const char *key) { return reversed.contains(QString::fromLatin1(key)); };
        std::optional<QCoro::Task<ImportResult>> importing;
        if (m_entityType == ImportEntityType::customers) {
            if (!has("full_name") && !has("company_name") && !has("first_name") && !has("last_name"))
                throw AppException(QStringLiteral("Associa almeno una colonna a Nominativo, Nome, Cognome o Ragione sociale."));
            importing.emplace(service->importCustomers(m_company.id(), m_defaultCustomerType, reversed, *m_table));
        } else {
            if (!has("name"))
                throw AppException(QStringLiteral("Associa una colonna al campo \"Nome impianto\"."));
            if (!has("customer_id") && !has("customer_name") && !has("customer_email"))
                throw AppException(QStringLiteral(
                    "Per gli impianti associa almeno un identificatore cliente: ID, Nome/Ragione sociale oppure Email."));
            importing.emplace(service->importSystems(m_company.id(), m_defaultSystemType, reversed, *m_table));
        }
        ImportResult result = co_await std::move(*importing);
        if (!self)
            co_return;
        m_result = std::move(result);
        rebuildResultSection();
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(translateUiPrefix(QStringLiteral("Importazione non avviata: "), failureMessage(error)));
    }
    if (!self)
        co_return;
    m_importing = false;
    updateControls();
}

const QList<ImportDataPage::FieldOption> &ImportDataPage::fields(ImportEntityType entityType)
{
    static const QList<FieldOption> customers{
        {QStringLiteral("customer_type"), QStringLiteral("Tipo cliente")},
        {QStringLiteral("full_name"), QStringLiteral("Nominativo / Nome completo")},
        {QStringLiteral("first_name"), QStringLiteral("Nome")},
        {QStringLiteral("last_name"), QStringLiteral("Cognome")},
        {QStringLiteral("company_name"), QStringLiteral("Ragione sociale")},
        {QStringLiteral("tax_code"), QStringLiteral("Codice fiscale")},
        {QStringLiteral("vat_number"), QStringLiteral("Partita IVA")},
        {QStringLiteral("email"), QStringLiteral("Email")},
        {QStringLiteral("phone"), QStringLiteral("Telefono")},
        {QStringLiteral("mobile"), QStringLiteral("Cellulare")},
        {QStringLiteral("address"), QStringLiteral("Indirizzo")},
        {QStringLiteral("city"), QStringLiteral("Città")},
        {QStringLiteral("province"), QStringLiteral("Provincia")},
        {QStringLiteral("postal_code"), QStringLiteral("CAP")},
        {QStringLiteral("notes"), QStringLiteral("Note")},
    };
    static const QList<FieldOption> systems{
        {QStringLiteral("customer_id"), QStringLiteral("Cliente - ID")},
        {QStringLiteral("customer_name"), QStringLiteral("Cliente - Nome/Ragione sociale")},
        {QStringLiteral("customer_email"), QStringLiteral("Cliente - Email")},
        {QStringLiteral("name"), QStringLiteral("Nome impianto")},
        {QStringLiteral("system_type"), QStringLiteral("Tipo impianto")},
        {QStringLiteral("brand"), QStringLiteral("Marca")},
        {QStringLiteral("model"), QStringLiteral("Modello")},
        {QStringLiteral("serial_number"), QStringLiteral("Numero seriale")},
        {QStringLiteral("address"), QStringLiteral("Indirizzo impianto")},
        {QStringLiteral("city"), QStringLiteral("Comune impianto")},
        {QStringLiteral("province"), QStringLiteral("Provincia impianto")},
        {QStringLiteral("postal_code"), QStringLiteral("CAP impianto")},
        {QStringLiteral("notes"), QStringLiteral("Note")},
    };
    return entityType == ImportEntityType::customers ? customers : systems;
}

QString ImportDataPage::fieldLabel(const QString &key, ImportEntityType entityType)
{
    for (const FieldOption &option : fields(entityType))
        if (option.key == key)
            return option.label;
    return key;
}

QString ImportDataPage::normalizeHeader(const QString &header)
{
    return ImportDataService::normalizeHeader(header, false);
}

bool ImportDataPage::containsAny(const QString &text, const QStringList &aliases)
{
    for (const QString &alias : aliases)
        if (text.contains(alias))
            return true;
    return false;
}

std::optional<QString> ImportDataPage::guessField(const QString &normalizedHeader, ImportEntityType entityType)
{
    for (const QList<Rule> *rules : {entityType == ImportEntityType::customers ? &customerRules() : &systemRules(), &commonRules()})
        for (const Rule &rule : *rules)
            if (containsAny(normalizedHeader, rule.aliases))
                return rule.key;
    return std::nullopt;
}

QList<std::optional<QString>> ImportDataPage::automaticMapping(const QStringList &headers, ImportEntityType entityType)
{
    QList<std::optional<QString>> mapping;
    QStringList taken;
    for (const QString &header : headers) {
        std::optional<QString> key = guessField(normalizeHeader(header), entityType);
        if (key && taken.contains(*key))
            key.reset();
        if (key)
            taken.append(*key);
        mapping.append(key);
    }
    return mapping;
}

ImportDataService::FieldMapping ImportDataPage::reverseMapping(const QList<std::optional<QString>> &mapping,
                                                              ImportEntityType entityType)
{
    ImportDataService::FieldMapping reversed;
    for (qsizetype column = 0; column < mapping.size(); ++column) {
        if (!mapping.at(column))
            continue;
        const QString &key = *mapping.at(column);
        if (reversed.contains(key))
            throw AppException(QStringLiteral("Il campo \"%1\" è associato a più colonne.").arg(fieldLabel(key, entityType)));
        reversed.insert(key, int(column));
    }
    return reversed;
}
