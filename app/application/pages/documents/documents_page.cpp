/*
 * Lists a company's documents with search, filters, upload, import and deletion, or becomes the
 * library's start screen when no option narrows it. On the ListPage base, read fetches the
 * documents and returns an Apply that stores them and fills the card model, whose row test looks
 * them up by index in m_documents. Because of those indexes, m_documents and the model's rows must
 * change together, m_documents first. Uploads run from chooseUploadSource through acquire to the
 * metadata dialog or the bulk import, and what was stored is read back by a reload. Methods that
 * wait test a guarded pointer before touching the page again.
 */
#include "pages/documents/documents_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/documents/document_actions.h"
#include "pages/documents/document_metadata_dialog.h"
#include "pages/documents/documents_hub_page.h"
#include "pages/documents/multi_page_scan.h"
#include "pages/documents/upload_source_sheet.h"
#include "pages/lists/member_rights_reader.h"
#include "pages/page_values.h"
#include "screen/confirm_dialog.h"
#include "screen/navigator.h"
#include "services/documents/document_service.h"
#include "utils/app_exception.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/controls/round_icon.h"
#include "widgets/documents/document_card_actions.h"
#include "widgets/section/mobile_section_menu.h"
#include "widgets/section/section_icon.h"
#include "widgets/text/text.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

const QString kNoViewRight = QStringLiteral("Non hai il permesso di visualizzare i documenti.");

// A document can pass several values: one with a customer and a system shows under both "customer"
// and "system". "company" needs all three ids to be absent, and a value not named here, such as
// "all", lets everything pass.
bool passesLink(const AppDocument &document, const QString &link)
{
    if (link == QLatin1String("company"))
        return !document.customerId() && !document.systemId() && !document.interventionId();
    if (link == QLatin1String("customer"))
        return document.customerId().has_value();
    if (link == QLatin1String("system"))
        return document.systemId().has_value();
    if (link == QLatin1String("intervention"))
        return document.interventionId().has_value();
    return true;
}

// The search text is not tested here: the model gets it separately and matches it against the
// search keys.
bool documentPasses(const AppDocument &document, const DocumentsPageFilter &filter)
{
    return (filter.category == QLatin1String("all") || document.category() == filter.category)
        && passesLink(document, filter.link);
}

QStringList searchKeysOf(const QList<AppDocument> &documents)
{
    QStringList keys;
    keys.reserve(documents.size());
    for (const AppDocument &document : documents)
        keys.append(DocumentsPage::searchKeyOf(document));
    return keys;
}

} // namespace

// Serves both the category combo, in this order, and categoryLabel. "all" is a filter value only
// and is skipped when a document's label is looked up.
const QList<std::pair<QString, QString>> DocumentsPage::kCategories{
    {QStringLiteral("all"), QStringLiteral("Tutte")},
    {QStringLiteral("contratto"), QStringLiteral("Contratti")},
    {QStringLiteral("preventivo"), QStringLiteral("Preventivi")},
    {QStringLiteral("fattura"), QStringLiteral("Fatture")},
    {QStringLiteral("certificazione"), QStringLiteral("Certificazioni")},
    {QStringLiteral("conformita"), QStringLiteral("Dichiarazioni di conformità")},
    {QStringLiteral("manuale"), QStringLiteral("Manuali")},
    {QStringLiteral("schema"), QStringLiteral("Schemi")},
    {QStringLiteral("rapportino"), QStringLiteral("Rapportini")},
    {QStringLiteral("foto"), QStringLiteral("Foto")},
    {QStringLiteral("altro"), QStringLiteral("Altro")},
};

const QList<std::pair<QString, QString>> DocumentsPage::kLinkFilters{
    {QStringLiteral("all"), QStringLiteral("Tutti")},
    {QStringLiteral("company"), QStringLiteral("Azienda")},
    {QStringLiteral("customer"), QStringLiteral("Clienti")},
    {QStringLiteral("system"), QStringLiteral("Impianti")},
    {QStringLiteral("intervention"), QStringLiteral("Interventi")},
};

// Runs while the ListPage base is being constructed, before m_options exists, so it works out the
// root case from options itself. That test must stay equal to isRootLibrary, or a page would get a
// list's setup with the hub as its body.
ListPage::Setup DocumentsPage::setupFor(const Options &options, BackendClient *client)
{
    const bool root = !options.embedded && !options.unassignedOnly && !options.customerId && !options.systemId;
    Setup setup;
    setup.title = QStringLiteral("Documenti");
    setup.titleSuffix = options.titleSuffix;
    // The start screen draws its own bar, states and tiles.
    setup.embedded = options.embedded || root;
    setup.mainShowsStates = root;
    setup.capability = QStringLiteral("can_view_documents");
    // The root page leaves these unset: it has no list to search, and its hub offers the import in
    // its own toolbar.
    if (!root) {
        setup.searchPlaceholder = QStringLiteral("Cerca documento");
        setup.emptyText = QStringLiteral("Nessun documento");
        setup.actionIcon = QStringLiteral("add");
        setup.actionLabel = options.embedded ? QStringLiteral("Aggiungi") : QStringLiteral("Carica documento");
    }
    setup.readRights = memberRightsReader(client);
    Names &names = setup.names;
    names.body = QStringLiteral("documentsBody");
    names.title = QStringLiteral("documentsTitle");
    names.search = QStringLiteral("documentSearch");
    names.progress = QStringLiteral("documentsProgress");
    names.actionButton = QStringLiteral("addDocumentButton");
    names.list.list = QStringLiteral("documentList");
    names.list.empty = QStringLiteral("documentsEmpty");
    names.list.card.card = QStringLiteral("documentCard");
    names.list.card.picture = QStringLiteral("documentAvatar");
    names.list.card.title = QStringLiteral("documentTitle");
    names.list.card.trailing = QStringLiteral("documentActions");
    names.list.card.details = {QStringLiteral("documentLine1"), QStringLiteral("documentLine2")};
    return setup;
}

// The base is initialised before the members, so setupFor still sees options whole although
// m_options moves from it afterwards. The service is built on m_client, which therefore has to be
// declared ahead of m_service.
DocumentsPage::DocumentsPage(const SessionContext &context, Options options, QWidget *parent, BackendClient *client)
    : ListPage(context, setupFor(options, client), parent)
    , m_options(std::move(options))
    , m_client(client ? client : &BackendClient::instance())
    , m_service(std::make_shared<DocumentService>(*m_client))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("DocumentsPage"));
    // A row is an index into m_documents. The test reads m_filter each time it runs, so a changed
    // filter needs a refilter but no new test.
    listModel().setRowTest([this](int row) { return documentPasses(m_documents.at(row), m_filter); });
    // Comes last, once the service and the row test are in place. During ListPage's own
    // constructor a virtual call would not yet reach the overrides of this class.
    start();
}

QPushButton *DocumentsPage::addButton() const
{
    return actionButton();
}

bool DocumentsPage::isRootLibrary() const
{
    return !m_options.embedded && !m_options.unassignedOnly && !m_options.customerId && !m_options.systemId;
}

// Unknown codes fall back to "Altro", and so does "all", whose label "Tutte" names a filter choice
// and not a category.
QString DocumentsPage::categoryLabel(const QString &code)
{
    for (const auto &[key, label] : kCategories)
        if (key == code && key != QLatin1String("all"))
            return label;
    return QStringLiteral("Altro");
}

// Converts to local time before taking the day: 23:30 UTC on the last day of a month shows as the
// first of the next month at UTC+1.
QString DocumentsPage::formatDate(const QDateTime &time)
{
    return time.toLocalTime().date().toString(QStringLiteral("dd/MM/yyyy"));
}

// Works in steps of 1024 with one decimal: 1023 gives "1023 B", 1536 gives "1.5 KB" and 1048576
// gives "1.0 MB". The unit is chosen before rounding, so 1048575 reads "1024.0 KB". MB is the
// largest unit, so 5 × 1024³ bytes read "5120.0 MB".
QString DocumentsPage::formatBytes(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    const double kb = double(bytes) / 1024.0;
    if (kb >= 1024.0)
        return QString::number(kb / 1024.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(kb, 'f', 1) + QStringLiteral(" KB");
}

// The category goes in by its label from kCategories, not by its code, and without the translation
// that cardLines applies to it.
QString DocumentsPage::searchKeyOf(const AppDocument &document)
{
    const QString category = categoryLabel(document.category());
    return CardListModel::searchKey(
        {document.title(), page_values::viewOf(document.description()), document.fileName(),
         page_values::viewOf(document.customerName()), page_values::viewOf(document.siteName()),
         page_values::viewOf(document.systemName()), page_values::viewOf(document.interventionSummary()), category});
}

// The ids, search keys and titles are parallel lists: entry i of each belongs to documents[i], so
// searchKeys must be made from the same list in the same order. For the page's own model the
// documents must already be in m_documents, because its row test reads them there.
void DocumentsPage::setRows(CardListModel &model, const QList<AppDocument> &documents, QStringList searchKeys,
                            const Filter &filter)
{
    QStringList ids, titles;
    ids.reserve(documents.size());
    titles.reserve(documents.size());
    for (const AppDocument &document : documents) {
        ids.append(document.id());
        titles.append(document.title());
    }
    // By lower-cased title, code unit by code unit; equal titles keep the read order.
    model.setDescending(!filter.ascending);
    model.setRows(std::move(ids), std::move(searchKeys), std::move(titles));
}

// Gives the page's filtering and order without needing a page, through a temporary model set up
// like the page's own. The row test may capture by reference because the model does not outlive
// this call.
QList<AppDocument> DocumentsPage::visibleDocuments(const QList<AppDocument> &documents, const Filter &filter)
{
    CardListModel model;
    model.setRowTest([&documents, &filter](int row) { return documentPasses(documents.at(row), filter); });
    setRows(model, documents, searchKeysOf(documents), filter);
    model.setQuery(filter.search);
    return model.visibleOf(documents);
}

QList<AppDocument> DocumentsPage::visibleDocuments() const
{
    return shownRows(m_documents);
}

// The search text is taken from the page at the moment of asking; the copy keeps m_filter itself
// unchanged.
DocumentsPage::Filter DocumentsPage::filter() const
{
    Filter shown = m_filter;
    shown.search = searchText();
    return shown;
}

// Gives one to three lines: category, file name and size; then the linked names that are present;
// then the expiry. A contract of 1536 bytes starts with "Contratti • a.pdf • 1.5 KB" before
// translation. With no linked name the expiry moves up to second place.
QStringList DocumentsPage::cardLines(const AppDocument &document)
{
    QStringList lines;
    lines.append(QStringList{translateUiLiteral(categoryLabel(document.category())), document.fileName(),
                             formatBytes(document.fileSize())}
                     .join(QStringLiteral(" • ")));
    QStringList links;
    for (const std::optional<QString> &part : {document.customerName(), document.siteName(), document.systemName(),
                                               document.interventionSummary()})
        if (part && !part->isEmpty())
            links.append(*part);
    if (!links.isEmpty())
        lines.append(links.join(QStringLiteral(" • ")));
    if (const std::optional<QDateTime> &expires = document.expiresAt()) {
        const QString date = formatDate(*expires);
        // Expired is asked first, so an expired document is not announced as about to expire,
        // whatever isExpiringSoon answers for it.
        if (document.isExpired())
            lines.append(translateUiPrefix(QStringLiteral("Scaduto il "), date));
        else if (document.isExpiringSoon())
            lines.append(translateUiPrefix(QStringLiteral("In scadenza il "), date));
        else
            lines.append(translateUiPrefix(QStringLiteral("Scadenza "), date));
    }
    return lines;
}

// Built from visibleDocuments, so the filters and the search apply to the print as they do on
// screen.
QStringList DocumentsPage::printLines() const
{
    QStringList lines;
    for (const AppDocument &document : visibleDocuments())
        lines.append(document.title() + QStringLiteral(" • ") + document.customerName().value_or(QString()));
    return lines;
}

// Rights that are not known give no refusal; the message comes only when they are present and
// exclude viewing.
std::optional<QString> DocumentsPage::refusal(const std::optional<MemberPermission> &rights) const
{
    if (rights && !rights->canViewDocuments())
        return kNoViewRight;
    return std::nullopt;
}

QCoro::Task<ListPage::Apply> DocumentsPage::read(std::optional<MemberPermission>)
{
    // The start screen reads no documents: its tiles lead to the lists that do.
    if (isRootLibrary())
        co_return Apply();
    // Copied before the wait, since the page may go while the call runs. After it, only locals are
    // used, and this is merely captured for the Apply.
    const std::shared_ptr<DocumentService> service = m_service;
    const QString companyId = company().id();
    const Options options = m_options;
    auto reading = service->getDocuments(companyId, QStringLiteral("customer"), options.customerId, options.systemId,
                                         options.unassignedOnly);
    QList<AppDocument> documents = co_await std::move(reading);
    // Keys made once per read, off the keystrokes.
    QStringList keys = searchKeysOf(documents);
    // The page's state changes when the Apply runs, not here. m_documents is replaced ahead of
    // setRows because the row test reads it. Both captures are moved out, so an Apply is good for
    // one run.
    co_return [this, documents = std::move(documents), keys = std::move(keys)]() mutable {
        m_documents = std::move(documents);
        setRows(listModel(), m_documents, std::move(keys), m_filter);
    };
}

void DocumentsPage::landed()
{
    // The flag limits this to once per page; otherwise the sheet would reopen at every later
    // landing, such as the one after a stored upload. Without the edit right the flag stays unset,
    // so a later landing that has the right still opens the sheet.
    if (m_options.openUploadOnStart && !m_uploadOpenedOnStart && canEdit()) {
        m_uploadOpenedOnStart = true;
        // After the next frame, so the page is on screen under the sheet; a page already taken off
        // its navigator opens nothing.
        QTimer::singleShot(0, this, [this] {
            if (!Navigator::hasLeft(this))
                chooseUploadSource();
        });
    }
}

QCoro::Task<> DocumentsPage::openDocument(AppDocument document)
{
    auto showing = document_actions::open(this, std::move(document));
    co_await std::move(showing);
}

QCoro::Task<> DocumentsPage::download(AppDocument document)
{
    // Hands over a guarded pointer and a share in the service, so neither dangles if the page goes
    // while the copy is being saved.
    auto saving = document_actions::saveCopy(m_scope.self(this), m_service, std::move(document));
    co_await std::move(saving);
}

QCoro::Task<> DocumentsPage::remove(AppDocument document)
{
    if (!canEdit())
        co_return;
    const auto self = m_scope.self(this);
    // Taken, like the question, before document is moved into the call below; the id is needed
    // after the wait to find the entry again.
    const QString id = document.id();
    const QString question = translateUiLiteral(QStringLiteral("Vuoi eliminare ")) + u'"' + document.title()
        + QStringLiteral("\"?\n") + translateUiLiteral(QStringLiteral("Il file non sarà più disponibile agli utenti."));
    auto removing = document_actions::removeAfterAsking(m_scope.self(this), m_service, std::move(document),
                                                        QStringLiteral("deleteDocumentDialog"),
                                                        QStringLiteral("Elimina documento"), question);
    const bool removed = co_await std::move(removing);
    if (!removed || !self)
        co_return;
    // The entry is dropped here instead of reading the list again. Rows behind it move up by one,
    // so the model gets all its rows anew: with the old ones the row test would look at the wrong
    // document or past the end.
    m_documents.removeIf([&id](const AppDocument &item) { return item.id() == id; });
    setRows(listModel(), m_documents, searchKeysOf(m_documents), m_filter);
    refresh();
}

// The code of the chosen entry picks the path in acquire: "bulk" leads to importBulk, anything
// else to a single file and its metadata dialog. Without a choice nothing further happens.
QCoro::Task<> DocumentsPage::chooseUploadSource()
{
    if (!canEdit())
        co_return;
    const auto self = m_scope.self(this);
    auto asking = document_actions::askSource(
        this, QStringLiteral("Aggiungi documento"),
        {{QStringLiteral("file"), QStringLiteral("upload_file"), QStringLiteral("Carica file"),
          QStringLiteral("PDF, Word, Excel, immagini e altri file."), true},
         {QStringLiteral("bulk"), QStringLiteral("library_add"), QStringLiteral("Importazione massiva"),
          QStringLiteral("Seleziona più file e assegna automaticamente quelli riconosciuti ai clienti."), true}});
    const std::optional<QString> source = co_await std::move(asking);
    if (!source || !self)
        co_return;
    auto acquiring = acquire(*source);
    co_await std::move(acquiring);
}

QCoro::Task<> DocumentsPage::acquire(QString source)
{
    // Asked again because the rights may have changed while the sheet was open.
    if (!canEdit())
        co_return;
    if (source == QLatin1String("bulk")) {
        auto importing = importBulk();
        co_await std::move(importing);
        co_return;
    }
    const auto self = m_scope.self(this);
    auto acquiring = document_actions::acquireFile(m_scope.self(this), m_service, source,
                                                   QStringLiteral("Vuoi fotografare un’altra pagina dello stesso documento?"),
                                                   QStringLiteral("Errore acquisizione documento: "));
    std::optional<PendingDocumentFile> file = co_await std::move(acquiring);
    if (!file || !self)
        co_return;
    auto describing = openMetadataDialog(std::move(*file));
    co_await std::move(describing);
}

QCoro::Task<std::optional<PendingDocumentFile>> DocumentsPage::captureMultiPageScan()
{
    // The leading :: picks the free function; the bare name would find this method instead.
    auto scanning = ::captureMultiPageScan(m_scope.self(this), m_service,
                                           QStringLiteral("Vuoi fotografare un’altra pagina dello stesso documento?"));
    std::optional<PendingDocumentFile> file = co_await std::move(scanning);
    co_return file;
}

QCoro::Task<> DocumentsPage::openMetadataDialog(PendingDocumentFile file)
{
    const auto self = m_scope.self(this);
    auto asking = DocumentMetadataDialog::ask(company(), std::move(file), m_options.customerId, m_options.systemId,
                                              this);
    const std::optional<bool> stored = co_await std::move(asking);
    // An empty answer and false both count as not stored, so only a stored document causes the
    // reload.
    if (!self || stored != true)
        co_return;
    auto reloading = load();
    co_await std::move(reloading);
}

// Picks files, matches them to customers, asks for confirmation and then imports. The service and
// the company id are local copies, so the later steps do not read them through a page that may be
// gone; self is tested before the page itself is used again.
QCoro::Task<> DocumentsPage::importBulk()
{
    if (!canEdit())
        co_return;
    const auto self = m_scope.self(this);
    const std::shared_ptr<DocumentService> service = m_service;
    const QString companyId = company().id();
    try {
        auto picking = service->pickFiles();
        QList<PendingDocumentFile> files = co_await std::move(picking);
        if (files.isEmpty() || !self)
            co_return;
        // Counted now, because the next statement moves files into the matching call.
        const qsizetype total = files.size();
        auto matching = service->matchFilesToCustomers(companyId, std::move(files));
        QList<BulkDocumentMatch> matches = co_await std::move(matching);
        const auto matched = std::count_if(matches.cbegin(), matches.cend(),
                                           [](const BulkDocumentMatch &match) { return match.customerId.has_value(); });
        if (!self)
            co_return;

        ConfirmQuestion question;
        question.objectName = QStringLiteral("bulkImportDialog");
        question.title = QStringLiteral("Importazione massiva");
        // With 5 files picked and 3 matched, the Italian text begins "3 file su 5 sono stati
        // associati automaticamente".
        question.text = QString::number(matched) + QStringLiteral(" file su ") + QString::number(total)
            + translateUiLiteral(QStringLiteral(
                " sono stati associati automaticamente con confidenza alta. I file dubbi non verranno assegnati "
                "automaticamente."));
        question.plainText = true;
        question.cancelLabel = QStringLiteral("Annulla");
        question.actionLabel = QStringLiteral("Importa riconosciuti");
        // With no match the dialog still appears and tells the user so, but there is nothing to
        // confirm.
        question.actionEnabled = matched > 0;
        auto asking = askToConfirm(window(), std::move(question));
        const bool confirmed = co_await std::move(asking);
        if (!confirmed || !self)
            co_return;

        // All matches are handed over, those without a customer included; the result gives
        // separate counts for imported and unmatched files.
        auto importing = service->importMatchedDocuments(companyId, std::move(matches));
        const BulkDocumentImportResult result = co_await std::move(importing);
        if (!self)
            co_return;
        auto reloading = load();
        co_await std::move(reloading);
        if (self)
            showSnackBar(translateUiLiteral(QStringLiteral("Importati ")), QString::number(result.imported)
                             + translateUiLiteral(QStringLiteral(" documenti. ")) + QString::number(result.unmatched)
                             + translateUiLiteral(QStringLiteral(" file non assegnati perché dubbi.")));
    } catch (const BulkImportException &error) {
        // This handler stands ahead of the std::exception one because it alone can report
        // importedBefore.
        if (!self)
            co_return;
        // Files stored before the failure stay stored: say how many, and show them.
        showSnackBar(QStringLiteral("Errore importazione massiva: "),
                     translateErrorMessage(error.text()) + u' ' + translateUiLiteral(QStringLiteral("Importati ")) + QString::number(error.importedBefore())
                         + translateUiLiteral(QStringLiteral(" documenti prima dell’errore.")));
        // Started without waiting, as C++ allows no co_await inside a catch block. A QCoro task
        // starts running when called, so the reload still happens.
        load();
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(QStringLiteral("Errore importazione massiva: "), failureMessage(error));
    }
}

// Works on the documents already read, with no new request. m_filter has to be set before
// refilter, because the row test reads it.
void DocumentsPage::setCategoryFilter(const QString &code)
{
    m_filter.category = code;
    listModel().refilter();
    refresh();
}

void DocumentsPage::setLinkFilter(const QString &value)
{
    m_filter.link = value;
    listModel().refilter();
    refresh();
}

// Embedded pages keep their order. Only the direction changes here, so the same rows stay visible
// and no refilter is needed.
void DocumentsPage::toggleSort()
{
    if (m_options.embedded)
        return;
    m_filter.ascending = !m_filter.ascending;
    listModel().setDescending(!m_filter.ascending);
    refresh();
}

// Sets m_hub for the root page only, which is what refreshBody goes by; other pages show the list
// they are given.
QWidget *DocumentsPage::buildMain(CardListView *list, QWidget *parent)
{
    if (!isRootLibrary())
        return list;
    const auto self = m_scope.self(this);
    DocumentsHubPage::Requests requests;
    requests.retry = [self] {
        if (self)
            self->load();
    };
    requests.importDocuments = [self] {
        if (self)
            self->chooseUploadSource();
    };
    // unassignedOnly makes isRootLibrary false for the new page, so it opens as a searchable list
    // and not as another hub. The page has no parent here; the hub's pushPage passes it to the
    // navigator or deletes it.
    requests.unassignedPage = [](const SessionContext &context) -> QWidget * {
        Options options;
        options.titleSuffix = QStringLiteral("Senza cliente");
        options.unassignedOnly = true;
        return new DocumentsPage(context, options);
    };
    m_hub = new DocumentsHubPage(company(), std::move(requests), parent);
    // The hub shows the library in place of the list; the list stays the page's, hidden, so the
    // body still owns (and frees) it.
    list->setParent(m_hub);
    // The hide is explicit because Qt would otherwise show the list together with its new parent.
    list->hide();
    return m_hub;
}

QWidget *DocumentsPage::buildFilters(QWidget *parent)
{
    if (isRootLibrary())
        return nullptr;
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("documentFilters"));
    auto *filters = new QHBoxLayout(row);
    filters->setContentsMargins(0, 0, 0, 0);
    filters->setSpacing(12);
    // Makes a captioned combo whose entries show the translated text and carry the code as item
    // data. The handlers read the data, so filtering does not depend on the language shown.
    const auto choice = [row](const QString &label, const QString &objectName,
                              const QList<std::pair<QString, QString>> &table) {
        auto *box = new QWidget(row);
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->setSpacing(4);
        auto *caption = new Text(label, box);
        caption->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
        boxLayout->addWidget(caption);
        auto *combo = new QComboBox(box);
        combo->setObjectName(objectName);
        for (const auto &[code, text] : table)
            combo->addItem(translateUiLiteral(text), code);
        boxLayout->addWidget(combo);
        return std::make_pair(box, combo);
    };
    auto [categoryBox, category] = choice(QStringLiteral("Categoria"), QStringLiteral("categoryFilter"), kCategories);
    m_categoryChoice = category;
    // activated fires when the user chooses an entry, not when code changes the index, so setting
    // the combo from code does not filter.
    connect(category, &QComboBox::activated, this,
            [this](int index) { setCategoryFilter(m_categoryChoice->itemData(index).toString()); });
    filters->addWidget(categoryBox, 1);
    // The root page has already returned, so passing this test means unassignedOnly is set: only
    // that list offers the link filter. Embedded pages and those of one customer or system go
    // without it.
    if (!m_options.embedded && !m_options.customerId && !m_options.systemId) {
        auto [linkBox, link] = choice(QStringLiteral("Collegamento"), QStringLiteral("linkFilter"), kLinkFilters);
        m_linkChoice = link;
        connect(link, &QComboBox::activated, this,
                [this](int index) { setLinkFilter(m_linkChoice->itemData(index).toString()); });
        filters->addWidget(linkBox, 1);
    }
    return row;
}

// The coroutine takes its own copy of the document, so a reload while it is open cannot change it.
// The task is not awaited and runs on by itself.
void DocumentsPage::activate(int row)
{
    if (row < m_documents.size())
        openDocument(m_documents.at(row));
}

ListCard::Content DocumentsPage::describe(int row)
{
    return buildDocumentCard(row);
}

ListCard::Content DocumentsPage::buildDocumentCard(int row)
{
    const AppDocument &document = m_documents.at(row);
    ListCard::Content content;
    content.title = document.title();
    const QString source = document.sourceType();
    const QString icon = source == QLatin1String("camera") ? QStringLiteral("photo_camera")
        : source == QLatin1String("scan")                  ? QStringLiteral("document_scanner")
                                                           : QStringLiteral("document");
    const bool narrow = isNarrow();
    content.picture = roundIconPixmap(icon, narrow ? 17 : 20, narrow ? 18 : 22, palette());
    for (const QString &line : cardLines(document))
        content.details.append({line, QString()});
    // The actions find the document when used, so a card that keeps its widget acts on the
    // document as it stands then.
    const auto self = m_scope.self(this);
    const QString id = document.id();
    // Looks the id up at the moment of the press and returns a copy. It is empty when the page is
    // gone or the document is no longer listed, and then the action does nothing. A found document
    // means the page is alive, so the actions below use self without testing it again.
    const auto current = [self, id]() -> std::optional<AppDocument> {
        if (self)
            for (const AppDocument &shown : std::as_const(self->m_documents))
                if (shown.id() == id)
                    return shown;
        return std::nullopt;
    };
    DocumentCardActions actions;
    actions.onOpen = [self, current] {
        if (const std::optional<AppDocument> found = current())
            self->openDocument(*found);
    };
    actions.onDownload = [self, current] {
        if (const std::optional<AppDocument> found = current())
            self->download(*found);
    };
    // Left unset without the edit right; remove still checks the right itself when it is called.
    if (canEdit())
        actions.onDelete = [self, current] {
            if (const std::optional<AppDocument> found = current())
                self->remove(*found);
        };
    content.trailing = [actions](QWidget *parent) { return actions.build(parent); };
    // The edit right is part of the key because the actions differ with it: for id 7, gaining the
    // right turns "7|view" into "7|edit", so the actions without deletion are not taken for the
    // new ones.
    content.trailingKey = id + (canEdit() ? QStringLiteral("|edit") : QStringLiteral("|view"));
    return content;
}

void DocumentsPage::fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options)
{
    const auto self = m_scope.self(this);
    MobileSectionMenu menu = listMenu(QStringLiteral("Elenco documenti"));
    // Made when printing: a keystroke does not copy the list.
    menu.printLines = [self] { return self ? self->printLines() : QStringList(); };
    // The label names the order a press leads to, which is the opposite of the current one.
    menu.actions.append({m_filter.ascending ? QStringLiteral("Ordina Z-A") : QStringLiteral("Ordina A-Z"),
                         SectionIcon::Sort, {}, [self] {
                             if (self)
                                 self->toggleSort();
                         }});
    if (canEdit())
        menu.actions.append({QStringLiteral("Importa documentazioni"), SectionIcon::Upload, {},
                             [self]() -> QCoro::Task<> {
                                 // self is read only before the wait, so the coroutine no longer
                                 // needs the closure once chooseUploadSource has started.
                                 if (self)
                                     co_await self->chooseUploadSource();
                             }});
    offerFilters(options);
    endToolbar(actions, std::move(menu));
}

void DocumentsPage::refreshBody()
{
    // A page without a hub has nothing to pass on. The hub does not look up rights, loading or
    // error itself, so changes to them reach it through this call.
    if (m_hub)
        m_hub->setState(permission(), isLoading(), error());
}
