#include "pages/contracts/rental_contract_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "models/common/blank_text.h"
#include "models/contracts/assistance_contract_summary.h"
#include "pages/customers/customer_field.h"
#include "pages/dialog_parts.h"
#include "pages/customers/new_customer_dialog.h"
#include "pages/page_values.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "services/documents/document_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/date_picker_dialog.h"
#include "widgets/controls/labelled_field.h"
#include "widgets/controls/load_state_stack.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/customers/customer_search_field.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QJsonValue>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace {

constexpr int kRentalContractContentWidth = 660;
constexpr int kYearWidth = 180;

QPushButton *contractDialogButton(const QString &literal, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(translateUiLiteral(literal), parent);
    button->setObjectName(name);
    button->setProperty("morvaneRole", QStringLiteral("outlined"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

const QDate RentalContractDialog::kFirstDate(2000, 1, 1);
const QDate RentalContractDialog::kLastDate(2100, 1, 1);

const QList<std::pair<QString, QString>> &RentalContractDialog::statuses()
{
    static const QList<std::pair<QString, QString>> list{{QStringLiteral("draft"), QStringLiteral("Bozza")},
                                                         {QStringLiteral("active"), QStringLiteral("Attivo")},
                                                         {QStringLiteral("suspended"), QStringLiteral("Sospeso")},
                                                         {QStringLiteral("expired"), QStringLiteral("Scaduto")},
                                                         {QStringLiteral("closed"), QStringLiteral("Chiuso")}};
    return list;
}

QDate RentalContractDialog::pickerStart(QDate date)
{
    return std::clamp(date, kFirstDate, kLastDate);
}

RentalContractDialog::RentalContractDialog(Company company, QString userId, std::optional<RentalContract> row,
                                           QWidget *parent, BackendClient *client)
    : FormDialog(parent)
    , m_company(std::move(company))
    , m_userId(std::move(userId))
    , m_client(client ? client : &BackendClient::instance())
    , m_customerService(std::make_shared<CustomerService>(*m_client))
    , m_service(std::make_shared<RentalContractService>(*m_client))
    , m_documents(std::make_shared<DocumentService>(*m_client))
    , m_startedWithRow(row.has_value())
{
    m_scope.keep(m_customerService);
    m_scope.keep(m_service);
    m_scope.keep(m_documents);
    setObjectName(QStringLiteral("rentalContractDialog"));
    resize(kRentalContractContentWidth + 48, 720);
    std::optional<QString> customerId;

    QString year = QString::number(Platform::clock().now().toLocalTime().date().year());
    QString title, fee, period = QStringLiteral("mensile"), notes;
    if (row) {
        if (!row->id().isEmpty())
            m_contractId = row->id();
        m_number = row->contractNumber().value_or(QString());
        if (!row->documentId().isEmpty())
            m_linkedDocumentId = row->documentId();
        if (const std::optional<QString> stored = row->contractYear())
            year = *stored;
        customerId = row->customerId();
        title = row->title().value_or(QString());
        fee = row->feeFormText();
        period = row->billingPeriod().value_or(QStringLiteral("mensile"));
        notes = row->notes().value_or(QString());
        m_status = row->status().value_or(QStringLiteral("active"));
        m_subscriptionDate = RentalContract::dateOf(row->subscriptionDate());
        m_firstBillingDate = RentalContract::dateOf(row->firstBillingDate());
    }

    addHeading(row ? QStringLiteral("Modifica noleggio") : QStringLiteral("Nuovo noleggio"),
               QStringLiteral("rentalDialogTitle"));

    const CustomerForm parts =
        buildCustomerForm(this, QStringLiteral("rental"), 12, [this] { loadCustomers(); }, [this] { refresh(); });
    m_stack = parts.stack;
    QWidget *form = parts.form;
    QVBoxLayout *column = parts.column;
    m_customer->setCustomerId(customerId);
    m_newCustomerButton =
        contractDialogButton(QStringLiteral("Nuovo cliente"), QStringLiteral("rentalNewCustomer"), form);
    m_newCustomerButton->setIcon(QIcon(iconPixmap(QStringLiteral("person_add"), palette().color(QPalette::ButtonText), 18)));
    connect(m_newCustomerButton, &QPushButton::clicked, this, [this] { createCustomerFromRental(); });
    column->addWidget(m_newCustomerButton, 0, Qt::AlignRight);

    const auto pairRow = [this, column](QWidget *first, QWidget *second, int firstStretch = 1) {
        auto *pair = new QBoxLayout(QBoxLayout::LeftToRight);
        pair->setSpacing(12);
        pair->addWidget(first, firstStretch);
        pair->addWidget(second, 1);
        column->addLayout(pair);
        m_pairs.append(pair);
    };

    m_year = new QLineEdit(year, form);
    m_year->setObjectName(QStringLiteral("rentalYear"));
    m_year->setMaxLength(4);
    m_year->setInputMethodHints(Qt::ImhDigitsOnly);
    m_yearBox = new QWidget(form);
    auto *yearColumn = new QVBoxLayout(m_yearBox);
    yearColumn->setContentsMargins(0, 0, 0, 0);
    yearColumn->addWidget(labelledField(QStringLiteral("Anno contratto"), m_year, m_yearBox));
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    m_yearHelp = new Text(QStringLiteral("Puoi indicare l’anno originale del noleggio."),
                          textStyleOf(12, QFont::Normal, theme.hintText));
    m_yearHelp->setObjectName(QStringLiteral("rentalYearHelp"));
    m_yearHelp->setWordWrap(true);
    yearColumn->addWidget(m_yearHelp);
    m_numberText = Text::plain(QString(), textStyleOf(15, QFont::Bold));
    m_numberText->setObjectName(QStringLiteral("rentalNumber"));
    m_numberText->setWordWrap(true);
    pairRow(m_yearBox, labelledField(QStringLiteral("Numero contratto"), m_numberText, form), 0);

    m_title = new QLineEdit(title, form);
    m_title->setObjectName(QStringLiteral("rentalTitle"));
    column->addWidget(labelledField(QStringLiteral("Descrizione *"), m_title, form));

    const QColor ink = palette().color(QPalette::ButtonText);
    m_subscriptionButton = contractDialogButton(QString(), QStringLiteral("rentalSubscriptionDate"), form);
    m_subscriptionButton->setIcon(QIcon(iconPixmap(QStringLiteral("calendar"), ink, 18)));
    connect(m_subscriptionButton, &QPushButton::clicked, this, [this] { pickDate(true); });
    m_firstBillingButton = contractDialogButton(QString(), QStringLiteral("rentalFirstBillingDate"), form);
    m_firstBillingButton->setIcon(QIcon(iconPixmap(QStringLiteral("calendar"), ink, 18)));
    connect(m_firstBillingButton, &QPushButton::clicked, this, [this] { pickDate(false); });
    pairRow(labelledField(QStringLiteral("Data sottoscrizione"), m_subscriptionButton, form),
            labelledField(QStringLiteral("Data prima fatturazione"), m_firstBillingButton, form));

    m_fee = new QLineEdit(fee, form);
    m_fee->setObjectName(QStringLiteral("rentalFee"));
    m_fee->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_period = new QLineEdit(period, form);
    m_period->setObjectName(QStringLiteral("rentalPeriod"));
    pairRow(labelledField(QStringLiteral("Canone"), m_fee, form),
            labelledField(QStringLiteral("Periodicità"), m_period, form));

    m_statusBox = new QComboBox(form);
    m_statusBox->setObjectName(QStringLiteral("rentalStatus"));
    for (const auto &[value, label] : statuses())
        m_statusBox->addItem(translateUiLiteral(label), value);
    // A stored status the dialog does not offer stays the choice, shown as stored.
    if (m_statusBox->findData(m_status) < 0)
        m_statusBox->addItem(m_status, m_status);
    m_statusBox->setCurrentIndex(m_statusBox->findData(m_status));
    connect(m_statusBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QString value = m_statusBox->itemData(index).toString();
        m_status = value.isEmpty() ? QStringLiteral("active") : value;
    });
    column->addWidget(labelledField(QStringLiteral("Stato"), m_statusBox, form));

    auto *card = new QFrame(form);
    card->setObjectName(QStringLiteral("rentalContractCard"));
    card->setFrameShape(QFrame::StyledPanel);
    card->setProperty("morvaneRole", QStringLiteral("card"));
    auto *cardColumn = new QVBoxLayout(card);
    auto *cardHeading = new QHBoxLayout;
    auto *cardIcon = iconLabel(QStringLiteral("document"), palette().color(QPalette::Highlight), 22, card);
    cardHeading->addWidget(cardIcon);
    auto *cardTitle = new Text(QStringLiteral("Contratto"), textStyleOf(15, QFont::DemiBold));
    cardHeading->addWidget(cardTitle, 1);
    cardColumn->addLayout(cardHeading);
    m_attachmentText = Text::plain(QString(), textStyleOf(13), Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 2);
    m_attachmentText->setObjectName(QStringLiteral("rentalAttachment"));
    cardColumn->addWidget(m_attachmentText);
    auto *cardButtons = new QHBoxLayout;
    m_attachButton = contractDialogButton(QString(), QStringLiteral("rentalAttach"), card);
    connect(m_attachButton, &QPushButton::clicked, this, [this] { pickContract(); });
    cardButtons->addWidget(m_attachButton);
    m_removeButton =
        contractDialogButton(QStringLiteral("Rimuovi allegato"), QStringLiteral("rentalRemoveAttachment"), card);
    connect(m_removeButton, &QPushButton::clicked, this, [this] { removeAttachment(); });
    cardButtons->addWidget(m_removeButton);
    cardButtons->addStretch();
    cardColumn->addLayout(cardButtons);
    column->addWidget(card);

    m_notes = dialog_parts::linesField(QStringLiteral("rentalNotes"), form);
    m_notes->setPlainText(notes);
    column->addWidget(labelledField(QStringLiteral("Note"), m_notes, form));
    placeCustomerForm(parts, this->column());

    addButtons(row ? QStringLiteral("Salva modifiche") : QStringLiteral("Salva"),
               row ? QStringLiteral("save") : QStringLiteral("add"), [this] { save(); });
    saveButton()->setObjectName(QStringLiteral("rentalSave"));
    setCompactRule({720, kRentalContractContentWidth, 72, m_stack});

    refresh();
    loadCustomers(); // catches its own failures
}

RentalContractDialog::~RentalContractDialog() = default;

QCoro::Task<bool> RentalContractDialog::open(Company company, QString userId, std::optional<RentalContract> row,
                                             QWidget *parent)
{
    return run(new RentalContractDialog(std::move(company), std::move(userId), std::move(row), windowOf(parent)),
               parent);
}

QString RentalContractDialog::contractNumber() const
{
    return m_number.isEmpty() ? translateUiLiteral(QStringLiteral("Assegnato automaticamente al salvataggio")) : m_number;
}

std::optional<PendingDocumentFile> RentalContractDialog::pickedFile() const
{
    return m_upload ? std::optional<PendingDocumentFile>(m_upload->file()) : std::nullopt;
}

QString RentalContractDialog::dateLabel(const std::optional<QDate> &date) const
{
    return date ? date->toString(QStringLiteral("dd/MM/yyyy")) : translateUiLiteral(QStringLiteral("Seleziona data"));
}

QCoro::Task<> RentalContractDialog::loadCustomers()
{
    auto loading = m_customer->load(m_customerService, m_company.id());
    co_await std::move(loading);
}

void RentalContractDialog::setSubscriptionDate(QDate date)
{
    m_subscriptionDate = date;
    m_year->setText(QString::number(date.year()));
    refresh();
}

void RentalContractDialog::setFirstBillingDate(QDate date)
{
    m_firstBillingDate = date;
    refresh();
}

void RentalContractDialog::removeAttachment()
{
    m_upload.reset();
    m_removeAttachment = true;
    refresh();
}

QCoro::Task<> RentalContractDialog::pickDate(bool subscription)
{
    if (isSaving())
        co_return;
    const auto self = m_scope.self(this);
    const QDate today = Platform::clock().now().toLocalTime().date();
    const QDate initial = subscription ? m_subscriptionDate.value_or(today)
                                       : m_firstBillingDate.value_or(m_subscriptionDate.value_or(today));
    auto picking = DatePickerDialog::pick(pickerStart(initial), kFirstDate, kLastDate, this);
    const std::optional<QDate> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    if (subscription)
        setSubscriptionDate(*picked);
    else
        setFirstBillingDate(*picked);
}

QCoro::Task<> RentalContractDialog::pickContract()
{
    if (isSaving())
        co_return;
    const auto self = m_scope.self(this);
    const std::shared_ptr<DocumentService> documents = m_documents;
    try {
        auto picking = documents->pickFile();
        std::optional<PendingDocumentFile> file = co_await std::move(picking);
        if (!self || !file)
            co_return;
        m_upload.emplace(m_company.id(), std::move(*file));
        m_removeAttachment = false;
        refresh();
    } catch (const std::exception &error) {
        if (self)
            showMessage(QStringLiteral("Impossibile allegare il contratto: "), failureMessage(error));
    }
}

QCoro::Task<> RentalContractDialog::createCustomerFromRental()
{
    if (isSaving())
        co_return;
    const auto self = m_scope.self(this);
    auto asking = NewCustomerDialog::open(m_company, this);
    const std::optional<Customer> created = co_await std::move(asking);
    if (!self || !created)
        co_return;
    const std::shared_ptr<CustomerService> service = m_customerService;
    try {
        auto reading = service->getCustomers(m_company.id());
        QList<Customer> customers = co_await std::move(reading);
        if (!self)
            co_return;
        m_customer->setCustomers(std::move(customers));
        chooseCustomer(*created);
        showMessage(QStringLiteral("Cliente "), created->displayName() + translateUiLiteral(QStringLiteral(" creato e selezionato.")));
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_customer->add(*created);
        chooseCustomer(*created);
        showMessage(QStringLiteral("Cliente creato. Aggiornamento elenco non riuscito: "), failureMessage(error));
    }
}

QCoro::Task<> RentalContractDialog::save()
{
    if (isSaving() || m_customer->isLoading() || m_customer->failure())
        co_return;
    bool yearIsNumber = false;
    const int year = m_year->text().trimmed().toInt(&yearIsNumber);
    const std::optional<QString> title = page_values::trimmedOrNone(m_title->text());
    if (!customerId() || !title || isBlankText(*title)) {
        showMessage(QStringLiteral("Seleziona il cliente e inserisci la descrizione."));
        co_return;
    }
    if (!yearIsNumber || year < 1900 || year > 2100) {
        showMessage(QStringLiteral("Inserisci un anno contratto valido."));
        co_return;
    }
    std::optional<double> fee;
    try {
        fee = parseAnnualFee(m_fee->text());
    } catch (const FormatException &error) {
        showMessage(error.message());
        co_return;
    }
    if (m_userId.isEmpty())
        co_return;

    const RentalContractDraft draft{m_company.id(),
                                    *customerId(),
                                    year,
                                    *title,
                                    m_subscriptionDate,
                                    m_firstBillingDate,
                                    fee,
                                    page_values::trimmedOrNone(m_period->text()),
                                    m_status,
                                    page_values::trimmedOrNone(m_notes->toPlainText())};
    // Every field keeps its value on a failure, for a second try.
    auto saving = runSave([this, draft] { return writeAll(draft); }, QStringLiteral("Errore salvataggio noleggio: "));
    if (co_await std::move(saving))
        accept();
}

QCoro::Task<> RentalContractDialog::writeAll(RentalContractDraft draft)
{
    const auto self = m_scope.self(this);
    const std::shared_ptr<RentalContractService> service = m_service;
    const std::shared_ptr<DocumentService> documents = m_documents;
    const QString companyId = m_company.id();
    if (m_contractId) {
        auto updating = service->updateContract(*m_contractId, draft);
        QString number = co_await std::move(updating);
        if (!self)
            co_return;
        m_number = std::move(number);
    } else {
        auto inserting = service->insertContract(draft);
        const InsertedRentalContract inserted = co_await std::move(inserting);
        if (!self)
            co_return;
        // Kept: a second try after a failed attachment updates this contract.
        m_contractId = inserted.id;
        m_number = inserted.contractNumber;
    }
    const QString contractId = *m_contractId;
    if (m_removeAttachment && m_linkedDocumentId && !m_upload) {
        auto unlinking = service->linkDocument(companyId, contractId, std::nullopt);
        co_await std::move(unlinking);
        if (!self)
            co_return;
        m_linkedDocumentId.reset();
    }
    if (m_upload) {
        // A second try after a failed link links the stored file instead of storing it again.
        const AttachmentUpload upload = *m_upload;
        DocumentService::UploadOptions options;
        options.customerId = draft.customerId;
        options.documentArea = QStringLiteral("customer");
        const QString documentTitle = m_number.isEmpty() ? QStringLiteral("Contratto noleggio - ") + draft.title
                                                         : QStringLiteral("Contratto noleggio ") + m_number;
        auto storing = upload.store(documents, documentTitle, QStringLiteral("contratto"),
                                    QStringLiteral("Contratto allegato al noleggio ") + draft.title, std::move(options));
        co_await std::move(storing);
        if (!self)
            co_return;
        auto linking = upload.link([service, companyId, contractId](QString documentId) {
            return service->linkDocument(companyId, contractId, std::move(documentId));
        });
        co_await std::move(linking);
        if (!self)
            co_return;
        m_linkedDocumentId = upload.storedId();
        m_upload.reset();
        m_removeAttachment = false;
    }
}

void RentalContractDialog::savingChanged(bool)
{
    refresh();
}

void RentalContractDialog::layoutChanged(bool compact)
{
    for (QBoxLayout *pair : std::as_const(m_pairs))
        pair->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_yearBox->setFixedWidth(compact ? QWIDGETSIZE_MAX : kYearWidth);
    if (compact)
        m_yearBox->setMinimumWidth(0);
    m_yearHelp->setVisible(compact);
}

void RentalContractDialog::refresh()
{
    const bool customersRead = showCustomersState(m_stack);
    m_numberText->setPlainText(contractNumber());
    m_subscriptionButton->setText(dateLabel(m_subscriptionDate));
    m_firstBillingButton->setText(dateLabel(m_firstBillingDate));
    if (m_upload)
        m_attachmentText->setPlainText(m_upload->file().fileName);
    else
        m_attachmentText->setText(hasExistingAttachment() ? QStringLiteral("Contratto già allegato")
                                                          : QStringLiteral("Nessun contratto allegato"));
    const bool attached = m_upload || hasExistingAttachment();
    m_attachButton->setText(translateUiLiteral(attached ? QStringLiteral("Sostituisci contratto")
                                                        : QStringLiteral("Allega contratto")));
    m_removeButton->setVisible(attached);
    setFieldEnabled(saveButton(), customersRead);
}
