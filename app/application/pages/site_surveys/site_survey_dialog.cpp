/*
 * Builds the form that creates or edits a site survey, then writes it to the backend together with
 * the files attached to it. The constructor copies the stored survey into the widgets and a few
 * members (survey id, schedule, minutes), and handlers change those until the user saves. On save,
 * draft() takes a snapshot, the contact rule is checked, and writeAll() stores the survey row
 * before uploading and linking the pending files one by one. The pickers, file reads and backend
 * calls are coroutines, so the dialog may be gone when they resume; they test a guard from m_scope
 * before touching members again.
 */
#include "pages/site_surveys/site_survey_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/customers/address_autocomplete_fields.h"
#include "pages/customers/customer_field.h"
#include "pages/dialog_parts.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/date_picker_dialog.h"
#include "widgets/controls/date_time_picker.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/customers/customer_search_field.h"
#include "widgets/interventions/planned_duration_field.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBoxLayout>
#include <QFrame>
#include <QIcon>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>

namespace {

// Upper limit for the form's width, also used for the dialog's starting size and the compact rule.
constexpr int kSiteSurveyContentWidth = 680;
// Window width below which the compact layout applies. The constructor's own test is strict, so a
// window 719 wide starts compact and one 720 wide does not.
constexpr int kSiteSurveyCompactWidth = 720;
// Used for a survey without a stored country and for a chosen customer whose country is blank.
const QString kDefaultCountry = QStringLiteral("Italia");

// The dialog's text fields: key, column, label (shown as written, in every language).
struct LineField
{
    // Doubles as the lookup key in m_lines and the ending of the widget's object name. fillFrom()
    // and draft() spell these keys again as literals, and a misspelt key raises no error: reads
    // give an empty string and writes are dropped.
    const char *key;
    // Getter on the stored survey, called through a member pointer so that one loop can fill the
    // fields. An empty optional means nothing is stored, which differs from a stored empty string.
    std::optional<QString> (SiteSurvey::*stored)() const;
    // Null for fields that get no caption box here; their edits are handed to
    // AddressAutocompleteFields instead.
    const char *label;
};
// A row here only creates and fills the edit. A new field must also be placed in a layout by the
// constructor and copied in draft(), or it is neither arranged nor saved.
constexpr LineField kLineFields[] = {
    {"firstName", &SiteSurvey::firstName, "Nome"},
    {"lastName", &SiteSurvey::lastName, "Cognome"},
    {"company", &SiteSurvey::companyName, "Ragione sociale"},
    {"phone", &SiteSurvey::phone, "Telefono"},
    {"mobile", &SiteSurvey::mobile, "Cellulare"},
    {"email", &SiteSurvey::email, "Email"},
    {"address", &SiteSurvey::address, "Indirizzo sopralluogo"},
    {"country", &SiteSurvey::country, nullptr},
    {"city", &SiteSurvey::city, nullptr},
    {"province", &SiteSurvey::province, nullptr},
    {"postal", &SiteSurvey::postalCode, nullptr},
};

// A field with its label above it; the label is the field's own name, never translated.
QWidget *plainLabelled(const QString &label, QWidget *field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    Text *caption = Text::plain(label, textStyleOf(13, QFont::Medium));
    caption->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    column->addWidget(caption);
    column->addWidget(field);
    return box;
}

// The icon is drawn once in the theme's primary colour and the tooltip is translated once, both at
// creation.
QToolButton *surveyIconButton(const QString &objectName, const QString &icon, const QString &tooltip,
                              const MorvaneThemeData &theme, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(QIcon(iconPixmap(icon, theme.primary, 20)));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(translateUiLiteral(tooltip));
    button->setAutoRaise(true);
    return button;
}

} // namespace

// The order matters: stored values are read first because the widgets take them as starting
// values, signals are connected before the customer load starts, and refresh() runs only when the
// widgets it touches exist. Without a client argument the shared BackendClient instance is used.
SiteSurveyDialog::SiteSurveyDialog(Company company, QString userId, std::optional<SiteSurvey> row, QWidget *parent,
                                   BackendClient *client)
    : FormDialog(parent)
    , m_company(std::move(company))
    , m_userId(std::move(userId))
    , m_row(std::move(row))
    , m_client(client ? client : &BackendClient::instance())
    , m_customerService(std::make_shared<CustomerService>(*m_client))
    , m_documents(std::make_shared<DocumentService>(*m_client))
    , m_service(std::make_shared<SiteSurveyService>(*m_client))
{
    m_scope.keep(m_customerService);
    m_scope.keep(m_documents);
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("siteSurveyDialog"));
    const QString title = isEditing() ? QStringLiteral("Modifica sopralluogo") : QStringLiteral("Nuovo sopralluogo");
    resize(kSiteSurveyContentWidth + 48, 720);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent ? parent : this));

    // Stays empty for a new survey and for a stored one whose customer id is an empty string, so
    // "no customer" has a single form from here on.
    std::optional<QString> customerId;
    if (m_row) {
        const SiteSurvey &stored = *m_row;
        m_surveyId = stored.id();
        if (!stored.customerId().isEmpty())
            customerId = stored.customerId();
        // Without a stored duration m_minutes keeps its initial value, which then also goes to the
        // duration field and the draft.
        if (const std::optional<int> minutes = stored.durationMinutes())
            m_minutes = *minutes;
        // Stored as ISO text but kept in local time, since the label and the pickers show local
        // hours. For example "2024-05-10T08:30:00.000Z" becomes 10:30 on a machine in Italy. Empty
        // or unreadable text leaves the survey unscheduled.
        const QDateTime at = QDateTime::fromString(stored.scheduledAt(), Qt::ISODateWithMs);
        if (at.isValid())
            m_scheduledAt = at.toLocalTime();
    }

    addHeading(title, QStringLiteral("siteSurveyDialogTitle"));

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("siteSurveyForm"));
    form->setMaximumWidth(kSiteSurveyContentWidth);
    auto *column = new QVBoxLayout(form);
    column->setSpacing(12);

    m_customersProgress = new QProgressBar(form);
    m_customersProgress->setObjectName(QStringLiteral("siteSurveyCustomersProgress"));
    // An equal minimum and maximum of 0 makes Qt show a moving busy bar, as the length of the load
    // is unknown.
    m_customersProgress->setRange(0, 0);
    m_customersProgress->setTextVisible(false);
    m_customersProgress->setFixedHeight(3);
    column->addWidget(m_customersProgress);
    m_customer = new CustomerField(QStringLiteral("Cliente *"), form);
    m_customer->searchField()->setObjectName(QStringLiteral("siteSurveyCustomer"));
    // Set before the chosen signal is connected, so restoring the stored customer here cannot run
    // fillFrom() over the contact details saved with the survey.
    m_customer->setCustomerId(customerId);
    // A failed read leaves the list empty: the contact can still be typed in.
    connect(m_customer, &CustomerField::loadChanged, this, [this] { refresh(); });
    // Clearing the choice passes an empty optional and leaves the typed contact details as they
    // are.
    connect(m_customer, &CustomerField::chosen, this, [this](const std::optional<Customer> &customer) {
        if (customer)
            fillFrom(*customer);
    });
    column->addWidget(m_customer);
    auto *note = new Text(QStringLiteral("Puoi scegliere un cliente esistente oppure registrare un nuovo contatto da "
                                         "trasformare in cliente solo in seguito."),
                          textStyleOf(12, QFont::Normal, theme.hintText));
    note->setWordWrap(true);
    column->addWidget(note);

    // Holds the captioned boxes only until they are placed below; the edits themselves stay
    // reachable through m_lines.
    QHash<QString, QWidget *> boxes;
    for (const LineField &field : kLineFields) {
        const QString key = QLatin1String(field.key);
        auto *edit = new QLineEdit(form);
        edit->setObjectName(QStringLiteral("siteSurvey_") + key);
        const std::optional<QString> stored = m_row ? ((*m_row).*field.stored)() : std::nullopt;
        QString value = stored.value_or(QString());
        // Tests for a missing value, not a blank one: a new survey starts with "Italia", while a
        // country stored as an empty string is shown empty.
        if (key == QLatin1String("country") && !stored)
            value = kDefaultCountry;
        edit->setText(value);
        m_lines.insert(key, edit);
        if (field.label)
            boxes.insert(key, plainLabelled(QLatin1String(field.label), edit, form));
    }
    // Kept as a member, like the phones row, because layoutChanged() later turns its direction.
    m_namesRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_namesRow->setSpacing(12);
    m_namesRow->addWidget(boxes.value(QStringLiteral("firstName")), 1);
    m_namesRow->addWidget(boxes.value(QStringLiteral("lastName")), 1);
    column->addLayout(m_namesRow);
    column->addWidget(boxes.value(QStringLiteral("company")));
    m_phonesRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_phonesRow->setSpacing(12);
    m_phonesRow->addWidget(boxes.value(QStringLiteral("phone")), 1);
    m_phonesRow->addWidget(boxes.value(QStringLiteral("mobile")), 1);
    column->addLayout(m_phonesRow);
    column->addWidget(boxes.value(QStringLiteral("email")));
    column->addWidget(boxes.value(QStringLiteral("address")));
    // Taken from the parent's window because this dialog has not been shown yet. Without a parent
    // the wide layout is assumed.
    const bool compactAtStart = parent && parent->window()->width() < kSiteSurveyCompactWidth;
    // The four edits remain registered in m_lines, so fieldText() and setFieldText() work on them
    // as on the other fields.
    m_address = new AddressAutocompleteFields(m_lines.value(QStringLiteral("country")), m_lines.value(QStringLiteral("city")),
                                              m_lines.value(QStringLiteral("province")),
                                              m_lines.value(QStringLiteral("postal")), compactAtStart, form);
    column->addWidget(m_address);

    QFrame *planning = dialog_parts::themedCard(QStringLiteral("siteSurveyScheduleCard"), theme, form);
    auto *planningRow = new QHBoxLayout(planning);
    planningRow->addWidget(iconLabel(QStringLiteral("calendar"), theme.primary, 22, planning));
    m_scheduleText = new Text(QString(), textStyleOf(15, QFont::DemiBold));
    m_scheduleText->setObjectName(QStringLiteral("siteSurveySchedule"));
    planningRow->addWidget(m_scheduleText, 1);
    m_scheduleButton = surveyIconButton(QStringLiteral("siteSurveyPickSchedule"), QStringLiteral("calendar"),
                                        QStringLiteral("Programma data e ora"), theme, planning);
    connect(m_scheduleButton, &QToolButton::clicked, this, [this] { pickSchedule(); });
    planningRow->addWidget(m_scheduleButton);
    m_clearScheduleButton = surveyIconButton(QStringLiteral("siteSurveyClearSchedule"), QStringLiteral("close"),
                                             QStringLiteral("Rimuovi programmazione"), theme, planning);
    connect(m_clearScheduleButton, &QToolButton::clicked, this, [this] { clearSchedule(); });
    planningRow->addWidget(m_clearScheduleButton);
    column->addWidget(planning);

    // The callback only stores the new minutes. No refresh() is needed, since nothing else in the
    // dialog displays them and draft() reads m_minutes at save time.
    m_duration = new PlannedDurationField(m_minutes, [this](int minutes) { m_minutes = minutes; }, form);
    m_duration->setObjectName(QStringLiteral("siteSurveyDuration"));
    column->addWidget(m_duration);

    // Request and notes are multi-line edits, so they live outside m_lines and have their own
    // branches in fieldText() and setFieldText().
    m_request = dialog_parts::linesField(QStringLiteral("siteSurvey_request"), form);
    m_notes = dialog_parts::linesField(QStringLiteral("siteSurvey_notes"), form);
    if (m_row) {
        m_request->setPlainText(m_row->request());
        m_notes->setPlainText(m_row->notes());
    }
    column->addWidget(plainLabelled(QStringLiteral("Richiesta / motivo sopralluogo"), m_request, form));
    column->addWidget(plainLabelled(QStringLiteral("Note"), m_notes, form));

    QFrame *files = dialog_parts::themedCard(QStringLiteral("siteSurveyFilesCard"), theme, form);
    auto *filesColumn = new QVBoxLayout(files);
    filesColumn->addWidget(new Text(QStringLiteral("Foto e allegati"), textStyleOf(15, QFont::DemiBold)));
    auto *filesRow = new QHBoxLayout;
    m_photoButton = dialog_parts::textIconButton(QStringLiteral("siteSurveyPhoto"), QStringLiteral("photo_camera"),
                                                 QStringLiteral("Scatta foto"), theme, files);
    connect(m_photoButton, &QPushButton::clicked, this, [this] { capturePhoto(); });
    m_fileButton = dialog_parts::textIconButton(QStringLiteral("siteSurveyFile"), QStringLiteral("upload_file"),
                                                QStringLiteral("Aggiungi file"), theme, files);
    connect(m_fileButton, &QPushButton::clicked, this, [this] { addFile(); });
    filesRow->addWidget(m_photoButton);
    filesRow->addWidget(m_fileButton);
    filesRow->addStretch();
    filesColumn->addLayout(filesRow);
    m_pendingText = new Text(QString(), textStyleOf(13, QFont::Normal, theme.hintText));
    m_pendingText->setObjectName(QStringLiteral("siteSurveyPending"));
    filesColumn->addWidget(m_pendingText);
    column->addWidget(files);
    column->addStretch();

    // The form was created without a parent; the scroll area takes ownership of it here.
    m_scroll->setWidget(form);
    // Written with this-> because the local variable column hides the base class method of the
    // same name.
    this->column()->addWidget(m_scroll, 1);

    // The task returned by save() is dropped on purpose-free handlers like this one: a QCoro task
    // starts at once and runs on without being awaited.
    addButtons(isEditing() ? QStringLiteral("Salva modifiche") : QStringLiteral("Salva"), QStringLiteral("save"),
               [this] { save(); });
    setCompactRule({kSiteSurveyCompactWidth, kSiteSurveyContentWidth, 78, m_scroll});

    // Puts the labels and the visibility of the optional parts in step with the values read above,
    // before anything is shown.
    refresh();
    m_customer->load(m_customerService, m_company.id()); // catches its own failures
}

SiteSurveyDialog::~SiteSurveyDialog() = default;

QCoro::Task<bool> SiteSurveyDialog::open(Company company, QString userId, std::optional<SiteSurvey> row,
                                         QWidget *parent)
{
    return run(new SiteSurveyDialog(std::move(company), std::move(userId), std::move(row), windowOf(parent)), parent);
}

bool SiteSurveyDialog::isLoadingCustomers() const
{
    return m_customer->isLoading();
}

const std::optional<QString> &SiteSurveyDialog::customerId() const
{
    return m_customer->customerId();
}

const QList<Customer> &SiteSurveyDialog::customers() const
{
    return m_customer->customers();
}

CustomerSearchField *SiteSurveyDialog::customerField() const
{
    return m_customer->searchField();
}

// Looks up the two multi-line fields by name first, then m_lines. An unknown key gives an empty
// string.
QString SiteSurveyDialog::fieldText(const QString &key) const
{
    if (key == QLatin1String("request"))
        return m_request->toPlainText();
    if (key == QLatin1String("notes"))
        return m_notes->toPlainText();
    const QLineEdit *edit = m_lines.value(key);
    return edit ? edit->text() : QString();
}

// Mirror of fieldText(): it replaces the whole text, and an unknown key changes nothing.
void SiteSurveyDialog::setFieldText(const QString &key, const QString &text)
{
    if (key == QLatin1String("request"))
        m_request->setPlainText(text);
    else if (key == QLatin1String("notes"))
        m_notes->setPlainText(text);
    else if (QLineEdit *edit = m_lines.value(key))
        edit->setText(text);
}

void SiteSurveyDialog::selectCustomer(const std::optional<Customer> &customer)
{
    m_customer->choose(customer);
}

// Replaces all the contact and address fields, blanking those the customer lacks, so that no
// detail of a previously chosen customer remains. Request, notes, schedule, duration and files are
// left alone.
void SiteSurveyDialog::fillFrom(const Customer &customer)
{
    const auto value = [](const std::optional<QString> &text) { return text.value_or(QString()); };
    // Company and personal names exclude each other here: filling one side clears the other. Any
    // type other than "company" is treated as a person.
    if (customer.customerType() == QLatin1String("company")) {
        setFieldText(QStringLiteral("company"), value(customer.companyName()));
        setFieldText(QStringLiteral("firstName"), QString());
        setFieldText(QStringLiteral("lastName"), QString());
    } else {
        setFieldText(QStringLiteral("company"), QString());
        setFieldText(QStringLiteral("firstName"), value(customer.firstName()));
        setFieldText(QStringLiteral("lastName"), value(customer.lastName()));
    }
    setFieldText(QStringLiteral("phone"), value(customer.phone()));
    setFieldText(QStringLiteral("mobile"), value(customer.mobile()));
    setFieldText(QStringLiteral("email"), value(customer.email()));
    setFieldText(QStringLiteral("address"), value(customer.address()));
    setFieldText(QStringLiteral("city"), value(customer.city()));
    setFieldText(QStringLiteral("province"), value(customer.province()));
    setFieldText(QStringLiteral("postal"), value(customer.postalCode()));
    // Trimming serves only the blank test. A country of two spaces becomes "Italia", while "
    // Francia" is copied with its leading space.
    const QString country = value(customer.country()).trimmed();
    setFieldText(QStringLiteral("country"), country.isEmpty() ? kDefaultCountry : value(customer.country()));
}

// Limits the planned day to the picker's range around today: a day before the first allowed one
// gives that first day, a day past the last gives the last, and a day in between is returned
// unchanged.
QDate SiteSurveyDialog::pickerStartDay(const QDate &planned, const QDate &today)
{
    return std::clamp(planned, today.addDays(-kDaysBack), today.addDays(kDaysAhead));
}

// Asks for the day, then for the time, and stores the schedule only when both were given.
// m_picking spans both dialogs so that a second click cannot open another picker; each exit taken
// while the dialog still exists must reset it.
QCoro::Task<> SiteSurveyDialog::pickSchedule()
{
    if (isSaving() || m_picking)
        co_return;
    // Tested after each co_await, before any member is read. If the dialog was destroyed
    // meanwhile, even resetting m_picking would touch freed memory.
    const auto self = m_scope.self(this);
    m_picking = true;
    const QDateTime now = Platform::clock().now().toLocalTime();
    // An unscheduled survey is offered one hour from now. At 14:20 that is 15:20 today; at 23:30
    // it is 00:30 tomorrow, so the day picker opens on tomorrow.
    const QDateTime start = m_scheduledAt.value_or(now.addSecs(3600));
    // Both range limits and the clamped start come from this one reading of the clock, so they
    // agree even around midnight.
    const QDate today = now.date();
    // A survey planned long ago opens the picker on its first day, not outside its range.
    auto pickingDay = DatePickerDialog::pick(pickerStartDay(start.date(), today), today.addDays(-kDaysBack),
                                             today.addDays(kDaysAhead), this);
    const std::optional<QDate> day = co_await std::move(pickingDay);
    if (!self)
        co_return;
    // A cancelled day, or a dialog hidden in the meantime, ends the sequence before the time
    // picker opens.
    if (!day || !isVisible()) {
        m_picking = false;
        co_return;
    }
    // Rebuilt from hour and minute only, so a start of 09:15:42 is offered as 09:15.
    auto pickingTime = TimePickerDialog::pick(QTime(start.time().hour(), start.time().minute()), this);
    const std::optional<QTime> time = co_await std::move(pickingTime);
    if (!self)
        co_return;
    // Cancelling the time discards the day just picked too, and the earlier schedule stays.
    m_picking = false;
    if (time)
        setScheduledAt(localDateTimeOf(*day, *time));
}

void SiteSurveyDialog::clearSchedule()
{
    setScheduledAt(std::nullopt);
}

// Later schedule changes pass through here, which keeps the label and the clear button in step
// with m_scheduledAt.
void SiteSurveyDialog::setScheduledAt(std::optional<QDateTime> at)
{
    m_scheduledAt = std::move(at);
    refresh();
}

QString SiteSurveyDialog::scheduleLabel() const
{
    if (!m_scheduledAt)
        return QStringLiteral("Data e ora sopralluogo");
    // Fixed day-first format whatever the locale: 5 March 2025 at 9:05 reads "05/03/2025 - 09:05".
    return m_scheduledAt->toString(QStringLiteral("dd/MM/yyyy - HH:mm"));
}

// Only queues the file, tied to this company. The upload happens in writeAll(), so closing without
// saving sends nothing from the queue.
void SiteSurveyDialog::addPending(PendingDocumentFile file)
{
    m_pending.append(AttachmentUpload(m_company.id(), std::move(file)));
    refresh();
}

QCoro::Task<> SiteSurveyDialog::addFile()
{
    if (isSaving())
        co_return;
    const auto self = m_scope.self(this);
    // A local share keeps the service alive across the suspension, even if the dialog and its own
    // pointer are gone by then.
    const std::shared_ptr<DocumentService> documents = m_documents;
    std::optional<PendingDocumentFile> file;
    try {
        auto picking = documents->pickFile();
        file = co_await std::move(picking);
    } catch (const std::exception &) {
        // A file that cannot be read adds nothing.
        co_return;
    }
    // The guard comes first, because isVisible() and addPending() need a living dialog. A
    // cancelled pick, or a dialog hidden meanwhile, adds nothing.
    if (self && file && isVisible())
        addPending(std::move(*file));
}

QCoro::Task<> SiteSurveyDialog::capturePhoto()
{
    if (isSaving())
        co_return;
    const auto self = m_scope.self(this);
    const std::shared_ptr<DocumentService> documents = m_documents;
    std::optional<PendingDocumentFile> file;
    try {
        auto capturing = documents->capturePhoto();
        file = co_await std::move(capturing);
    } catch (const std::exception &) {
        // No camera, or a photo that cannot be read: nothing is added.
        co_return;
    }
    if (self && file && isVisible())
        addPending(std::move(*file));
}

// Copies the form into plain values, so edits made while a save is running do not change what that
// save writes. Texts are passed on as typed, without trimming.
SiteSurveyRules::Draft SiteSurveyDialog::draft() const
{
    SiteSurveyRules::Draft draft;
    draft.companyId = m_company.id();
    draft.customerId = customerId();
    draft.firstName = fieldText(QStringLiteral("firstName"));
    draft.lastName = fieldText(QStringLiteral("lastName"));
    draft.companyName = fieldText(QStringLiteral("company"));
    draft.phone = fieldText(QStringLiteral("phone"));
    draft.mobile = fieldText(QStringLiteral("mobile"));
    draft.email = fieldText(QStringLiteral("email"));
    draft.address = fieldText(QStringLiteral("address"));
    draft.city = fieldText(QStringLiteral("city"));
    draft.province = fieldText(QStringLiteral("province"));
    draft.postalCode = fieldText(QStringLiteral("postal"));
    draft.country = fieldText(QStringLiteral("country"));
    draft.request = fieldText(QStringLiteral("request"));
    draft.notes = fieldText(QStringLiteral("notes"));
    draft.scheduledAt = m_scheduledAt;
    draft.durationMinutes = m_minutes;
    // Only an existing survey with a non-empty status carries one over; otherwise storedStatus is
    // left unset.
    if (m_row) {
        const QString status = m_row->status();
        if (!status.isEmpty())
            draft.storedStatus = status;
    }
    return draft;
}

QCoro::Task<> SiteSurveyDialog::save()
{
    if (isSaving())
        co_return;
    const SiteSurveyRules::Draft values = draft();
    if (!SiteSurveyRules::hasContact(values)) {
        showMessage(QStringLiteral("Seleziona un cliente oppure inserisci nome/cognome o ragione sociale."));
        co_return;
    }
    if (m_userId.isEmpty())
        co_return;
    // Every field and every file not yet linked stay on a failure, for a second try.
    auto saving = runSave([this, values, userId = m_userId] { return writeAll(values, userId); },
                          QStringLiteral("Errore: "));
    // Closes the dialog only after a successful save; otherwise it stays open with its contents.
    if (co_await std::move(saving))
        accept();
}

// Writes the survey first, because linking a file needs its id, then the files in order. If the
// second of three files fails, the first has already left the queue and the id is known, so a
// retry updates the same survey and resumes with the second file. Both parameters are taken by
// value because the coroutine outlives the call that started it.
QCoro::Task<> SiteSurveyDialog::writeAll(SiteSurveyRules::Draft values, QString userId)
{
    const auto self = m_scope.self(this);
    const std::shared_ptr<SiteSurveyService> service = m_service;
    const std::shared_ptr<DocumentService> documents = m_documents;
    const QString companyId = m_company.id();
    QJsonObject row = SiteSurveyRules::saveRow(values);
    if (m_surveyId) {
        auto updating = service->updateSurvey(companyId, *m_surveyId, row);
        co_await std::move(updating);
    } else {
        // The creator is added only on insert; the update branch does not add it.
        row.insert(QStringLiteral("created_by"), userId);
        auto inserting = service->insertSurvey(row);
        const QString id = co_await std::move(inserting);
        if (!self)
            co_return;
        // Kept: a save tried again after a file failed updates this survey instead of adding one.
        m_surveyId = id;
    }
    // Needed for the update branch as well, since m_surveyId and m_pending are read next.
    if (!self)
        co_return;
    const QString surveyId = *m_surveyId;
    // A request made only of blanks counts as missing, so its files get the fixed description
    // instead.
    const QString request = values.request.trimmed();
    const QString description = request.isEmpty() ? QStringLiteral("Allegato sopralluogo") : request;
    // The queue is read afresh on each pass, so a file appended while an earlier one is uploading
    // is also handled by this save.
    while (!m_pending.isEmpty()) {
        // A copy, not a reference: addPending() may append during the awaits below, and growing
        // the list could move its elements.
        const AttachmentUpload pending = m_pending.first();
        DocumentService::UploadOptions options;
        options.customerId = values.customerId;
        options.documentArea = QStringLiteral("customer");
        // Photos from the camera get a fixed title, other files their own name.
        const QString title = pending.file().sourceType == QLatin1String("camera") ? QStringLiteral("Foto sopralluogo")
                                                                                   : pending.file().fileName;
        auto storing = pending.store(documents, title, QStringLiteral("sopralluogo"), description, std::move(options));
        co_await std::move(storing);
        if (!self)
            co_return;
        // Runs after storing, as it needs the document's id. The lambda captures copies and not
        // the dialog, so it does not depend on the dialog's lifetime.
        auto linking = pending.link([service, companyId, surveyId](QString documentId) {
            return service->linkDocument(companyId, std::move(documentId), surveyId);
        });
        co_await std::move(linking);
        if (!self)
            co_return;
        // Done only once the file is both stored and linked. New files are appended at the end, so
        // the first entry is still the one just handled.
        m_pending.removeFirst();
        refresh();
    }
}

// Stacks the paired name and phone fields in the compact layout and sets them side by side again
// in the wide one.
void SiteSurveyDialog::layoutChanged(bool compact)
{
    m_namesRow->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_phonesRow->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void SiteSurveyDialog::savingChanged(bool)
{
    refresh();
}

// Recomputes the changeable parts from the current members, so it can be called any number of
// times and in any order with other updates. It dereferences the widgets without checks and so
// needs a fully built form.
void SiteSurveyDialog::refresh()
{
    m_customersProgress->setVisible(m_customer->isLoading());
    if (m_scheduledAt)
        m_scheduleText->setPlainText(scheduleLabel());
    else
        m_scheduleText->setText(QStringLiteral("Data e ora sopralluogo"));
    // With no schedule there is nothing to remove, so the button is hidden.
    m_clearScheduleButton->setVisible(m_scheduledAt.has_value());
    if (m_pending.isEmpty()) {
        m_pendingText->setPlainText(QString());
        m_pendingText->hide();
    } else {
        // The number is joined to a translated phrase that brings its own leading space: two files
        // give "2 allegati pronti per il salvataggio." in Italian.
        m_pendingText->setPlainText(QString::number(m_pending.size())
                                    + translateUiLiteral(QStringLiteral(" allegati pronti per il salvataggio.")));
        m_pendingText->show();
    }
}
