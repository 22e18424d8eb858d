/*
 * Records an activity: customer, optional work order, start and end, texts and attached files.
 * Choosing a customer loads that customer's work orders, and refresh() brings the widgets in line
 * with the state after each change. save() checks the input and writeAll() first inserts the
 * entry, then stores and links the files one by one. m_activityId marks the point of no return:
 * once set, the entry's fields are locked, and a further save goes on with the files without
 * inserting again. open() runs the dialog and reports whether an entry was written.
 */
#include "pages/activities/activity_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "models/activities/activity_time.h"
#include "pages/customers/customer_field.h"
#include "pages/page_values.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/date_time_picker.h"
#include "widgets/controls/load_state_stack.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/customers/customer_search_field.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// The form's width; the dialog opens 48 pixels wider.
constexpr int kActivityContentWidth = 720;

// Takes over the caption and the field: both end up as children of the returned box.
QWidget *captionedField(Text *caption, QWidget *field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    caption->setParent(box);
    caption->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    column->addWidget(caption);
    column->addWidget(field);
    return box;
}

// Limits the height between two line counts, with 16 pixels added for the frame and margins. At a
// line spacing of 17, 3 to 6 lines give 67 to 118 pixels.
QPlainTextEdit *multiLine(const QString &objectName, int minLines, int maxLines, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(objectName);
    const int line = edit->fontMetrics().lineSpacing();
    edit->setMinimumHeight(line * minLines + 16);
    edit->setMaximumHeight(line * maxLines + 16);
    return edit;
}

// A work order's entry: code and title, blank ones left out, joined by " • ".
QString workOrderEntry(const WorkOrder &row)
{
    QStringList parts;
    for (const std::optional<QString> &part : {row.code(), row.title()})
        if (part && !part->trimmed().isEmpty())
            parts.append(*part);
    return parts.join(QStringLiteral(" • "));
}

} // namespace

ActivityDialog::ActivityDialog(Company company, QString userId, QWidget *parent, BackendClient *client)
    : FormDialog(parent)
    , m_company(std::move(company))
    , m_userId(std::move(userId))
    , m_client(client ? client : &BackendClient::instance())
    , m_customerService(std::make_shared<CustomerService>(*m_client))
    , m_service(std::make_shared<ActivityService>(*m_client))
    , m_documents(std::make_shared<DocumentService>(*m_client))
{
    // The scope is handed the three services that the dialog's coroutines wait on.
    m_scope.keep(m_customerService);
    m_scope.keep(m_service);
    m_scope.keep(m_documents);
    setObjectName(QStringLiteral("activityDialog"));
    resize(kActivityContentWidth + 48, 640);
    // Proposes the hour that has just ended: opened at 10:30, the form shows 09:30 to 10:30. The
    // start is derived from the end, so the clock is read once and the gap is exactly 3600
    // seconds.
    m_endedAt = Platform::clock().now().toLocalTime();
    m_startedAt = m_endedAt.addSecs(-3600);
    addHeading(QStringLiteral("Registra attività"), QStringLiteral("activityDialogTitle"));

    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent ? parent : this));
    const QColor ink = palette().color(QPalette::ButtonText);
    const CustomerForm parts =
        buildCustomerForm(this, QStringLiteral("activity"), 14, [this] { loadCustomers(); }, [this] { refresh(); });
    m_stack = parts.stack;
    QWidget *form = parts.form;
    QVBoxLayout *column = parts.column;
    connect(m_customer, &CustomerField::chosen, this, [this](const std::optional<Customer> &customer) {
        // Never another customer's work orders: the list empties now and only the answer to this
        // change may fill it.
        m_workOrderId.reset();
        m_workOrders.clear();
        // Raised even when the customer is cleared, so an answer still on its way for the former
        // customer is out of date at once.
        const quint64 request = ++m_workOrderRequest;
        fillWorkOrders();
        if (customer)
            loadWorkOrders(customer->id(), request); // catches its own failures
    });

    m_workOrderField = new QComboBox(form);
    m_workOrderField->setObjectName(QStringLiteral("activityWorkOrder"));
    // `activated` reports a choice made by the user, not an index set by the program, so
    // fillWorkOrders() does not come back here.
    connect(m_workOrderField, &QComboBox::activated, this, [this](int index) { chooseWorkOrder(index); });
    column->addWidget(captionedField(new Text(QStringLiteral("Commessa (facoltativa)")), m_workOrderField, form));

    const QIcon clock(iconPixmap(QStringLiteral("list_clock"), ink, 20));
    // Kept as a member so that layoutChanged() can turn the two tiles from side by side to one
    // above the other.
    m_tilesRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_tilesRow->setSpacing(12);
    m_startTile = new QPushButton(clock, QString(), form);
    m_startTile->setObjectName(QStringLiteral("activityStart"));
    connect(m_startTile, &QPushButton::clicked, this, [this] { pickDateTime(true); });
    m_tilesRow->addWidget(captionedField(new Text(QStringLiteral("Inizio")), m_startTile, form), 1);
    m_endTile = new QPushButton(clock, QString(), form);
    m_endTile->setObjectName(QStringLiteral("activityEnd"));
    connect(m_endTile, &QPushButton::clicked, this, [this] { pickDateTime(false); });
    m_tilesRow->addWidget(captionedField(new Text(QStringLiteral("Fine")), m_endTile, form), 1);
    column->addLayout(m_tilesRow);

    m_workedTime = new Text(QString(), textStyleOf(14, QFont::DemiBold));
    m_workedTime->setObjectName(QStringLiteral("activityWorkedTime"));
    column->addWidget(m_workedTime);

    m_work = multiLine(QStringLiteral("activityWork"), 3, 6, form);
    column->addWidget(captionedField(new Text(QStringLiteral("Lavoro svolto *")), m_work, form));
    m_materials = multiLine(QStringLiteral("activityMaterials"), 2, 4, form);
    m_materialsLabel = new Text(QStringLiteral("Materiali aggiuntivi utilizzati"));
    column->addWidget(captionedField(m_materialsLabel, m_materials, form));
    m_notes = multiLine(QStringLiteral("activityNotes"), 2, 4, form);
    column->addWidget(captionedField(new Text(QStringLiteral("Note")), m_notes, form));

    auto *files = new QFrame(form);
    files->setObjectName(QStringLiteral("activityFilesCard"));
    files->setProperty("morvaneRole", QStringLiteral("card"));
    auto *filesColumn = new QVBoxLayout(files);
    filesColumn->addWidget(new Text(QStringLiteral("Foto e materiale"), textStyleOf(15, QFont::Bold)));
    auto *fileButtons = new QHBoxLayout;
    m_photoButton = new QPushButton(QIcon(iconPixmap(QStringLiteral("photo_camera"), ink, 18)),
                                    translateUiLiteral(QStringLiteral("Scatta foto")), files);
    m_photoButton->setObjectName(QStringLiteral("activityPhotoButton"));
    connect(m_photoButton, &QPushButton::clicked, this, [this] { capturePhoto(); });
    fileButtons->addWidget(m_photoButton);
    m_fileButton = new QPushButton(QIcon(iconPixmap(QStringLiteral("link"), ink, 18)),
                                   translateUiLiteral(QStringLiteral("Aggiungi file")), files);
    m_fileButton->setObjectName(QStringLiteral("activityFileButton"));
    connect(m_fileButton, &QPushButton::clicked, this, [this] { addFile(); });
    fileButtons->addWidget(m_fileButton);
    fileButtons->addStretch();
    filesColumn->addLayout(fileButtons);
    m_pendingText = new Text(QString(), textStyleOf(13, QFont::Normal, theme.hintText));
    m_pendingText->setObjectName(QStringLiteral("activityPendingFiles"));
    m_pendingText->setWordWrap(true);
    filesColumn->addWidget(m_pendingText);
    column->addWidget(files);
    // The local `column` is the form's own and hides the method; `this->column()` is the dialog's.
    placeCustomerForm(parts, this->column());

    addButtons(QStringLiteral("Salva attività"), {}, [this] { save(); });
    setCompactRule({720, kActivityContentWidth, 72, m_stack});

    // From here on all the widgets that refresh() writes to exist; it must not run earlier.
    fillWorkOrders();
    refresh();
    loadCustomers(); // catches its own failures
}

ActivityDialog::~ActivityDialog() = default;

// Gives true when an entry was written, false on "Annulla" and none when dismissed otherwise. If
// the entry was inserted but a file failed and the user then presses "Annulla", both flags are set
// and the result is true, so the caller still reloads its list.
QCoro::Task<std::optional<bool>> ActivityDialog::open(Company company, QString userId, QWidget *parent)
{
    // The flags are shared with the handlers because the dialog itself cannot be asked once run()
    // is over.
    auto *dialog = new ActivityDialog(std::move(company), std::move(userId), windowOf(parent));
    // Read when the dialog closes: it is deleted afterwards.
    auto cancelled = std::make_shared<bool>(false);
    auto written = std::make_shared<bool>(false);
    QObject::connect(dialog->cancelButton(), &QPushButton::clicked, dialog, [cancelled] { *cancelled = true; });
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, written] { *written = dialog->m_activityId.has_value(); });
    auto running = run(dialog, parent);
    const bool accepted = co_await std::move(running);
    // An entry written before a later step failed is in the list, however the dialog closes.
    if (accepted || *written)
        co_return true;
    if (*cancelled)
        co_return false;
    co_return std::nullopt;
}

// Converted to local time first, so a time held in UTC is shown as the user's clock had it.
QString ActivityDialog::format(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("dd/MM/yyyy  HH:mm"));
}

// The span is end minus start in seconds, 5400 for 09:00 to 10:30, and is negative while the end
// lies before the start.
QString ActivityDialog::workedTimeText(const QDateTime &startedAt, const QDateTime &endedAt)
{
    return translateUiPrefix(QStringLiteral("Ore lavorate: "), ActivityTime::spanLabel(startedAt.secsTo(endedAt)));
}

Text *ActivityDialog::loadErrorText() const
{
    return m_stack->errorView();
}

QList<PendingDocumentFile> ActivityDialog::pendingFiles() const
{
    QList<PendingDocumentFile> files;
    for (const AttachmentUpload &upload : m_uploads)
        files.append(upload.file());
    return files;
}

QCoro::Task<> ActivityDialog::loadCustomers()
{
    auto loading = m_customer->load(m_customerService, m_company.id());
    co_await std::move(loading);
}

// Fills the list for one customer. `request` is the counter's value at the time of the choice; the
// local `service` keeps the service alive even if the dialog closes during the wait.
QCoro::Task<> ActivityDialog::loadWorkOrders(QString customerId, quint64 request)
{
    const auto self = m_scope.self(this);
    const std::shared_ptr<ActivityService> service = m_service;
    try {
        auto reading = service->getCustomerWorkOrders(m_company.id(), customerId);
        QList<WorkOrder> rows = co_await std::move(reading);
        // Answers can arrive out of order. If A was asked as request 1 and B as request 2, A's
        // late answer finds the counter at 2 and is dropped, so B's list is not overwritten.
        if (!self || request != m_workOrderRequest || this->customerId() != customerId)
            co_return;
        m_workOrders = std::move(rows);
        m_workOrderId.reset();
        fillWorkOrders();
    } catch (const std::exception &error) {
        // A failure for a customer no longer chosen is of no interest to the user and stays
        // silent.
        if (self && request == m_workOrderRequest)
            showMessage(QStringLiteral("Errore: "), failureMessage(error));
    }
}

// The box has one entry per row in the same order, so its index is also the index into
// m_workOrders. -1 and anything past the end are ignored, as is any choice after the entry is
// written.
void ActivityDialog::chooseWorkOrder(int index)
{
    if (m_activityId || index < 0 || index >= m_workOrders.size())
        return;
    m_workOrderId = m_workOrders.at(index).id();
    fillWorkOrders();
}

// Rebuilds the box from m_workOrders and m_workOrderId, which hold the truth; the box merely shows
// it.
void ActivityDialog::fillWorkOrders()
{
    // Clearing and refilling changes the current index several times; none of that should look
    // like a choice.
    const QSignalBlocker blocker(m_workOrderField);
    m_workOrderField->clear();
    int chosen = -1;
    for (int i = 0; i < m_workOrders.size(); ++i) {
        const WorkOrder &row = m_workOrders.at(i);
        m_workOrderField->addItem(workOrderEntry(row)); // stored values, shown as stored
        if (m_workOrderId && row.id() == *m_workOrderId)
            chosen = i;
    }
    // QComboBox selects the first item added to an empty box. Setting -1 undoes that, so an
    // optional work order is not shown as chosen when m_workOrderId is empty.
    m_workOrderField->setCurrentIndex(chosen);
}

// Waits for the picker; a dismissed picker gives no value and both times stay as they were.
QCoro::Task<> ActivityDialog::pickDateTime(bool start)
{
    const auto self = m_scope.self(this);
    auto choosing = chooseDateTime(start ? m_startedAt : m_endedAt, this);
    const std::optional<QDateTime> picked = co_await std::move(choosing);
    if (!self || !picked)
        co_return;
    applyPicked(start, *picked);
}

// A new start pushes the end along if it would no longer lie after it: with an end of 13:30, a
// start of 14:00 moves the end to 15:00, while a start of 12:00 leaves it. A new end is taken as
// picked, even before the start; save() refuses such a pair.
void ActivityDialog::applyPicked(bool start, const QDateTime &value)
{
    if (m_activityId)
        return; // the written entry keeps its times
    if (start) {
        m_startedAt = value;
        if (m_endedAt <= m_startedAt)
            m_endedAt = m_startedAt.addSecs(3600);
    } else {
        m_endedAt = value;
    }
    refresh();
}

QCoro::Task<> ActivityDialog::addFile()
{
    auto adding = addPending(false);
    co_await std::move(adding);
}

QCoro::Task<> ActivityDialog::capturePhoto()
{
    auto adding = addPending(true);
    co_await std::move(adding);
}

// Shared by both buttons, which differ in where the file comes from. The file is just queued here;
// writeAll() uploads it on saving.
QCoro::Task<> ActivityDialog::addPending(bool photo)
{
    const auto self = m_scope.self(this);
    const std::shared_ptr<DocumentService> documents = m_documents;
    try {
        auto picking = photo ? documents->capturePhoto() : documents->pickFile();
        std::optional<PendingDocumentFile> file = co_await std::move(picking);
        // No file means the user backed out of the choice, which is not an error.
        if (!self || !file)
            co_return;
        // Works after the entry is written too, so a file can still be added before another press
        // of save.
        m_uploads.append(AttachmentUpload(m_company.id(), std::move(*file)));
        refresh();
    } catch (const std::exception &error) {
        if (self)
            showMessage(QStringLiteral("Errore: "), failureMessage(error));
    }
}

// Checks in order and stops at the first problem, before anything is written. The dialog closes
// when runSave() reports success; otherwise it stays open.
QCoro::Task<> ActivityDialog::save()
{
    // A second press during a save is ignored, as is a save while the customers are loading or
    // have failed to load.
    if (isSaving() || m_customer->isLoading() || m_customer->failure())
        co_return;
    // Text of blanks alone counts as missing.
    const std::optional<QString> work = page_values::trimmedOrNone(m_work->toPlainText());
    if (!customerId() || !work) {
        showMessage(QStringLiteral("Seleziona il cliente e descrivi il lavoro svolto."));
        co_return;
    }
    // Equal times are refused too: an entry must have a length above zero.
    if (m_endedAt <= m_startedAt) {
        showMessage(QStringLiteral("L’ora di fine deve essere successiva all’ora di inizio."));
        co_return;
    }
    // The draft names the user who did the work, so nothing is written without one.
    if (m_userId.isEmpty())
        co_return;

    // A snapshot: what is typed while the save is running does not reach it.
    ActivityDraft draft{m_company.id(),
                        *customerId(),
                        m_workOrderId,
                        m_userId,
                        m_startedAt,
                        m_endedAt,
                        *work,
                        page_values::trimmedOrNone(m_materials->toPlainText()),
                        page_values::trimmedOrNone(m_notes->toPlainText())};
    // Every field and pending file stays on a failure, for a second press that goes on from there.
    auto saving = runSave([this, draft] { return writeAll(draft); }, QStringLiteral("Errore: "));
    if (co_await std::move(saving))
        accept();
}

// Can be run again after a failure. The first run inserts the entry and later ones skip that step,
// so one dialog produces one entry however often the files need another try. The draft is taken by
// value, as it must last through all the waits.
QCoro::Task<> ActivityDialog::writeAll(ActivityDraft draft)
{
    const auto self = m_scope.self(this);
    const std::shared_ptr<ActivityService> service = m_service;
    const std::shared_ptr<DocumentService> documents = m_documents;
    if (!m_activityId) {
        auto inserting = service->insertActivity(draft);
        QString id = co_await std::move(inserting);
        if (!self)
            co_return;
        // Set right after the insert and before any file, so that a failing upload cannot lead to
        // a second insert.
        m_activityId = std::move(id);
        m_savedDescription = draft.workDescription;
        // The files are filed under the draft's customer, so the choice is fixed from now on.
        m_customer->setLocked(true);
        refresh();
    }
    // One file after the other; what an earlier press stored or linked is not done again.
    const QList<AttachmentUpload> uploads = m_uploads;
    // The list, id and description are copied because the loop waits between files: addPending()
    // may append to m_uploads meanwhile, which would upset an iteration over the member.
    const QString activityId = *m_activityId;
    const QString description = m_savedDescription;
    for (const AttachmentUpload &upload : uploads) {
        const PendingDocumentFile &file = upload.file();
        DocumentService::UploadOptions options;
        options.customerId = draft.customerId;
        options.documentArea = QStringLiteral("customer");
        // Camera pictures get a common title, other files their own name. The description is the
        // one written with the entry.
        auto storing = upload.store(documents,
                                    file.sourceType == QLatin1String("camera") ? QStringLiteral("Foto attività")
                                                                               : file.fileName,
                                    QStringLiteral("attivita"), description, std::move(options));
        co_await std::move(storing);
        if (!self)
            co_return;
        // Linking needs the id of the stored document, so it comes after storing. The lambda owns
        // the service and the activity id and does not depend on the dialog.
        auto linking = upload.link([service, activityId](QString documentId) {
            return service->linkDocument(std::move(documentId), activityId);
        });
        co_await std::move(linking);
        if (!self)
            co_return;
    }
}

// The argument is not needed: refresh() works out what is enabled from the state itself, including
// an entry written by a save that later failed.
void ActivityDialog::savingChanged(bool)
{
    refresh();
}

// In a narrow dialog the time tiles are stacked and the longest caption is shortened.
void ActivityDialog::layoutChanged(bool compact)
{
    m_tilesRow->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_materialsLabel->setText(compact ? QStringLiteral("Materiali aggiuntivi")
                                      : QStringLiteral("Materiali aggiuntivi utilizzati"));
}

// Derives what is shown from the members and can be called at any time once the form is built. It
// changes no data, so repeated calls do no harm.
void ActivityDialog::refresh()
{
    const bool customersRead = showCustomersState(m_stack);
    m_startTile->setText(format(m_startedAt));
    m_endTile->setText(format(m_endedAt));
    m_workedTime->setPlainText(workedTimeText(m_startedAt, m_endedAt));
    // Once the entry is written its own fields stay as written; files may still be added.
    const bool editable = !m_activityId;
    setFieldEnabled(m_workOrderField, editable);
    setFieldEnabled(m_startTile, editable);
    setFieldEnabled(m_endTile, editable);
    // Read-only instead of disabled, so the written texts can still be scrolled and copied.
    m_work->setReadOnly(!editable);
    m_materials->setReadOnly(!editable);
    m_notes->setReadOnly(!editable);
    m_pendingText->setVisible(!m_uploads.isEmpty());
    if (!m_uploads.isEmpty())
        m_pendingText->setPlainText(
            QString::number(m_uploads.size())
            + translateUiLiteral(QStringLiteral(" allegati pronti per l’archiviazione nei documenti cliente.")));
    // Saving depends on the customers having been read, not on the entry being unwritten, because
    // a further press is how the remaining files are stored.
    setFieldEnabled(saveButton(), customersRead);
}
