#include "pages/customers/new_customer_dialog.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "models/contracts/assistance_contract_summary.h"
#include "pages/customers/customer_form.h"
#include "pages/dialog_parts.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "services/log.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/dialog_buttons.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

NewCustomerDialog::NewCustomerDialog(Company company, QWidget *parent)
    : QDialog(parent)
    , m_company(std::move(company))
    , m_service(std::make_shared<CustomerService>(BackendClient::instance()))
{
    setObjectName(QStringLiteral("newCustomerDialog"));
    setWindowTitle(translateUiLiteral(QStringLiteral("Nuovo cliente")));
    setModal(true);
    resize(650, 760);
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(new Text(QStringLiteral("Nuovo cliente"), textStyleOf(20, QFont::Bold)));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    m_form = new CustomerForm(CustomerForm::Variant::New, this);
    m_form->setStyleSheet(QStringLiteral("QWidget#customerForm { background: transparent; }"));
    scroll->setWidget(m_form);
    outer->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent ? parent : this));
    const DialogButtons dialogButtons = DialogButtons::make(this, parent ? parent : this);
    m_cancelButton = dialogButtons.cancel;
    buttons->addWidget(m_cancelButton);
    m_saveButton = dialogButtons.save;
    m_saveButton->setMinimumWidth(96);
    // The progress ring takes the label's place while saving.
    auto *inside = new QHBoxLayout(m_saveButton);
    inside->setContentsMargins(0, 0, 0, 0);
    m_saveProgress = new BusySpinner(18, theme.onPrimary, m_saveButton);
    m_saveProgress->setObjectName(QStringLiteral("saveProgress"));
    m_saveProgress->hide();
    inside->addWidget(m_saveProgress, 0, Qt::AlignCenter);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveCustomer(); });
    buttons->addWidget(m_saveButton);
    outer->addLayout(buttons);
}

NewCustomerDialog::~NewCustomerDialog() = default;

QCoro::Task<std::optional<Customer>> NewCustomerDialog::open(Company company, QWidget *parent)
{
    auto *dialog = new NewCustomerDialog(std::move(company), parent ? parent->window() : nullptr);
    // Read when the dialog closes: showInWindowDialog deletes it afterwards.
    auto created = std::make_shared<std::optional<Customer>>();
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, created] { *created = dialog->createdCustomer(); });
    auto showing = showInWindowDialog(dialog);
    const int answer = co_await std::move(showing);
    if (answer != QDialog::Accepted)
        co_return std::nullopt;
    co_return *created;
}

void NewCustomerDialog::setSaving(bool saving)
{
    m_saving = saving;
    m_form->setSaving(saving);
    m_saveButton->setEnabled(!saving);
    m_cancelButton->setEnabled(!saving);
    m_saveButton->setText(saving ? QString() : translateUiLiteral(QStringLiteral("Salva")));
    m_saveProgress->setVisible(saving);
}

void NewCustomerDialog::showSnackBar(const QString &literal, const QString &data)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(data.isNull() ? translateUiLiteral(literal) : translateUiPrefix(literal, data),
                           MessageHost::kDefaultDuration);
}

QCoro::Task<> NewCustomerDialog::saveCustomer()
{
    if (m_saving)
        co_return;
    const CustomerForm &form = *m_form;
    const bool company = form.customerType() == QLatin1String("company");
    if (!company && dialog_parts::isBlank(form.firstName) && dialog_parts::isBlank(form.lastName)) {
        showSnackBar(QStringLiteral("Inserisci almeno nome o cognome."));
        co_return;
    }
    if (company && dialog_parts::isBlank(form.companyName)) {
        showSnackBar(QStringLiteral("Inserisci il nome dell’azienda."));
        co_return;
    }
    const bool assistance = form.assistance();
    if (assistance && dialog_parts::isBlank(form.contractType)) {
        showSnackBar(QStringLiteral("Inserisci il tipo di contratto di assistenza."));
        co_return;
    }
    if (assistance && dialog_parts::isBlank(form.startDate)) {
        showSnackBar(QStringLiteral("Inserisci la data di inizio del contratto."));
        co_return;
    }

    const QPointer<NewCustomerDialog> self(this);
    setSaving(true);
    const std::shared_ptr<CustomerService> service = m_service;
    std::optional<Customer> created;
    try {
        CustomerService::CreateArgs args;
        args.companyId = m_company.id();
        form.fillFields(args);
        args.hasRentalContract = form.rental();
        args.hasDataSim = form.dataSim();
        args.dataSimPhone = form.simPhone->text();
        args.dataSimPin = form.simPin->text();
        args.dataSimPuk = form.simPuk->text();
        args.dataSimSerial = form.simSerial->text();
        auto creating = service->createCustomer(std::move(args));
        created = co_await std::move(creating);
    } catch (const std::exception &error) {
        qCWarning(lcCustomers).noquote() << "customer not created:" << logText(error);
        if (!self)
            co_return;
        showSnackBar(QStringLiteral("Errore salvataggio cliente: "), errorText(error));
        setSaving(false);
        co_return;
    }
    if (!self)
        co_return;
    m_created = created;
    setSaving(false);
    accept();
}
