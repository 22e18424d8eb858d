/*
 * Shows one work order and stores its reference quote, photos and files. read() returns a closure
 * that fills m_row and m_canEdit, and refresh() copies both into the widgets that buildBody()
 * made. An upload first stores its file as a customer document and then links that document to the
 * work order. m_unlinkedQuote and m_unlinkedAttachments hold uploads until their link succeeds, so
 * a later press can finish a half-done one. The quote and attachment paths share m_uploading,
 * which disables all three buttons while a file is being sent.
 */
#include "pages/work_orders/work_order_detail_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/work_orders/work_orders_page.h"
#include "screen/message_host.h"
#include "screen/section_page.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

namespace {

// The icon is drawn once, in the ButtonText colour that `palettes` has at this moment. The caption
// starts empty: the attachment buttons get theirs right after creation, the quote button in
// refresh(), because its wording depends on the loaded row.
QPushButton *uploadButton(const QString &name, const QString &icon, const QWidget *palettes, QWidget *parent)
{
    auto *button = new QPushButton(QIcon(iconPixmap(icon, palettes->palette().color(QPalette::ButtonText), 20)),
                                   QString(), parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

LoadingPage::Setup workOrderDetailSetup(BackendClient *client)
{
    LoadingPage::Setup setup;
    // The setup is made before the page's own members exist, so the lambda captures the client
    // pointer and not the page.
    setup.readRights = [client](Company company) {
        return SessionContext::currentPermission(company.id(), company.role(), client);
    };
    setup.names.progress = QStringLiteral("workOrderProgress");
    setup.names.errorText = QStringLiteral("workOrderError");
    setup.names.retry = QStringLiteral("workOrderRetry");
    return setup;
}

} // namespace

// The client is resolved twice because the base constructor needs it before m_client is
// initialised. The services dereference m_client, so it has to stay declared ahead of them in the
// class.
WorkOrderDetailPage::WorkOrderDetailPage(Company company, QString workOrderId, QWidget *parent, BackendClient *client)
    : LoadingPage(std::move(company), workOrderDetailSetup(client ? client : &BackendClient::instance()), parent)
    , m_workOrderId(std::move(workOrderId))
    , m_client(client ? client : &BackendClient::instance())
    , m_service(std::make_shared<WorkOrderService>(*m_client))
    , m_documents(std::make_shared<DocumentService>(*m_client))
{
    m_scope.keep(m_service);
    m_scope.keep(m_documents);
    setObjectName(QStringLiteral("WorkOrderDetailPage"));
    // Called from this body and not from the base constructor, where virtual calls would not yet
    // reach this class's overrides. It comes last so that the services are there for read().
    start();
}

// Builds every widget once, with empty texts; refresh() fills them in later. Only the scroll area
// goes into buildStates(), which is why the top bar lies outside it.
QWidget *WorkOrderDetailPage::buildBody(QWidget *parent)
{
    auto *body = new QWidget(parent);
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The app bar stays through loading and failure, so the user can always leave.
    auto *topBar = new QWidget(body);
    topBar->setObjectName(QStringLiteral("topBar"));
    topBar->setProperty("morvaneRole", QStringLiteral("topBar"));
    auto *topLayout = new QHBoxLayout(topBar);
    topLayout->setContentsMargins(16, 8, 8, 8);
    m_appBarTitle = new Text(QStringLiteral("Commessa"), textStyleOf(20, QFont::Bold));
    m_appBarTitle->setObjectName(QStringLiteral("workOrderAppBarTitle"));
    topLayout->addWidget(m_appBarTitle, 1);
    m_toolbar = new UnifiedSectionActions();
    topLayout->addWidget(m_toolbar);
    addSectionBackButton(topBar);
    SectionPage::markTopBar(topBar);
    outer->addWidget(topBar);

    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("workOrderContent"));
    // The selector names this one widget, so the transparent background does not cascade to the
    // cards and labels inside it.
    m_content->setStyleSheet(QStringLiteral("QWidget#workOrderContent { background: transparent; }"));
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    QFrame *summary = cardFrame(QStringLiteral("workOrderSummary"), m_content);
    auto *summaryRow = new QHBoxLayout(summary);
    summaryRow->addWidget(iconLabel(QStringLiteral("clipboard"), theme.primary, 24, summary), 0, Qt::AlignTop);
    auto *summaryTexts = new QVBoxLayout;
    // Stored data goes into labels made with Text::plain, while the page's fixed wording goes
    // through the Text constructor. refresh() keeps the same split with setPlainText() and
    // setText().
    m_title = Text::plain(QString(), textStyleOf(16, QFont::DemiBold));
    m_title->setObjectName(QStringLiteral("workOrderTitle"));
    m_title->setWordWrap(true);
    summaryTexts->addWidget(m_title);
    m_status = Text::plain(QString(), textStyleOf(13, QFont::Normal, theme.hintText));
    m_status->setObjectName(QStringLiteral("workOrderStatus"));
    summaryTexts->addWidget(m_status);
    summaryRow->addLayout(summaryTexts, 1);
    column->addWidget(summary);

    QFrame *quoteCard = cardFrame(QStringLiteral("workOrderQuoteCard"), m_content);
    auto *quoteColumn = new QVBoxLayout(quoteCard);
    quoteColumn->addWidget(new Text(QStringLiteral("Preventivo"), textStyleOf(15, QFont::Bold)));
    m_quote = Text::plain(QString());
    m_quote->setObjectName(QStringLiteral("workOrderQuote"));
    m_quote->setWordWrap(true);
    quoteColumn->addWidget(m_quote);
    m_quoteButton = uploadButton(QStringLiteral("workOrderQuoteButton"), QStringLiteral("upload_file"), this, quoteCard);
    // A QCoro task starts at once and runs on after its Task object is dropped, so the slot need
    // not hold it. uploadQuote() reports its own failures, as nobody awaits it here.
    connect(m_quoteButton, &QPushButton::clicked, this, [this] { uploadQuote(); });
    quoteColumn->addWidget(m_quoteButton, 0, Qt::AlignLeft);
    auto *quoteNote = new Text(QStringLiteral("Il preventivo viene archiviato anche nei Documenti del cliente."),
                               textStyleOf(12, QFont::Normal, theme.hintText));
    quoteNote->setWordWrap(true);
    quoteColumn->addWidget(quoteNote);
    column->addWidget(quoteCard);

    QFrame *attachments = cardFrame(QStringLiteral("workOrderAttachmentsCard"), m_content);
    auto *attachmentsColumn = new QVBoxLayout(attachments);
    attachmentsColumn->addWidget(new Text(QStringLiteral("Foto e allegati"), textStyleOf(15, QFont::Bold)));
    auto *attachmentButtons = new QHBoxLayout;
    m_photoButton = uploadButton(QStringLiteral("workOrderPhotoButton"), QStringLiteral("photo_camera"), this,
                                 attachments);
    m_photoButton->setText(translateUiLiteral(QStringLiteral("Scatta foto")));
    connect(m_photoButton, &QPushButton::clicked, this, [this] { uploadAttachment(true); });
    attachmentButtons->addWidget(m_photoButton);
    m_fileButton = uploadButton(QStringLiteral("workOrderFileButton"), QStringLiteral("upload_file"), this,
                                attachments);
    m_fileButton->setText(translateUiLiteral(QStringLiteral("Aggiungi file")));
    connect(m_fileButton, &QPushButton::clicked, this, [this] { uploadAttachment(false); });
    attachmentButtons->addWidget(m_fileButton);
    attachmentButtons->addStretch();
    attachmentsColumn->addLayout(attachmentButtons);
    auto *attachmentsNote = new Text(
        QStringLiteral("Gli allegati vengono archiviati anche nei Documenti del cliente e restano collegati alla commessa."),
        textStyleOf(12, QFont::Normal, theme.hintText));
    attachmentsNote->setWordWrap(true);
    attachmentsColumn->addWidget(attachmentsNote);
    column->addWidget(attachments);
    column->addStretch();
    QScrollArea *scroll = seeThroughScrollArea();
    // Not a Tab stop of its own: Tab goes from the page's buttons straight on.
    scroll->setFocusPolicy(Qt::NoFocus);
    // m_content was made without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(m_content);
    outer->addWidget(buildStates(scroll, body), 1);
    return body;
}

WorkOrderDetailPage::~WorkOrderDetailPage() = default;

QString WorkOrderDetailPage::statusLine(const WorkOrder &row)
{
    // Only a missing status becomes "open"; a stored one is shown as it is, so "closed" gives
    // "Stato: closed".
    return translateUiPrefix(QStringLiteral("Stato: "), row.status().value_or(QStringLiteral("open")));
}

QString WorkOrderDetailPage::workOrderTitle() const
{
    // Empty both before the first load and for a row without a title, so callers can join it to a
    // prefix without checking.
    return m_row ? m_row->title().value_or(QString()) : QString();
}

QString WorkOrderDetailPage::customerId() const
{
    return m_row ? m_row->customerId() : QString();
}

QString WorkOrderDetailPage::codeOrTitle() const
{
    // Tests whether a code is present, not whether it has text. Code "C-12" with title "Tetto"
    // gives "C-12", and no code gives "Tetto".
    const std::optional<QString> code = m_row ? m_row->code() : std::nullopt;
    return code ? *code : workOrderTitle();
}

QCoro::Task<LoadingPage::Apply> WorkOrderDetailPage::read(std::optional<MemberPermission> rights)
{
    // The service and id are copied to locals, so nothing is read from the page once the coroutine
    // has been suspended.
    const std::shared_ptr<WorkOrderService> service = m_service;
    const QString id = m_workOrderId;
    auto reading = service->getWorkOrder(id);
    WorkOrder row = co_await std::move(reading);
    // Missing rights count as no permission to edit.
    const bool canEdit = rights && rights->canEditWorkOrders();
    // The row and the edit right are set together in one closure, so refresh() never sees a new
    // row with an old right. The row is moved out of the closure, which is therefore good for a
    // single run.
    co_return [this, row = std::move(row), canEdit]() mutable {
        m_row = std::move(row);
        m_canEdit = canEdit;
    };
}

QCoro::Task<> WorkOrderDetailPage::uploadQuote()
{
    // This method is public and can be called without the button, so the edit right is checked
    // here as well as in refresh(). The row is needed for the customer id and the title the
    // document is filed under.
    if (!m_row || m_uploading || !m_canEdit)
        co_return;
    const auto self = m_scope.self(this);
    // A quote still held here was stored earlier but not linked, so the file picker is skipped and
    // that same upload goes on.
    if (!m_unlinkedQuote) {
        const std::shared_ptr<DocumentService> documents = m_documents;
        std::optional<PendingDocumentFile> file;
        try {
            auto picking = documents->pickFile();
            file = co_await std::move(picking);
        } catch (const std::exception &error) {
            if (self)
                showSnackBar(QStringLiteral("Errore caricamento preventivo: "), failureMessage(error));
            co_return;
        }
        // No file means nothing was picked, which ends quietly without a message.
        if (!self || !file)
            co_return;
        m_unlinkedQuote.emplace(company().id(), std::move(*file));
    }
    m_uploading = true;
    refresh();
    // sendQuote() gets its own copy, so it can reset m_unlinkedQuote while it is still using the
    // upload.
    auto sending = sendQuote(*m_unlinkedQuote);
    co_await std::move(sending);
    // sendQuote() catches standard exceptions itself, so this point is reached after a failed
    // upload too and the buttons come back.
    if (self) {
        m_uploading = false;
        refresh();
    }
}

namespace {

// Links the document before naming it as the quote: if linking throws, the work order keeps its
// previous quote. A retry runs both steps again. All parameters are taken by value, so the
// coroutine owns what it needs and does not depend on the page.
QCoro::Task<> linkWorkOrderQuote(std::shared_ptr<WorkOrderService> service, QString workOrderId, QString documentId,
                                 QString fileName)
{
    auto linking = service->linkDocument(documentId, workOrderId);
    co_await std::move(linking);
    auto setting = service->setQuote(workOrderId, documentId, fileName);
    co_await std::move(setting);
}

} // namespace

QCoro::Task<> WorkOrderDetailPage::sendQuote(AttachmentUpload upload)
{
    const auto self = m_scope.self(this);
    const std::shared_ptr<WorkOrderService> service = m_service;
    const QString workOrderId = m_workOrderId;
    // For title "Tetto" and code "C-12" the document is called "Preventivo • Tetto" and described
    // as "Preventivo di riferimento della commessa C-12".
    try {
        DocumentService::UploadOptions options;
        options.customerId = customerId();
        options.documentArea = QStringLiteral("customer");
        auto storing = upload.store(m_documents, QStringLiteral("Preventivo • ") + workOrderTitle(),
                                    QStringLiteral("preventivo"),
                                    QStringLiteral("Preventivo di riferimento della commessa ") + codeOrTitle(),
                                    std::move(options));
        co_await std::move(storing);
        // Between storing and linking only locals and the upload copy are used, so the link does
        // not need the page to be there still. The page is checked after it, before its members
        // are touched.
        auto linking = upload.link([service, workOrderId, fileName = upload.file().fileName](QString documentId) {
            return linkWorkOrderQuote(service, workOrderId, std::move(documentId), fileName);
        });
        co_await std::move(linking);
        if (!self)
            co_return;
        // Forgotten only once the link has succeeded. The reload then fetches the row with its new
        // quote reference for refresh() to show.
        m_unlinkedQuote.reset();
        auto reloading = load();
        co_await std::move(reloading);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // Not stored: the next press picks a file again.
        if (!upload.storedId())
            m_unlinkedQuote.reset();
        showSnackBar(QStringLiteral("Errore caricamento preventivo: "), failureMessage(error));
    }
}

QCoro::Task<> WorkOrderDetailPage::uploadAttachment(bool photo)
{
    // Same conditions as in uploadQuote(): a loaded row, no upload being sent, and the right to
    // edit.
    if (!m_row || m_uploading || !m_canEdit)
        co_return;
    const auto self = m_scope.self(this);
    // A file is added only when the list is empty, so this page holds at most one waiting
    // attachment.
    if (m_unlinkedAttachments.isEmpty()) {
        const std::shared_ptr<DocumentService> documents = m_documents;
        std::optional<PendingDocumentFile> file;
        try {
            auto picking = photo ? documents->capturePhoto() : documents->pickFile();
            file = co_await std::move(picking);
        } catch (const std::exception &error) {
            if (self)
                showSnackBar(QStringLiteral("Errore caricamento allegato: "), failureMessage(error));
            co_return;
        }
        if (!self || !file)
            co_return;
        // A photo is titled after the work order, for example "Foto commessa • Tetto"; a picked
        // file keeps its own name.
        const QString title =
            photo ? QStringLiteral("Foto commessa • ") + workOrderTitle() : file->fileName;
        m_unlinkedAttachments.append(AttachmentUpload(company().id(), std::move(*file)));
        m_uploading = true;
        refresh();
        auto sending = sendAttachments(title);
        co_await std::move(sending);
    } else {
        // Stored before their link failed: link them, do not store them again.
        m_uploading = true;
        refresh();
        // The title is empty because the waiting file already has its stored document, so no new
        // one is named.
        auto sending = sendAttachments(QString());
        co_await std::move(sending);
    }
    if (self) {
        m_uploading = false;
        refresh();
    }
}

// Works through the waiting attachments in order and stops at the first failure. There is no
// reload at the end, as the page shows no list of attachments.
QCoro::Task<> WorkOrderDetailPage::sendAttachments(QString title)
{
    const auto self = m_scope.self(this);
    const std::shared_ptr<WorkOrderService> service = m_service;
    const std::shared_ptr<DocumentService> documents = m_documents;
    const QString workOrderId = m_workOrderId;
    // Options and description are built before the first await, while the page is certainly there.
    // They are passed on without being moved, since each turn of the loop uses them again.
    DocumentService::UploadOptions options;
    options.customerId = customerId();
    options.documentArea = QStringLiteral("customer");
    const QString description = QStringLiteral("Allegato commessa ") + codeOrTitle();
    try {
        while (!m_unlinkedAttachments.isEmpty()) {
            // A copy, so the entry can change or vanish during the awaits. The retry relies on
            // copies sharing their stored id, because the handler below asks the list's entry and
            // not this copy.
            const AttachmentUpload upload = m_unlinkedAttachments.first();
            auto storing = upload.store(documents, title, QStringLiteral("commessa"), description, options);
            co_await std::move(storing);
            auto linking = upload.link(
                [service, workOrderId](QString documentId) { return service->linkDocument(std::move(documentId), workOrderId); });
            co_await std::move(linking);
            if (!self)
                co_return;
            // Removed only after its link succeeded; if linking throws, the entry stays for the
            // next press.
            m_unlinkedAttachments.removeFirst();
        }
        showSnackBar(QStringLiteral("Allegato archiviato nei Documenti cliente."));
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // Not stored: the next press picks a file again.
        if (!m_unlinkedAttachments.isEmpty() && !m_unlinkedAttachments.first().storedId())
            m_unlinkedAttachments.removeFirst();
        showSnackBar(QStringLiteral("Errore caricamento allegato: "), failureMessage(error));
    }
}

void WorkOrderDetailPage::refresh()
{
    LoadingPage::refresh();
    // Can run before buildBody() has made the widgets. The body is built in one go, so the quote
    // button stands for all the widgets used below.
    if (!m_quoteButton)
        return;
    if (m_row) {
        if (const std::optional<QString> title = m_row->title())
            m_appBarTitle->setPlainText(*title);
        else
            m_appBarTitle->setText(QStringLiteral("Commessa"));
        m_title->setPlainText(WorkOrdersPage::titleOf(*m_row));
        m_status->setPlainText(statusLine(*m_row));
        // A reference of blanks only counts as none: "  " shows the "no quote" text and "Carica
        // preventivo", while "P-7.pdf" shows itself and "Sostituisci preventivo".
        const QString reference = m_row->quoteReference().value_or(QString()).trimmed();
        if (reference.isEmpty())
            m_quote->setText(QStringLiteral("Nessun preventivo associato."));
        else
            m_quote->setPlainText(reference);
        m_quoteButton->setText(translateUiLiteral(reference.isEmpty() ? QStringLiteral("Carica preventivo")
                                                                      : QStringLiteral("Sostituisci preventivo")));
    }
    // Changes are for members who edit work orders; one upload at a time.
    for (QPushButton *button : {m_quoteButton.data(), m_photoButton.data(), m_fileButton.data()}) {
        // A missing right hides the buttons, while a running upload only greys them out, so the
        // layout does not jump during it.
        button->setVisible(m_canEdit);
        button->setEnabled(!m_uploading);
    }
}
