#include "pages/activities/activity_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "models/activities/activity_time.h"
#include "pages/page_values.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "utils/uuid_v4.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/date_time_picker.h"
#include "widgets/controls/dialog_buttons.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/customers/customer_search_field.h"
#include "widgets/section/section_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>

namespace {

constexpr int kActivityContentWidth = 720;
constexpr int kActivityCompactWidth = 720;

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
QString workOrderEntry(const QJsonObject &row)
{
    QStringList parts;
    for (const QString &key : {QStringLiteral("code"), QStringLiteral("title")}) {
        const QJsonValue value = row.value(key);
        if (value.isString() && !value.toString().trimmed().isEmpty())
            parts.append(value.toString());
    }
    return parts.join(QStringLiteral(" • "));
}

} // namespace

ActivityDialog::ActivityDialog(Company company, QWidget *parent, BackendClient *client)
    : QDialog(parent)
    , m_company(std::move(company))
    , m_client(client ? client : &BackendClient::instance())
    , m_customerService(std::make_shared<CustomerService>(*m_client))
    , m_service(std::make_shared<ActivityService>(*m_client))
    , m_documents(std::make_shared<DocumentService>(*m_client))
{
    setObjectName(QStringLiteral("activityDialog"));
    setWindowTitle(translateUiLiteral(QStringLiteral("Registra attività")));
    setModal(true);
    resize(kActivityContentWidth + 48, 640);
    m_endedAt = Platform::clock().now().toLocalTime();
    m_startedAt = m_endedAt.addSecs(-3600);

    auto *outer = new QVBoxLayout(this);
    auto *heading = new Text(QStringLiteral("Registra attività"), textStyleOf(20, QFont::Bold));
    heading->setObjectName(QStringLiteral("activityDialogTitle"));
    heading->setWordWrap(false);
    heading->setOverflow(Text::Overflow::Ellipsis);
    heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // one line, cut when narrow
    outer->addWidget(heading);

    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent ? parent : this));
    const QColor ink = palette().color(QPalette::ButtonText);
    m_stack = new QStackedWidget(this);

    m_progress = new QWidget(m_stack);
    auto *progressLayout = new QVBoxLayout(m_progress);
    auto *spinner = new BusySpinner(32, theme.primary, m_progress);
    spinner->setObjectName(QStringLiteral("activityDialogProgress"));
    progressLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(m_progress);

    m_failure = new QWidget(m_stack);
    auto *failureLayout = new QVBoxLayout(m_failure);
    failureLayout->addStretch(1);
    m_loadError = new Text(QString(), TextStyle{}, Qt::AlignHCenter | Qt::AlignVCenter);
    m_loadError->setObjectName(QStringLiteral("activityCustomersError"));
    m_loadError->setWordWrap(true);
    failureLayout->addWidget(m_loadError);
    auto *retry = new QPushButton(sectionIcon(SectionIcon::Refresh, ink), translateUiLiteral(QStringLiteral("Riprova")),
                                  m_failure);
    retry->setObjectName(QStringLiteral("activityCustomersRetry"));
    connect(retry, &QPushButton::clicked, this, [this] { loadCustomers(); });
    failureLayout->addWidget(retry, 0, Qt::AlignHCenter);
    failureLayout->addStretch(1);
    m_stack->addWidget(m_failure);

    auto *scroll = new QScrollArea(m_stack);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("activityForm"));
    form->setStyleSheet(QStringLiteral("QWidget#activityForm { background: transparent; }"));
    auto *column = new QVBoxLayout(form);
    column->setSpacing(14);

    m_customerField = new CustomerSearchField({}, form);
    m_customerField->setObjectName(QStringLiteral("activityCustomer"));
    column->addWidget(m_customerField);

    m_workOrderField = new QComboBox(form);
    m_workOrderField->setObjectName(QStringLiteral("activityWorkOrder"));
    connect(m_workOrderField, &QComboBox::activated, this, [this](int index) { chooseWorkOrder(index); });
    column->addWidget(captionedField(new Text(QStringLiteral("Commessa (facoltativa)")), m_workOrderField, form));

    const QIcon clock(iconPixmap(QStringLiteral("list_clock"), ink, 20));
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
    column->addStretch();
    scroll->setWidget(form);
    m_stack->addWidget(scroll);
    outer->addWidget(m_stack, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    const DialogButtons dialogButtons = DialogButtons::make(this, this, QStringLiteral("Salva attività"));
    m_cancelButton = dialogButtons.cancel;
    buttons->addWidget(m_cancelButton);
    m_saveButton = dialogButtons.save;
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(m_saveButton);
    outer->addLayout(buttons);

    placeCustomerField();
    fillWorkOrders();
    refresh();
    loadCustomers(); // catches its own failures
}

ActivityDialog::~ActivityDialog() = default;

QCoro::Task<std::optional<bool>> ActivityDialog::open(Company company, QWidget *parent)
{
    auto *dialog = new ActivityDialog(std::move(company), parent ? parent->window() : nullptr);
    // The page that asked goes (its section closed): the dialog goes with it.
    if (parent)
        QObject::connect(parent, &QObject::destroyed, dialog, &QDialog::reject);
    // Read when the dialog closes: showInWindowDialog deletes it afterwards.
    auto cancelled = std::make_shared<bool>(false);
    auto written = std::make_shared<bool>(false);
    QObject::connect(dialog->m_cancelButton, &QPushButton::clicked, dialog, [cancelled] { *cancelled = true; });
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, written] { *written = dialog->m_activityId.has_value(); });
    auto showing = showInWindowDialog(dialog);
    const int answer = co_await std::move(showing);
    // An entry written before a later step failed is in the list, however the dialog closes.
    if (answer == QDialog::Accepted || *written)
        co_return true;
    if (*cancelled)
        co_return false;
    co_return std::nullopt;
}

QString ActivityDialog::format(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("dd/MM/yyyy  HH:mm"));
}

QString ActivityDialog::workedTimeText(const QDateTime &startedAt, const QDateTime &endedAt)
{
    return translateUiPrefix(QStringLiteral("Ore lavorate: "), ActivityTime::spanLabel(startedAt.secsTo(endedAt)));
}

void ActivityDialog::showSnackBar(const QString &literal, const QString &data)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(data.isNull() ? translateUiLiteral(literal) : translateUiPrefix(literal, data));
}

QCoro::Task<> ActivityDialog::loadCustomers()
{
    auto loading = m_customerChoices.load(this, m_customerService, m_company.id());
    refresh();
    if (!co_await std::move(loading))
        co_return;
    placeCustomerField();
    refresh();
}

void ActivityDialog::chooseCustomer(const std::optional<Customer> &customer)
{
    if (m_activityId)
        return; // the written entry keeps its customer
    m_customerId = customer ? std::optional<QString>(customer->id()) : std::nullopt;
    m_workOrderId.reset();
    // Never another customer's work orders: the list empties now and only the answer to this
    // change may fill it.
    m_workOrders.clear();
    const quint64 request = ++m_workOrderRequest;
    placeCustomerField();
    fillWorkOrders();
    if (m_customerId)
        loadWorkOrders(*m_customerId, request); // catches its own failures
}

QCoro::Task<> ActivityDialog::loadWorkOrders(QString customerId, quint64 request)
{
    const QPointer<ActivityDialog> self(this);
    const std::shared_ptr<ActivityService> service = m_service;
    try {
        auto reading = service->getCustomerWorkOrders(m_company.id(), customerId);
        QList<QJsonObject> rows = co_await std::move(reading);
        if (!self || request != m_workOrderRequest || m_customerId != customerId)
            co_return;
        m_workOrders = std::move(rows);
        m_workOrderId.reset();
        fillWorkOrders();
    } catch (const std::exception &error) {
        if (self && request == m_workOrderRequest)
            showSnackBar(QStringLiteral("Errore: "), errorText(error));
    }
}

void ActivityDialog::chooseWorkOrder(int index)
{
    if (m_activityId || index < 0 || index >= m_workOrders.size())
        return;
    m_workOrderId = m_workOrders.at(index).value(QStringLiteral("id")).toString();
    fillWorkOrders();
}

void ActivityDialog::fillWorkOrders()
{
    const QSignalBlocker blocker(m_workOrderField);
    m_workOrderField->clear();
    int chosen = -1;
    for (int i = 0; i < m_workOrders.size(); ++i) {
        const QJsonObject &row = m_workOrders.at(i);
        m_workOrderField->addItem(workOrderEntry(row)); // stored values, shown as stored
        if (m_workOrderId && row.value(QStringLiteral("id")).toString() == *m_workOrderId)
            chosen = i;
    }
    m_workOrderField->setCurrentIndex(chosen);
}

void ActivityDialog::placeCustomerField()
{
    const QPointer<ActivityDialog> self(this);
    m_customerField->setInputs({m_customerChoices.customers(), m_customerId, !m_saving && !m_activityId,
                                QStringLiteral("Cliente *"), [self](std::optional<Customer> customer) {
                                    if (self)
                                        self->chooseCustomer(customer);
                                }});
}

QCoro::Task<> ActivityDialog::pickDateTime(bool start)
{
    const QPointer<ActivityDialog> self(this);
    auto choosing = chooseDateTime(start ? m_startedAt : m_endedAt, this);
    const std::optional<QDateTime> picked = co_await std::move(choosing);
    if (!self || !picked)
        co_return;
    applyPicked(start, *picked);
}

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

QCoro::Task<> ActivityDialog::addPending(bool photo)
{
    const QPointer<ActivityDialog> self(this);
    const std::shared_ptr<DocumentService> documents = m_documents;
    try {
        auto picking = photo ? documents->capturePhoto() : documents->pickFile();
        std::optional<PendingDocumentFile> file = co_await std::move(picking);
        if (!self || !file)
            co_return;
        const QString id = newUuidV4();
        m_stored.append(Stored{id, m_company.id() + u'/' + id + u'/' + DocumentService::sanitizeFileName(file->fileName),
                               std::nullopt, false});
        m_pending.append(std::move(*file));
        refresh();
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(QStringLiteral("Errore: "), errorText(error));
    }
}

QCoro::Task<> ActivityDialog::save()
{
    if (m_saving || m_customerChoices.isLoading() || m_customerChoices.failure())
        co_return;
    const std::optional<QString> work = page_values::trimmedOrNone(m_work->toPlainText());
    if (!m_customerId || !work) {
        showSnackBar(QStringLiteral("Seleziona il cliente e descrivi il lavoro svolto."));
        co_return;
    }
    if (m_endedAt <= m_startedAt) {
        showSnackBar(QStringLiteral("L’ora di fine deve essere successiva all’ora di inizio."));
        co_return;
    }
    const std::optional<User> user = m_client->currentUser();
    if (!user)
        co_return;

    const QPointer<ActivityDialog> self(this);
    m_saving = true;
    placeCustomerField();
    refresh();
    const std::shared_ptr<ActivityService> service = m_service;
    const std::shared_ptr<DocumentService> documents = m_documents;
    const QString companyId = m_company.id();
    const QString customerId = *m_customerId;
    try {
        if (!m_activityId) {
            ActivityDraft draft{companyId,
                                customerId,
                                m_workOrderId,
                                user->id,
                                m_startedAt,
                                m_endedAt,
                                *work,
                                page_values::trimmedOrNone(m_materials->toPlainText()),
                                page_values::trimmedOrNone(m_notes->toPlainText())};
            auto inserting = service->insertActivity(std::move(draft));
            QString id = co_await std::move(inserting);
            if (!self)
                co_return;
            m_activityId = std::move(id);
            m_savedDescription = *work;
        }
        // One file after the other; what an earlier press stored or linked is not done again.
        for (int i = 0; i < m_pending.size(); ++i) {
            if (!m_stored[i].documentId) {
                const PendingDocumentFile file = m_pending.at(i);
                const QString title = file.sourceType == QLatin1String("camera") ? QStringLiteral("Foto attività")
                                                                                 : file.fileName;
                DocumentService::UploadOptions options;
                options.customerId = customerId;
                options.documentArea = QStringLiteral("customer");
                options.documentId = m_stored[i].plannedId;
                options.storagePath = m_stored[i].plannedPath;
                auto uploading = documents->uploadDocument(companyId, file, title, QStringLiteral("attivita"),
                                                           m_savedDescription, std::move(options));
                const AppDocument stored = co_await std::move(uploading);
                if (!self)
                    co_return;
                m_stored[i].documentId = stored.id();
            }
            if (!m_stored[i].linked) {
                auto linking = service->linkDocument(*m_stored[i].documentId, *m_activityId);
                co_await std::move(linking);
                if (!self)
                    co_return;
                m_stored[i].linked = true;
            }
        }
        accept();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // Every field and pending file stays, for a second press that goes on from here.
        m_saving = false;
        placeCustomerField();
        refresh();
        showSnackBar(QStringLiteral("Errore: "), errorText(error));
    }
}

void ActivityDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    applyLayout();
}

void ActivityDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    applyLayout();
}

void ActivityDialog::applyLayout()
{
    const QWidget *host = parentWidget() ? parentWidget()->window() : nullptr;
    const int windowWidth = host ? host->width() : width();
    const bool compact = windowWidth < kActivityCompactWidth;
    m_compact = compact;
    m_tilesRow->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_materialsLabel->setText(compact ? QStringLiteral("Materiali aggiuntivi")
                                      : QStringLiteral("Materiali aggiuntivi utilizzati"));
    layout()->setContentsMargins(compact ? QMargins(12, 12, 12, 8) : QMargins(24, 20, 24, 16));
    if (host) {
        if (compact) {
            // Fills the window; the fields scroll inside 72% of its height.
            m_stack->setMaximumHeight(host->height() * 72 / 100);
            setMinimumWidth(0);
            setMaximumWidth(host->width());
        } else {
            m_stack->setMaximumHeight(QWIDGETSIZE_MAX);
            setMaximumWidth(std::min(host->width(), kActivityContentWidth + 48));
        }
    }
}

void ActivityDialog::refresh()
{
    if (m_customerChoices.isLoading())
        m_stack->setCurrentWidget(m_progress);
    else if (m_customerChoices.failure()) {
        m_loadError->setPlainText(*m_customerChoices.failure());
        m_stack->setCurrentWidget(m_failure);
    } else
        m_stack->setCurrentIndex(2);
    m_startTile->setText(format(m_startedAt));
    m_endTile->setText(format(m_endedAt));
    m_workedTime->setPlainText(workedTimeText(m_startedAt, m_endedAt));
    // Once the entry is written its own fields stay as written; files may still be added.
    const bool editable = !m_saving && !m_activityId;
    m_workOrderField->setEnabled(editable);
    m_startTile->setEnabled(editable);
    m_endTile->setEnabled(editable);
    m_work->setReadOnly(!editable);
    m_materials->setReadOnly(!editable);
    m_notes->setReadOnly(!editable);
    m_photoButton->setEnabled(!m_saving);
    m_fileButton->setEnabled(!m_saving);
    m_pendingText->setVisible(!m_pending.isEmpty());
    if (!m_pending.isEmpty())
        m_pendingText->setPlainText(
            QString::number(m_pending.size())
            + translateUiLiteral(QStringLiteral(" allegati pronti per l’archiviazione nei documenti cliente.")));
    m_saveButton->setEnabled(!m_saving && !m_customerChoices.isLoading() && !m_customerChoices.failure());
    m_cancelButton->setEnabled(!m_saving);
}
