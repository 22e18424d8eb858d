/*
 * Collects the data of a new customer and creates it with a single service call. saveCustomer()
 * checks the required fields, then runSave calls createArgs() to read the form and waits for the
 * service. On success the created customer is stored and the dialog accepts; otherwise it stays
 * open with the user's input. Unlike an edit, nothing has to be read first, so saving is possible
 * from the start.
 */
#include "pages/customers/new_customer_dialog.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "models/contracts/assistance_contract_summary.h"
#include "pages/customers/customer_form.h"
#include "pages/dialog_parts.h"
#include "services/log.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A customer not created is logged before the dialog says so.
QCoro::Task<Customer> createCustomerLogged(std::shared_ptr<CustomerService> service, CustomerService::CreateArgs args)
{
    // Logging does not use up the error: it is thrown on, so runSave still learns of the failure.
    try {
        auto creating = service->createCustomer(std::move(args));
        Customer created = co_await std::move(creating);
        co_return created;
    } catch (const std::exception &error) {
        qCWarning(lcCustomers).noquote() << "customer not created:" << logText(error);
        throw;
    }
}

} // namespace

NewCustomerDialog::NewCustomerDialog(Company company, QWidget *parent)
    : FormDialog(parent)
    , m_company(std::move(company))
    , m_service(std::make_shared<CustomerService>(BackendClient::instance()))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("newCustomerDialog"));
    resize(650, 760);
    addHeading(QStringLiteral("Nuovo cliente"));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Not a Tab stop of its own: Tab from "Salva" goes round to the first field.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    m_form = new CustomerForm(CustomerForm::Variant::New, this);
    // Limited by object name to the form itself, so its fields keep their own backgrounds.
    m_form->setStyleSheet(QStringLiteral("QWidget#customerForm { background: transparent; }"));
    scroll->setWidget(m_form);
    column()->addWidget(scroll, 1);

    // The returned task is dropped on purpose: a QCoro task starts when called and runs on without
    // being awaited.
    addButtons(QStringLiteral("Salva"), {}, [this] { saveCustomer(); });
    // The progress ring takes the label's place while saving.
    showProgressInSaveButton();
}

NewCustomerDialog::~NewCustomerDialog() = default;

QCoro::Task<std::optional<Customer>> NewCustomerDialog::open(Company company, QWidget *parent)
{
    return FormDialog::open(new NewCustomerDialog(std::move(company), windowOf(parent)), parent);
}

CustomerService::CreateArgs NewCustomerDialog::createArgs() const
{
    const CustomerForm &form = *m_form;
    CustomerService::CreateArgs args;
    args.companyId = m_company.id();
    form.fillFields(args);
    // Rental and SIM go in unconditionally, as both switches hold the user's own choice. The SIM
    // texts are passed along even when the SIM switch is off.
    args.hasRentalContract = form.rental();
    args.hasDataSim = form.dataSim();
    args.dataSimPhone = form.simPhone->text();
    args.dataSimPin = form.simPin->text();
    args.dataSimPuk = form.simPuk->text();
    args.dataSimSerial = form.simSerial->text();
    return args;
}

void NewCustomerDialog::savingChanged(bool saving)
{
    m_form->setSaving(saving);
}

QCoro::Task<> NewCustomerDialog::saveCustomer()
{
    // A second press during a save ends here, so it cannot create the customer twice.
    if (isSaving())
        co_return;
    const CustomerForm &form = *m_form;
    const bool company = form.customerType() == QLatin1String("company");
    // A company is checked by its company name, anyone else by first or last name; one of the two
    // is enough. The first failed check ends the attempt.
    if (!company && dialog_parts::isBlank(form.firstName) && dialog_parts::isBlank(form.lastName)) {
        showMessage(QStringLiteral("Inserisci almeno nome o cognome."));
        co_return;
    }
    if (company && dialog_parts::isBlank(form.companyName)) {
        showMessage(QStringLiteral("Inserisci il nome dell’azienda."));
        co_return;
    }
    const bool assistance = form.assistance();
    // With assistance off, a blank contract type or start date is accepted.
    if (assistance && dialog_parts::isBlank(form.contractType)) {
        showMessage(QStringLiteral("Inserisci il tipo di contratto di assistenza."));
        co_return;
    }
    if (assistance && dialog_parts::isBlank(form.startDate)) {
        showMessage(QStringLiteral("Inserisci la data di inizio del contratto."));
        co_return;
    }

    // A local copy for the callback, which passes it on to the coroutine, so the service outlives
    // the dialog if that closes during the request.
    const std::shared_ptr<CustomerService> service = m_service;
    // The form is read inside the save: a fee that does not read fails it like the backend would.
    auto saving = runSave<Customer>([this, service] { return createCustomerLogged(service, createArgs()); },
                                    QStringLiteral("Errore salvataggio cliente: "));
    std::optional<Customer> created = co_await std::move(saving);
    // No customer means the save did not succeed; leaving here keeps the dialog open for another
    // try.
    if (!created)
        co_return;
    // Must precede accept(): outcome() dereferences m_created.
    m_created = std::move(created);
    accept();
}
