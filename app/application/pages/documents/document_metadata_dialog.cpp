#include "pages/documents/document_metadata_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/documents/documents_page.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "services/documents/document_matching.h"
#include "services/documents/document_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/date_picker_dialog.h"
#include "widgets/controls/labelled_field.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

namespace {

constexpr int kDocumentMetadataContentWidth = 620;

std::optional<QString> chosenId(const QComboBox *choice, int index)
{
    const QString id = choice->itemData(index).toString();
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

void select(QComboBox *choice, const std::optional<QString> &id)
{
    const int index = id ? choice->findData(*id) : 0;
    choice->setCurrentIndex(index < 0 ? 0 : index);
}

QDateTime localMidnight(const QDate &day)
{
    return QDateTime(day, QTime(0, 0));
}

} // namespace

DocumentMetadataDialog::DocumentMetadataDialog(Company company, PendingDocumentFile file,
                                               std::optional<QString> customerId, std::optional<QString> systemId,
                                               QWidget *parent, BackendClient *client)
    : UploadDialog(parent)
    , m_company(std::move(company))
    , m_file(std::move(file))
    , m_fixedCustomerId(std::move(customerId))
    , m_fixedSystemId(std::move(systemId))
    , m_client(client ? client : &BackendClient::instance())
    , m_service(std::make_shared<DocumentService>(*m_client))
    , m_customerId(m_fixedCustomerId)
    , m_systemId(m_fixedSystemId)
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("documentMetadataDialog"));
    resize(kDocumentMetadataContentWidth + 48, 640);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent ? parent : this));

    addHeading(QStringLiteral("Dettagli documento"));

    m_stack = new QStackedWidget(this);
    m_progress = new QWidget(m_stack);
    auto *progressLayout = new QVBoxLayout(m_progress);
    auto *spinner = new BusySpinner(32, theme.primary, m_progress);
    spinner->setObjectName(QStringLiteral("documentOptionsProgress"));
    progressLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(m_progress);

    auto *scroll = new QScrollArea(m_stack);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    m_form = new QWidget;
    m_form->setObjectName(QStringLiteral("documentMetadataForm"));
    m_form->setStyleSheet(QStringLiteral("QWidget#documentMetadataForm { background: transparent; }"));
    auto *column = new QVBoxLayout(m_form);
    column->setSpacing(14);

    m_title = new QLineEdit(m_form);
    m_title->setObjectName(QStringLiteral("documentTitle"));
    m_title->setText(proposedTitle(m_file.fileName));
    m_category = proposedCategory(m_file.fileName);
    column->addWidget(labelledField(QStringLiteral("Titolo *"), m_title, m_form));

    m_categoryChoice = new QComboBox(m_form);
    m_categoryChoice->setObjectName(QStringLiteral("documentCategory"));
    for (const auto &[code, label] : DocumentsPage::kCategories)
        if (code != QLatin1String("all"))
            m_categoryChoice->addItem(translateUiLiteral(label), code);
    connect(m_categoryChoice, &QComboBox::activated, this,
            [this](int index) { setCategory(m_categoryChoice->itemData(index).toString()); });
    column->addWidget(labelledField(QStringLiteral("Categoria"), m_categoryChoice, m_form));

    m_description = new QPlainTextEdit(m_form);
    m_description->setObjectName(QStringLiteral("documentDescription"));
    const int line = m_description->fontMetrics().lineSpacing();
    m_description->setMinimumHeight(line * 2 + 16);
    m_description->setMaximumHeight(line * 4 + 16);
    column->addWidget(labelledField(QStringLiteral("Descrizione"), m_description, m_form));

    m_customerChoice = new QComboBox(m_form);
    m_customerChoice->setObjectName(QStringLiteral("documentCustomer"));
    connect(m_customerChoice, &QComboBox::activated, this,
            [this](int index) { setCustomer(chosenId(m_customerChoice, index)); });
    QWidget *customerBox = labelledField(QStringLiteral("Cliente"), m_customerChoice, m_form);
    customerBox->setVisible(!m_fixedCustomerId);
    column->addWidget(customerBox);

    m_systemChoice = new QComboBox(m_form);
    m_systemChoice->setObjectName(QStringLiteral("documentSystem"));
    m_systemChoice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_systemChoice->setMinimumContentsLength(20);
    connect(m_systemChoice, &QComboBox::activated, this,
            [this](int index) { setSystem(chosenId(m_systemChoice, index)); });
    QWidget *systemBox = labelledField(QStringLiteral("Impianto"), m_systemChoice, m_form);
    systemBox->setVisible(!m_fixedSystemId);
    column->addWidget(systemBox);

    m_interventionChoice = new QComboBox(m_form);
    m_interventionChoice->setObjectName(QStringLiteral("documentIntervention"));
    m_interventionChoice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_interventionChoice->setMinimumContentsLength(20);
    connect(m_interventionChoice, &QComboBox::activated, this,
            [this](int index) { setIntervention(chosenId(m_interventionChoice, index)); });
    column->addWidget(labelledField(QStringLiteral("Intervento"), m_interventionChoice, m_form));

    const QColor ink = palette().color(QPalette::ButtonText);
    auto *dates = new QHBoxLayout;
    dates->setSpacing(12);
    m_documentDateButton = new QPushButton(QIcon(iconPixmap(QStringLiteral("calendar"), ink, 18)), QString(), m_form);
    m_documentDateButton->setObjectName(QStringLiteral("documentDate"));
    connect(m_documentDateButton, &QPushButton::clicked, this, [this] { pickDocumentDate(); });
    dates->addWidget(m_documentDateButton, 1);
    m_expiryButton = new QPushButton(QIcon(iconPixmap(QStringLiteral("event_busy"), ink, 18)), QString(), m_form);
    m_expiryButton->setObjectName(QStringLiteral("documentExpiry"));
    connect(m_expiryButton, &QPushButton::clicked, this, [this] { pickExpiryDate(); });
    dates->addWidget(m_expiryButton, 1);
    column->addLayout(dates);
    m_removeExpiryButton = new QPushButton(translateUiLiteral(QStringLiteral("Rimuovi scadenza")), m_form);
    m_removeExpiryButton->setObjectName(QStringLiteral("removeExpiry"));
    m_removeExpiryButton->setFlat(true);
    connect(m_removeExpiryButton, &QPushButton::clicked, this, [this] { removeExpiry(); });
    column->addWidget(m_removeExpiryButton, 0, Qt::AlignRight);
    column->addStretch();
    scroll->setWidget(m_form);
    m_stack->addWidget(scroll);
    this->column()->addWidget(m_stack, 1);

    addUploadButtons([this] { save(); });

    fillChoices();
    refresh();
    loadOptions(); // catches its own failures
}

DocumentMetadataDialog::~DocumentMetadataDialog() = default;

QCoro::Task<std::optional<bool>> DocumentMetadataDialog::ask(Company company, PendingDocumentFile file,
                                                            std::optional<QString> customerId,
                                                            std::optional<QString> systemId, QWidget *parent)
{
    return UploadDialog::ask(new DocumentMetadataDialog(std::move(company), std::move(file), std::move(customerId),
                                              std::move(systemId), parent), parent);
}

QString DocumentMetadataDialog::proposedCategory(const QString &fileName)
{
    // The bulk import's rule, so one photo is filed as the same photo among many.
    return document_matching::detectCategory(fileName);
}

QString DocumentMetadataDialog::proposedTitle(const QString &fileName)
{
    QString title = fileName;
    const qsizetype dot = title.lastIndexOf(u'.');
    // Only a final "." followed by at least one character is an extension.
    if (dot >= 0 && dot < title.size() - 1)
        title.truncate(dot);
    return title.replace(u'_', u' ');
}

QCoro::Task<> DocumentMetadataDialog::loadOptions()
{
    const auto self = m_scope.self(this);
    const std::shared_ptr<DocumentService> service = m_service;
    const QString companyId = m_company.id();
    try {
        auto reading = service->getLinkOptions(companyId);
        DocumentLinkOptions options = co_await std::move(reading);
        if (!self)
            co_return;
        m_options = std::move(options);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // The document can still be stored without links.
        m_error = failureMessage(error);
    }
    m_loadingOptions = false;
    fillChoices();
    refresh();
}

QList<DocumentLinkOption> DocumentMetadataDialog::filteredSystems() const
{
    if (!m_options)
        return {};
    if (!m_customerId)
        return m_options->systems;
    QList<DocumentLinkOption> systems;
    for (const DocumentLinkOption &system : m_options->systems)
        if (system.parentId == m_customerId)
            systems.append(system);
    return systems;
}

void DocumentMetadataDialog::fillChoices()
{
    const auto fill = [](QComboBox *choice, const QString &none, const QList<DocumentLinkOption> &options,
                         const std::optional<QString> &chosen) {
        const QSignalBlocker blocker(choice);
        choice->clear();
        choice->addItem(translateUiLiteral(none), QString());
        for (const DocumentLinkOption &option : options)
            choice->addItem(option.label, option.id);
        select(choice, chosen);
    };
    fill(m_customerChoice, QStringLiteral("Nessun cliente"), m_options ? m_options->customers : QList<DocumentLinkOption>(),
         m_customerId);
    fill(m_systemChoice, QStringLiteral("Nessun impianto"), filteredSystems(), m_systemId);
    fill(m_interventionChoice, QStringLiteral("Nessun intervento"),
         m_options ? m_options->interventions : QList<DocumentLinkOption>(), m_interventionId);
    const QSignalBlocker blocker(m_categoryChoice);
    m_categoryChoice->setCurrentIndex(std::max(0, m_categoryChoice->findData(m_category)));
}

void DocumentMetadataDialog::setCustomer(std::optional<QString> id)
{
    m_customerId = std::move(id);
    m_systemId.reset();
    m_interventionId.reset();
    fillChoices();
}

void DocumentMetadataDialog::setSystem(std::optional<QString> id)
{
    m_systemId = std::move(id);
    m_interventionId.reset();
    fillChoices();
}

void DocumentMetadataDialog::setIntervention(std::optional<QString> id)
{
    m_interventionId = std::move(id);
    fillChoices();
}

void DocumentMetadataDialog::setCategory(const QString &code)
{
    m_category = code;
    fillChoices();
}

QCoro::Task<> DocumentMetadataDialog::pickDocumentDate()
{
    const auto self = m_scope.self(this);
    const QDate today = Platform::clock().now().toLocalTime().date();
    const QDate current = m_documentDate ? m_documentDate->date() : today;
    auto picking = DatePickerDialog::pick(current, QDate(2000, 1, 1), QDate(2100, 1, 1), this);
    const std::optional<QDate> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    m_documentDate = localMidnight(*picked);
    refresh();
}

QCoro::Task<> DocumentMetadataDialog::pickExpiryDate()
{
    const auto self = m_scope.self(this);
    const QDate today = Platform::clock().now().toLocalTime().date();
    const QDate current = m_expiryDate ? m_expiryDate->date() : today.addDays(365);
    auto picking = DatePickerDialog::pick(current, today.addDays(-3650), QDate(2200, 1, 1), this);
    const std::optional<QDate> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    m_expiryDate = localMidnight(*picked);
    refresh();
}

void DocumentMetadataDialog::removeExpiry()
{
    m_expiryDate.reset();
    refresh();
}

QCoro::Task<> DocumentMetadataDialog::save()
{
    if (isSaving() || m_loadingOptions)
        co_return;
    const QString title = m_title->text().trimmed();
    if (title.isEmpty()) {
        setError(QStringLiteral("Inserisci il titolo del documento."));
        co_return;
    }
    setError(std::nullopt);

    DocumentService::UploadOptions options;
    options.customerId = m_customerId;
    options.systemId = m_systemId;
    options.interventionId = m_interventionId;
    options.documentDate = m_documentDate;
    options.expiresAt = m_expiryDate;
    const QString companyId = m_company.id();
    const QString description = m_description->toPlainText();
    auto storing = upload(m_service, companyId, m_file, title, m_category, description, options);
    co_await std::move(storing);
}

void DocumentMetadataDialog::refresh()
{
    m_stack->setCurrentIndex(m_loadingOptions ? 0 : 1);
    m_documentDateButton->setText(m_documentDate ? DocumentsPage::formatDate(*m_documentDate)
                                                 : translateUiLiteral(QStringLiteral("Data documento")));
    m_expiryButton->setText(m_expiryDate ? DocumentsPage::formatDate(*m_expiryDate)
                                         : translateUiLiteral(QStringLiteral("Scadenza")));
    m_removeExpiryButton->setVisible(m_expiryDate.has_value());
    showError(m_error, m_error == QStringLiteral("Inserisci il titolo del documento."));
    setFieldEnabled(saveButton(), !m_loadingOptions);
}
