#include "pages/documents/bulk_document_import_page.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "l10n/translate_ui_literal.h"
#include "pages/documents/bulk_import_dialogs.h"
#include "platform/file_selector.h"
#include "platform/platform.h"
#include "screen/confirm_dialog.h"
#include "screen/message_host.h"
#include "screen/section_page.h"
#include "services/documents/document_folder_reader_io.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <chrono>

namespace {

constexpr std::chrono::seconds kShortMessage{4};
constexpr std::chrono::seconds kLongMessage{10};
const QColor kUploadedGreen(0x2E, 0x7D, 0x32);

QPushButton *importActionButton(const QString &icon, const QString &label, const QString &name, QWidget *parent)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent));
    auto *button = new QPushButton(QIcon(iconPixmap(icon, theme.primary, 18)), translateUiLiteral(label), parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Wraps its children onto new lines when the page is narrow.
class WrapRow final : public QWidget
{
public:
    explicit WrapRow(QWidget *parent) : QWidget(parent) {}
    void add(QWidget *child)
    {
        child->setParent(this);
        m_children.append(child);
        relayout(width());
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return const_cast<WrapRow *>(this)->relayout(width, false); }
    QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }
    QSize minimumSizeHint() const override { return QSize(120, heightForWidth(120)); }

protected:
    void resizeEvent(QResizeEvent *) override { relayout(width()); }

private:
    int relayout(int width, bool place = true)
    {
        int x = 0;
        int y = 0;
        int line = 0;
        for (QWidget *child : m_children) {
            const QSize hint = child->sizeHint();
            if (x > 0 && x + hint.width() > width) {
                x = 0;
                y += line + 8;
                line = 0;
            }
            if (place)
                child->setGeometry(x, y, hint.width(), hint.height());
            x += hint.width() + 8;
            line = std::max(line, hint.height());
        }
        return y + line;
    }
    QList<QWidget *> m_children;
};

} // namespace

const QList<std::pair<QString, QString>> BulkDocumentImportPage::kCategories{
    {QStringLiteral("contratto"), QStringLiteral("Contratto")},
    {QStringLiteral("preventivo"), QStringLiteral("Preventivo")},
    {QStringLiteral("fattura"), QStringLiteral("Fattura")},
    {QStringLiteral("certificazione"), QStringLiteral("Certificazione")},
    {QStringLiteral("conformita"), QStringLiteral("Dichiarazione di conformità")},
    {QStringLiteral("manuale"), QStringLiteral("Manuale")},
    {QStringLiteral("schema"), QStringLiteral("Schema")},
    {QStringLiteral("rapportino"), QStringLiteral("Rapportino")},
    {QStringLiteral("foto"), QStringLiteral("Foto")},
    {QStringLiteral("altro"), QStringLiteral("Altro")},
};

BulkDocumentImportPage::BulkDocumentImportPage(Company company, QWidget *parent, BackendClient *client)
    : QWidget(parent)
    , m_company(std::move(company))
    , m_client(client ? client : &BackendClient::instance())
    , m_service(std::make_shared<DocumentService>(*m_client))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("BulkDocumentImportPage"));
    SectionPage::markFrame(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_gate = new MemberFeatureGate(QStringLiteral("import"), [this](QWidget *parent) { return buildAuthorized(parent); });
    m_gate->setTitleBar(QStringLiteral("Importazione massiva documenti"));
    layout->addWidget(m_gate);
    loadReferenceData(); // at once; catches its own failures
}

BulkDocumentImportPage::~BulkDocumentImportPage()
{
    // The rows' list reads m_rowsModel, which goes before the page's children do.
    delete m_gate;
}

QWidget *BulkDocumentImportPage::buildAuthorized(QWidget *parent)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    auto *body = new QWidget(parent);
    body->setObjectName(QStringLiteral("bulkImportBody"));
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *title = new Text(QStringLiteral("Importazione massiva documenti"), textStyleOf(20, QFont::Bold));
    outer->addWidget(sectionTopBar(title, new UnifiedSectionActions({SectionAction::homeButton()}), body));

    auto *stackHolder = new QWidget(body);
    m_stack = new QStackedLayout(stackHolder);
    auto *progressView = new QWidget(stackHolder);
    auto *progressLayout = new QVBoxLayout(progressView);
    auto *spinner = new BusySpinner(32, theme.primary, progressView);
    spinner->setObjectName(QStringLiteral("bulkImportProgress"));
    progressLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(progressView);

    auto *content = new QWidget(stackHolder);
    content->setObjectName(QStringLiteral("bulkImportContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    auto *intro = new QFrame(content);
    intro->setObjectName(QStringLiteral("bulkImportIntro"));
    intro->setStyleSheet(QStringLiteral("QFrame#bulkImportIntro { background: %1; border-radius: 12px; }").arg(theme.card.name()));
    auto *introLayout = new QVBoxLayout(intro);
    introLayout->setContentsMargins(16, 14, 16, 14);
    auto *explanation = new Text(
        QStringLiteral("Aggiungi una o più cartelle. Morvane associa i documenti al cliente usando il nome della cartella, "
                       "non il contenuto dei file. Puoi scegliere una cartella cliente oppure una cartella madre con una "
                       "sottocartella per ogni cliente. Nei casi non riconosciuti usa Cerca cliente."));
    explanation->setWordWrap(true);
    introLayout->addWidget(explanation);
    auto *buttons = new WrapRow(intro);
    m_addFiles = importActionButton(QStringLiteral("document_plus"), QStringLiteral("Aggiungi file"),
                                    QStringLiteral("addFiles"), buttons);
    connect(m_addFiles, &QPushButton::clicked, this, [this] { pickFiles(); });
    buttons->add(m_addFiles);
    m_addFolder = importActionButton(QStringLiteral("folder"), QStringLiteral("Aggiungi cartella"),
                                     QStringLiteral("addFolder"), buttons);
    connect(m_addFolder, &QPushButton::clicked, this, [this] { pickFolder(); });
    buttons->add(m_addFolder);
    m_clear = importActionButton(QStringLiteral("delete"), QStringLiteral("Svuota elenco"), QStringLiteral("clearList"),
                                 buttons);
    connect(m_clear, &QPushButton::clicked, this, [this] { clearList(); });
    buttons->add(m_clear);
    introLayout->addWidget(buttons);
    m_readProgress = new Text(QString(), textStyleOf(13, QFont::Normal));
    m_readProgress->setObjectName(QStringLiteral("folderReadProgress"));
    m_readProgress->hide();
    introLayout->addWidget(m_readProgress);
    column->addWidget(intro);

    // Cards only for the rows on screen: a folder tree of thousands of files stays quick.
    CardListView::Names names;
    names.list = QStringLiteral("bulkImportRows");
    names.empty = QStringLiteral("bulkImportEmpty");
    m_list = new CardListView(&m_rowsModel, names, content);
    m_list->setEmptyText(QStringLiteral("Nessun documento selezionato."));
    m_list->setRowWidget([this](int row, QWidget *parent) { return buildRow(row, parent); });
    column->addWidget(m_list, 1);
    column->addSpacing(72); // room under the last row for the floating button
    m_stack->addWidget(content);
    outer->addWidget(stackHolder, 1);

    m_importButton = new FloatingActionButton(QStringLiteral("upload_file"), QStringLiteral("Importa documenti"), body);
    m_importButton->setObjectName(QStringLiteral("importDocuments"));
    connect(m_importButton, &QPushButton::clicked, this, [this] { importDocuments(); });
    // In place of the icon while a run is under way.
    m_importSpinner = new BusySpinner(16, theme.onPrimary, m_importButton);
    m_importSpinner->setObjectName(QStringLiteral("importSpinner"));
    m_importSpinner->hide();
    body->installEventFilter(this);
    m_body = body;
    rebuildRows();
    return body;
}

bool BulkDocumentImportPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_body && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeImportButton();
    return QWidget::eventFilter(watched, event);
}

void BulkDocumentImportPage::placeImportButton()
{
    if (m_importButton)
        m_importButton->place(!m_loading && !m_candidates.isEmpty());
}

void BulkDocumentImportPage::showSnackBar(const QString &text, std::chrono::milliseconds duration)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(text, duration);
}

QWidget *BulkDocumentImportPage::rowCard(qsizetype row) const
{
    return m_list && row >= 0 && row < m_candidates.size() ? m_list->rowWidget(int(row)) : nullptr;
}

// ---- Reference data and adding files

QCoro::Task<> BulkDocumentImportPage::loadReferenceData()
{
    const auto self = m_scope.self(this);
    const std::shared_ptr<DocumentService> service = m_service;
    const QString companyId = m_company.id();
    std::optional<QString> failure;
    QList<CustomerMatch> customers;
    QList<AppDocument> existing;
    try {
        auto readingCustomers = service->getImportCustomers(companyId);
        customers = co_await std::move(readingCustomers);
        auto documents = service->getDocuments(companyId, QStringLiteral("customer"));
        existing = co_await std::move(documents);
    } catch (const std::exception &error) {
        failure = bulk_import::failureText(error);
    }
    if (!self)
        co_return;
    if (!failure) {
        m_customers = std::move(customers);
        m_existing = std::move(existing);
    }
    m_loading = false;
    if (m_stack)
        m_stack->setCurrentIndex(1);
    updateControls();
    if (failure)
        showSnackBar(translateUiLiteral(QStringLiteral("Errore caricamento archivio: ")) + *failure, kShortMessage);
}

void BulkDocumentImportPage::appendCandidates(QList<ImportCandidate> added)
{
    m_candidates.append(std::move(added));
    rebuildRows();
}

QCoro::Task<> BulkDocumentImportPage::pickFiles()
{
    if (m_importing)
        co_return;
    const auto self = m_scope.self(this);
    auto choosing = Platform::fileSelector().openFiles(QStringLiteral("Seleziona documenti"), DocumentService::kPickExtensions);
    const QStringList paths = co_await std::move(choosing);
    if (!self || paths.isEmpty())
        co_return;
    QList<ImportCandidate> added;
    for (const QString &path : paths) {
        QFile in(path);
        const QString name = QFileInfo(path).fileName();
        if (!in.open(QIODevice::ReadOnly)) {
            showSnackBar(translateUiLiteral(QStringLiteral("Impossibile leggere il file ")) + name, kShortMessage);
            co_return;
        }
        added.append(document_matching::candidateFrom(in.readAll(), name, name, m_customers, m_existing));
    }
    appendCandidates(std::move(added));
}

QCoro::Task<> BulkDocumentImportPage::pickFolder()
{
    if (m_importing || m_reading)
        co_return;
    const auto self = m_scope.self(this);
    auto choosing = Platform::fileSelector().directory(QStringLiteral("Seleziona cartella documenti"));
    const std::optional<QString> path = co_await std::move(choosing);
    if (!self || !path)
        co_return;
    auto asking = FolderModeDialog::ask(this);
    const std::optional<FolderImportMode> mode = co_await std::move(asking);
    if (!self || !mode)
        co_return;

    m_reading = true;
    updateControls();
    std::optional<QString> failure;
    QList<FolderDocumentFile> files;
    try {
        auto reading = readDocumentsFromFolder(*path, [self](int read, int total) {
            if (self && self->m_readProgress) {
                self->m_readProgress->setText(QStringLiteral("Lettura file "),
                                              QString::number(read) + u'/' + QString::number(total));
                self->m_readProgress->show();
            }
        });
        files = co_await std::move(reading);
    } catch (const std::exception &error) {
        failure = bulk_import::failureText(error);
    }
    if (!self)
        co_return;
    m_reading = false;
    if (m_readProgress)
        m_readProgress->hide();
    updateControls();
    if (failure) {
        showSnackBar(*failure, kShortMessage);
        co_return;
    }
    if (files.isEmpty()) {
        showSnackBar(translateUiLiteral(QStringLiteral("La cartella non contiene documenti supportati.")), kShortMessage);
        co_return;
    }
    const QString folderName = folderNameFromPath(*path);
    QList<ImportCandidate> added;
    added.reserve(files.size());
    int unassigned = 0;
    for (const FolderDocumentFile &file : files) {
        const QString key = customerKeyFor(*mode, folderName, file.relativePath);
        added.append(document_matching::candidateFrom(file.bytes, file.name, file.relativePath, m_customers, m_existing, key));
        unassigned += added.last().customerId ? 0 : 1;
    }
    const int count = int(added.size());
    appendCandidates(std::move(added));
    showSnackBar(bulk_import::folderAddedMessage(count, unassigned), kShortMessage);
}

void BulkDocumentImportPage::clearList()
{
    if (m_importing)
        return;
    m_candidates.clear();
    rebuildRows();
}

// ---- Editing rows

void BulkDocumentImportPage::setCustomer(qsizetype row, std::optional<QString> customerId)
{
    if (row < 0 || row >= m_candidates.size())
        return;
    ImportCandidate &candidate = m_candidates[row];
    const CustomerMatch *found = nullptr;
    if (customerId) {
        for (const CustomerMatch &customer : m_customers) {
            if (customer.id == *customerId) {
                found = &customer;
                break;
            }
        }
    }
    candidate.customerId = found ? std::optional<QString>(found->id) : std::nullopt;
    candidate.customerName = found ? std::optional<QString>(found->name) : std::nullopt;
    candidate.confidence = found ? MatchConfidence::manual : MatchConfidence::none;
    candidate.duplicate = document_matching::isDuplicate(candidate, m_existing);
    updateRow(row);
}

void BulkDocumentImportPage::setSelected(qsizetype row, bool selected)
{
    if (m_importing || row < 0 || row >= m_candidates.size())
        return;
    m_candidates[row].selected = selected;
    updateRow(row);
}

void BulkDocumentImportPage::setCategory(qsizetype row, const QString &category)
{
    if (m_importing || row < 0 || row >= m_candidates.size())
        return;
    m_candidates[row].category = category;
    updateRow(row);
}

QCoro::Task<> BulkDocumentImportPage::searchCustomer(qsizetype row)
{
    if (m_importing || row < 0 || row >= m_candidates.size())
        co_return;
    const auto self = m_scope.self(this);
    // The row is found again by its file afterwards: the list may not change meanwhile (modal).
    auto asking = CustomerSearchDialog::ask(m_customers, m_candidates.at(row).customerId, this);
    const CustomerSearchDialog::Choice choice = co_await std::move(asking);
    if (!self || row >= m_candidates.size())
        co_return;
    if (choice.remove)
        setCustomer(row, std::nullopt);
    else if (choice.customer)
        setCustomer(row, choice.customer->id);
}

// ---- The import run

QCoro::Task<> BulkDocumentImportPage::importDocuments()
{
    if (m_importing)
        co_return;
    const auto self = m_scope.self(this);
    const ImportPlan plan = bulk_import::planImport(m_candidates);
    if (plan.selected == 0) {
        showSnackBar(translateUiLiteral(QStringLiteral("Nessun documento selezionato.")), kShortMessage);
        co_return;
    }
    if (plan.toStore.isEmpty()) {
        showSnackBar(bulk_import::nothingToStoreMessage(plan), kShortMessage);
        co_return;
    }
    ConfirmQuestion question;
    question.objectName = QStringLiteral("importSummaryDialog");
    question.title = QStringLiteral("Riepilogo importazione");
    question.text = bulk_import::summaryLines(plan).join(u'\n') + QStringLiteral("\n\n")
                    + translateUiLiteral(QStringLiteral("Gli errori su un singolo file non fermeranno il batch. "
                                                        "Morvane proverà fino a 3 volte ogni caricamento."));
    question.plainText = true;
    question.cancelLabel = QStringLiteral("Annulla");
    question.actionLabel = translateUiLiteral(QStringLiteral("Importa ")) + QString::number(plan.toStore.size());
    question.actionIcon = QIcon(iconPixmap(QStringLiteral("upload_file"), MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).primary, 18));
    auto asking = askToConfirm(this, question);
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return;

    // The rows to store are named by position; the list cannot change while the run goes on.
    m_importing = true;
    m_uploadedCount = 0;
    m_errorCount = 0;
    m_totalToUpload = int(plan.toStore.size());
    for (const qsizetype index : plan.toStore)
        m_candidates[index].error.reset();
    for (const qsizetype index : plan.toStore)
        updateRow(index);
    updateControls();

    const std::shared_ptr<DocumentService> service = m_service;
    const QString companyId = m_company.id();
    int stored = 0;
    int errors = 0;
    for (const qsizetype index : plan.toStore) {
        const ImportCandidate candidate = m_candidates.at(index);
        std::optional<QString> failure;
        try {
            auto storing = bulk_import::uploadCandidateWithRetry(*service, companyId, candidate);
            co_await std::move(storing);
        } catch (const std::exception &error) {
            failure = bulk_import::failureText(error);
        }
        if (!self)
            co_return;
        ImportCandidate &row = m_candidates[index];
        if (failure) {
            row.error = *failure;
            ++errors;
        } else {
            row.uploaded = true;
            row.error.reset();
            ++stored;
        }
        m_uploadedCount = stored;
        m_errorCount = errors;
        updateRow(index);
        updateControls();
    }
    m_importing = false;
    updateControls();
    for (qsizetype i = 0; i < m_candidates.size(); ++i)
        updateRow(i);
    showSnackBar(bulk_import::completedMessage(stored, errors, plan), kLongMessage);

    try {
        auto reloading = service->getDocuments(companyId, QStringLiteral("customer"));
        QList<AppDocument> existing = co_await std::move(reloading);
        if (!self)
            co_return;
        m_existing = std::move(existing);
        refreshDuplicates();
    } catch (const std::exception &) {
        // The marks stay as they were; the run itself is over and reported.
    }
}

void BulkDocumentImportPage::refreshDuplicates()
{
    for (qsizetype i = 0; i < m_candidates.size(); ++i) {
        if (m_candidates.at(i).uploaded)
            continue;
        m_candidates[i].duplicate = document_matching::isDuplicate(m_candidates.at(i), m_existing);
        updateRow(i);
    }
}

// ---- Drawing

void BulkDocumentImportPage::rebuildRows()
{
    QStringList ids;
    ids.reserve(m_candidates.size());
    for (qsizetype i = 0; i < m_candidates.size(); ++i)
        ids.append(QString::number(i));
    QStringList keys(ids.size());
    m_rowsModel.setRows(std::move(ids), keys, keys);
    updateControls();
}

void BulkDocumentImportPage::updateRow(qsizetype index)
{
    // Only a row on screen has a card to show the change.
    if (m_list && m_list->rowWidget(int(index)))
        m_list->rebind();
}

QWidget *BulkDocumentImportPage::buildRow(int index, QWidget *parent)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    const ImportCandidate &candidate = m_candidates.at(index);
    RowWidgets row;
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("bulkImportRow"));
    card->setStyleSheet(QStringLiteral("QFrame#bulkImportRow { background: %1; border-radius: 12px; }").arg(theme.card.name()));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);

    auto *first = new QHBoxLayout;
    row.tick = new QCheckBox(card);
    row.tick->setObjectName(QStringLiteral("rowSelected"));
    row.tick->setAccessibleName(candidate.file.fileName);
    connect(row.tick, &QCheckBox::toggled, this, [this, index](bool on) {
        if (index < m_candidates.size() && m_candidates.at(index).selected != on)
            setSelected(index, on);
    });
    first->addWidget(row.tick, 0, Qt::AlignTop);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *fileName = Text::plain(candidate.file.fileName, textStyleOf(14, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                                 Text::Overflow::Ellipsis, 1);
    fileName->setObjectName(QStringLiteral("rowFileName"));
    names->addWidget(fileName);
    auto *source = Text::plain(candidate.sourceLabel, textStyleOf(12, QFont::Normal), Qt::AlignLeft | Qt::AlignVCenter,
                               Text::Overflow::Ellipsis, 1);
    source->setObjectName(QStringLiteral("rowSource"));
    names->addWidget(source);
    first->addLayout(names, 1);
    row.duplicate = new Text(QStringLiteral("Possibile duplicato"), textStyleOf(12, QFont::DemiBold));
    row.duplicate->setObjectName(QStringLiteral("duplicateChip"));
    row.duplicate->setContentsMargins(8, 2, 8, 2);
    row.duplicate->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 10px;").arg(theme.enabledBorder.name()));
    first->addWidget(row.duplicate, 0, Qt::AlignTop);
    auto *uploaded = new QLabel(card);
    uploaded->setObjectName(QStringLiteral("uploadedMark"));
    uploaded->setPixmap(iconPixmap(QStringLiteral("check_circle"), kUploadedGreen, 22));
    uploaded->setAccessibleName(translateUiLiteral(QStringLiteral("Caricato")));
    row.uploaded = uploaded;
    first->addWidget(uploaded, 0, Qt::AlignTop);
    layout->addLayout(first);

    auto *second = new QHBoxLayout;
    auto *customerColumn = new QVBoxLayout;
    customerColumn->setSpacing(2);
    customerColumn->addWidget(new Text(QStringLiteral("Cliente"), textStyleOf(12, QFont::Normal)));
    row.customer = new QPushButton(card);
    row.customer->setObjectName(QStringLiteral("rowCustomer"));
    row.customer->setIcon(QIcon(iconPixmap(QStringLiteral("search"), theme.hint, 18)));
    row.customer->setLayoutDirection(Qt::RightToLeft); // the search icon at the field's end
    row.customer->setCursor(Qt::PointingHandCursor);
    row.customer->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 10px; background: %1;"
                                               " color: %2; border: 1px solid %3; border-radius: 8px; }")
                                    .arg(theme.inputFill.name(), theme.onSurface.name(), theme.enabledBorder.name()));
    connect(row.customer, &QPushButton::clicked, this, [this, index] { searchCustomer(index); });
    customerColumn->addWidget(row.customer);
    row.customerHelp = new Text(QString(), textStyleOf(11, QFont::Normal));
    row.customerHelp->setObjectName(QStringLiteral("rowCustomerHelp"));
    customerColumn->addWidget(row.customerHelp);
    second->addLayout(customerColumn, 2);
    auto *categoryColumn = new QVBoxLayout;
    categoryColumn->setSpacing(2);
    categoryColumn->addWidget(new Text(QStringLiteral("Categoria"), textStyleOf(12, QFont::Normal)));
    row.category = new QComboBox(card);
    row.category->setObjectName(QStringLiteral("rowCategory"));
    for (const auto &[code, label] : kCategories)
        row.category->addItem(translateUiLiteral(label), code);
    connect(row.category, &QComboBox::activated, this, [this, index](int chosen) {
        setCategory(index, kCategories.value(chosen).first);
    });
    categoryColumn->addWidget(row.category);
    categoryColumn->addStretch(1);
    second->addLayout(categoryColumn, 1);
    layout->addLayout(second);

    row.error = new Text(QString(), textStyleOf(12, QFont::Normal));
    row.error->setObjectName(QStringLiteral("rowError"));
    row.error->setWordWrap(true);
    row.error->setStyleSheet(QStringLiteral("color: %1;").arg(errorTextColor(MorvaneTheme::modeAt(this)).name()));
    layout->addWidget(row.error);
    fillRow(row, candidate);
    return card;
}

void BulkDocumentImportPage::fillRow(const RowWidgets &row, const ImportCandidate &candidate) const
{
    {
        const QSignalBlocker blocker(row.tick.data());
        row.tick->setChecked(candidate.selected);
    }
    row.tick->setEnabled(!m_importing);
    row.duplicate->setVisible(candidate.duplicate);
    row.uploaded->setVisible(candidate.uploaded);
    if (candidate.customerName)
        row.customer->setText(*candidate.customerName); // stored data, never translated
    else
        row.customer->setText(translateUiLiteral(QStringLiteral("Seleziona cliente")));
    row.customer->setEnabled(!m_importing);
    if (!candidate.customerId)
        row.customerHelp->setText(QStringLiteral("Premi per cercare e associare"));
    else if (candidate.confidence == MatchConfidence::high)
        row.customerHelp->setText(QStringLiteral("Riconosciuto automaticamente"));
    else
        row.customerHelp->setText(QStringLiteral("Associazione confermata"));
    {
        const QSignalBlocker blocker(row.category.data());
        row.category->setCurrentIndex(std::max(0, row.category->findData(candidate.category)));
    }
    row.category->setEnabled(!m_importing);
    row.error->setVisible(candidate.error.has_value());
    if (candidate.error)
        row.error->setText(QStringLiteral("Errore: "), *candidate.error);
}

void BulkDocumentImportPage::updateControls()
{
    if (m_stack && !m_loading)
        m_stack->setCurrentIndex(1);
    const bool busy = m_importing || m_reading;
    if (m_addFiles)
        m_addFiles->setEnabled(!busy);
    if (m_addFolder)
        m_addFolder->setEnabled(!busy);
    if (m_clear)
        m_clear->setEnabled(!busy && !m_candidates.isEmpty());
    if (m_importButton) {
        if (m_importing) {
            m_importButton->setText(translateUiLiteral(QStringLiteral("Importazione ")) + QString::number(m_uploadedCount + m_errorCount)
                                    + u'/' + QString::number(m_totalToUpload) + QStringLiteral("..."));
            m_importButton->setIcon(QIcon());
            m_importButton->setStyleSheet(m_importButton->styleSheet().replace(QStringLiteral("padding: 0 20px"),
                                                                               QStringLiteral("padding: 0 20px 0 40px")));
        } else {
            const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
            m_importButton->setText(translateUiLiteral(QStringLiteral("Importa documenti")));
            m_importButton->setIcon(QIcon(iconPixmap(QStringLiteral("upload_file"), theme.onPrimary, 20)));
            m_importButton->setStyleSheet(m_importButton->styleSheet().replace(QStringLiteral("padding: 0 20px 0 40px"),
                                                                               QStringLiteral("padding: 0 20px")));
        }
        m_importButton->setEnabled(!m_importing);
        placeImportButton();
        if (m_importSpinner) {
            m_importSpinner->setVisible(m_importing);
            m_importSpinner->move(16, (m_importButton->height() - m_importSpinner->height()) / 2);
        }
    }
}
