/*
 * Edits an existing customer and writes every change in one update call. The constructor fills the
 * form from the customer, then starts two readings, rental state and data SIM, which may finish in
 * either order. Each clears its own "reading" flag and records whether it succeeded. save() does
 * nothing while a reading runs; after that it checks the form and hands the arguments from
 * updateArgs() to the service through runSave. The success flags decide both which parts the
 * update carries and which notes showError() puts under the form.
 */
#include "pages/customers/edit_customer_dialog.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "models/contracts/assistance_contract_summary.h"
#include "pages/customers/customer_form.h"
#include "pages/dialog_parts.h"
#include "services/log.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A customer not saved is logged before the dialog says so.
QCoro::Task<Customer> updateCustomerLogged(std::shared_ptr<CustomerService> service, CustomerService::UpdateArgs args)
{
    // The error is thrown on after logging, so the save that waits for this task still fails and
    // can show its text.
    try {
        // The service is a by-value parameter, so the coroutine's frame keeps it alive for the
        // whole wait, even when the dialog is gone.
        auto updating = service->updateCustomer(std::move(args));
        Customer updated = co_await std::move(updating);
        co_return updated;
    } catch (const std::exception &error) {
        qCWarning(lcCustomers).noquote() << "customer not saved:" << logText(error);
        throw;
    }
}

} // namespace

EditCustomerDialog::EditCustomerDialog(Customer customer, QWidget *parent)
    : FormDialog(parent)
    , m_customer(std::move(customer))
    , m_service(std::make_shared<CustomerService>(BackendClient::instance()))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("editCustomerDialog"));
    resize(680, 780);
    addHeading(QStringLiteral("Modifica anagrafica"));
    QVBoxLayout *outer = column();

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    m_form = new CustomerForm(CustomerForm::Variant::Edit, this);
    // The selector matches one object name, so the transparent background does not spread to the
    // fields inside the form.
    m_form->setStyleSheet(QStringLiteral("QWidget#customerForm { background: transparent; }"));
    scroll->setWidget(m_form);
    outer->addWidget(scroll, 1);

    // Fill the form from the customer. A stored type other than "company" is a private person,
    // as the record reads it: edited (and saved) as "private" with its names.
    const Customer &c = m_customer;
    CustomerForm &form = *m_form;
    form.setCustomerType(c.customerType());
    // A missing value and a stored empty string both give an empty field.
    const auto put = [](QLineEdit *field, const std::optional<QString> &value) { field->setText(value.value_or(QString())); };
    put(form.firstName, c.firstName());
    put(form.lastName, c.lastName());
    put(form.companyName, c.companyName());
    put(form.taxCode, c.taxCode());
    put(form.vatNumber, c.vatNumber());
    put(form.email, c.email());
    put(form.phone, c.phone());
    put(form.mobile, c.mobile());
    put(form.address, c.address());
    // Only a missing country becomes "Italia"; a stored empty string stays empty.
    form.country->setText(c.country().value_or(QStringLiteral("Italia")));
    put(form.city, c.city());
    put(form.province, c.province());
    put(form.postalCode, c.postalCode());
    form.setAssistance(c.hasAssistanceContract());
    // The fee is shown with two decimals, a comma and no thousands separator: 1200.5 becomes
    // "1200.50", then "1200,50". Without a fee the field is left alone.
    if (const std::optional<double> fee = c.assistanceContractAnnualFee())
        form.fee->setText(QString::number(*fee, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(',')));
    put(form.contractType, c.assistanceContractType());
    // The time of day is dropped, so the field holds just a date such as 2024-03-01. A missing or
    // invalid date leaves the field as the form made it.
    if (const std::optional<QDateTime> &start = c.assistanceContractStartDate(); start && start->isValid())
        form.startDate->setText(start->date().toString(Qt::ISODate));
    form.notes->setPlainText(c.notes().value_or(QString()));

    // The colour follows the theme of the parent, or of the dialog itself when there is no parent.
    m_error = Text::plain(QString(), textStyleOf(13, QFont::Normal, errorTextColor(MorvaneTheme::modeAt(parent ? parent : this))));
    m_error->setObjectName(QStringLiteral("formError"));
    m_error->setWordWrap(true);
    m_error->hide();
    outer->addWidget(m_error);

    addButtons(QStringLiteral("Salva"), QStringLiteral("save"), [this] { save(); });
    showProgressBesideSaveButton();

    // This must come before the loaders are called. A coroutine runs at once up to its first real
    // wait, so a reading that ended immediately would have its result overwritten by these lines.
    // The loaders also need m_form and m_error to exist already.
    m_form->setRentalState(true, false);
    m_form->setDataSimState(true, false);
    updateSaveEnabled();
    // Both readings start now and run side by side; each catches its own failures.
    _loadRentalStatus();
    _loadDataSimStatus();
}

EditCustomerDialog::~EditCustomerDialog() = default;

QCoro::Task<std::optional<Customer>> EditCustomerDialog::open(Customer customer, QWidget *parent)
{
    return FormDialog::open(new EditCustomerDialog(std::move(customer), windowOf(parent)), parent);
}

QCoro::Task<> EditCustomerDialog::_loadRentalStatus()
{
    // Taken before the wait, because the dialog can be destroyed while the reading runs.
    const auto self = m_scope.self(this);
    // Stays empty when the reading throws, which keeps "no rental" apart from "not known".
    std::optional<bool> active;
    try {
        auto reading = m_service->hasActiveRentalContract(m_customer.companyId(), m_customer.id());
        active = co_await std::move(reading);
    } catch (const std::exception &error) {
        qCWarning(lcCustomers).noquote() << "rental status not read:" << logText(error);
    }
    // Nothing of the dialog may be touched before this check; the logging above uses no member for
    // the same reason.
    if (!self)
        co_return;
    m_rentalReading = false;
    // A reading that answers false gives m_rentalRead true and a switch that is off. A reading
    // that threw gives m_rentalRead false: the switch is off as well, but marked as failed, and
    // updateArgs() leaves the rental out.
    m_rentalRead = active.has_value();
    m_form->setRental(active.value_or(false));
    m_form->setRentalState(false, !m_rentalRead);
    showError();
    updateSaveEnabled();
}

QCoro::Task<> EditCustomerDialog::_loadDataSimStatus()
{
    const auto self = m_scope.self(this);
    std::optional<CustomerService::DataSim> sim;
    try {
        auto reading = m_service->getDataSim(m_customer.companyId(), m_customer.id());
        sim = co_await std::move(reading);
    } catch (const std::exception &error) {
        qCWarning(lcCustomers).noquote() << "data SIM not read:" << logText(error);
    }
    if (!self)
        co_return;
    m_simReading = false;
    m_simRead = sim.has_value();
    // After a failed reading the SIM fields keep what they had; updateArgs() then does not send
    // them.
    if (sim) {
        CustomerForm &form = *m_form;
        form.setDataSim(sim->hasDataSim);
        // The texts are filled also when the switch is off: the save then clears them.
        form.simPhone->setText(sim->phone);
        form.simPin->setText(sim->pin);
        form.simPuk->setText(sim->puk);
        form.simSerial->setText(sim->serial);
    }
    m_form->setDataSimState(false, !m_simRead);
    showError();
    updateSaveEnabled();
}

void EditCustomerDialog::updateSaveEnabled()
{
    // Runs after each reading, so the button opens with whichever finishes last.
    setFieldEnabled(saveButton(), !m_rentalReading && !m_simReading);
}

void EditCustomerDialog::savingChanged(bool saving)
{
    m_form->setSaving(saving);
}

void EditCustomerDialog::showSaveFailure(const QString &, const QString &text)
{
    // The prefix is dropped, and the text goes in as data, so it is shown as it came and not
    // translated.
    setError(QString(), text);
}

void EditCustomerDialog::setError(const QString &literal, const QString &data)
{
    // Two empty strings clear the message. Data alone is taken unchanged; a literal is translated,
    // with the data put after it.
    if (literal.isEmpty() && data.isEmpty())
        m_errorMessage.clear();
    else
        m_errorMessage = literal.isEmpty() ? data : translateUiPrefix(literal, data);
    showError();
}

QString EditCustomerDialog::errorText() const
{
    // isHidden() asks whether the label itself was hidden, so the answer is right even before the
    // dialog is on screen, when isVisible() would still be false.
    return m_error->isHidden() ? QString() : m_error->text();
}

void EditCustomerDialog::showError()
{
    // The text is built anew from the flags and the last message on each call, so callers may come
    // in any order. With a failed rental reading and a missing name, it holds two lines: the
    // rental note, then the name check.
    QStringList lines;
    // A reading that failed is said for as long as the dialog is open: its step is left out.
    if (!m_rentalReading && !m_rentalRead)
        lines.append(translateUiLiteral(QStringLiteral("Stato noleggio non letto: non verrà modificato.")));
    if (!m_simReading && !m_simRead)
        lines.append(translateUiLiteral(QStringLiteral("Dati SIM non letti: non verranno modificati.")));
    if (!m_errorMessage.isEmpty())
        lines.append(m_errorMessage);
    m_error->setPlainText(lines.join(QLatin1Char('\n')));
    m_error->setVisible(!lines.isEmpty());
}

QCoro::Task<> EditCustomerDialog::save()
{
    // The disabled button is not enough, as save() is public and can be called without it.
    if (isSaving() || m_rentalReading || m_simReading)
        co_return;
    const CustomerForm &form = *m_form;
    const bool company = form.customerType() == QLatin1String("company");
    const bool assistance = form.assistance();
    // The checks stop at the first failure, so one message shows at a time. A private person needs
    // either name, not both.
    if (!company && dialog_parts::isBlank(form.firstName) && dialog_parts::isBlank(form.lastName)) {
        setError(QStringLiteral("Inserisci almeno nome o cognome."));
        co_return;
    }
    if (company && dialog_parts::isBlank(form.companyName)) {
        setError(QStringLiteral("Inserisci la ragione sociale."));
        co_return;
    }
    // The contract type and start date are required only while the assistance switch is on.
    if (assistance && dialog_parts::isBlank(form.contractType)) {
        setError(QStringLiteral("Inserisci il tipo di contratto di assistenza."));
        co_return;
    }
    if (assistance && dialog_parts::isBlank(form.startDate)) {
        setError(QStringLiteral("Inserisci la data di inizio del contratto."));
        co_return;
    }

    // Removes the message of an earlier attempt; notes about failed readings stay, since
    // showError() derives them from the flags.
    setError(QString());
    // The service is shared: the save goes on if the dialog closes meanwhile.
    const std::shared_ptr<CustomerService> service = m_service;
    // updateArgs() runs inside the callback, so a fee that cannot be read fails the save instead
    // of escaping from save().
    auto saving = runSave<Customer>([this, service] { return updateCustomerLogged(service, updateArgs()); },
                                    QString());
    std::optional<Customer> updated = co_await std::move(saving);
    // Without a customer the dialog stays as it is, and no member is touched on this path.
    if (!updated)
        co_return;
    // Stored before accept(), because outcome() dereferences m_updated.
    m_updated = std::move(updated);
    accept();
}

CustomerService::UpdateArgs EditCustomerDialog::updateArgs() const
{
    const CustomerForm &form = *m_form;
    CustomerService::UpdateArgs args{{}, m_customer}; // fields filled in below
    form.fillFields(args);
    // A blank fee asks for the stored one to be removed. Emptying a field that showed "120,00"
    // sets this flag.
    args.clearAnnualFee = dialog_parts::isBlank(form.fee);
    // A part whose reading failed stays unset here, so the switch's placeholder position is not
    // sent as if it were the real state.
    if (m_rentalRead)
        args.rentalContract = form.rental();
    if (m_simRead)
        args.dataSim = CustomerService::DataSim{form.dataSim(), form.simPhone->text(), form.simPin->text(),
                                                form.simPuk->text(), form.simSerial->text()};
    return args;
}
