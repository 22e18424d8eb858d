/*
 * Edits one stored system and writes it back through SystemService. The constructor fills the
 * fields from that system, then starts the customer read, which ends by swapping the progress bar
 * for the customer chooser. The chosen type and customer live in m_type and m_customerId, seeded
 * from the stored system and changed only by a pick in a box; a save reads these members, not the
 * boxes. Saving checks the name, gathers the text fields into the update arguments and accepts the
 * dialog once the write has succeeded.
 */
#include "pages/systems/edit_system_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "models/systems/system_types.h"
#include "pages/systems/system_dialog_fields.h"
#include "services/log.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

QProgressBar *busyBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    // A range from 0 to 0 puts the bar into Qt's busy state, which moves without showing a
    // percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    return bar;
}

Text *systemFieldLabel(const QString &text, bool translated)
{
    auto *label = new Text;
    // The optional fields' labels read the same in every language; the chooser labels translate.
    if (translated)
        label->setText(text);
    else
        label->setPlainText(text);
    label->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    return label;
}

} // namespace

// m_type and m_customerId are read from m_system, not from `system`, which has been moved from by
// then. This relies on the declaration order in the header: m_system must stay above both, since
// members are initialised in that order.
EditSystemDialog::EditSystemDialog(Company company, Customer customer, SecuritySystem system, QWidget *parent)
    : FormDialog(parent)
    , m_company(std::move(company))
    , m_customer(std::move(customer))
    , m_system(std::move(system))
    , m_systems(std::make_shared<SystemService>(BackendClient::instance()))
    , m_customers(std::make_shared<CustomerService>(BackendClient::instance()))
    , m_type(m_system.systemType())
    , m_customerId(m_system.customerId())
{
    m_scope.keep(m_systems);
    m_scope.keep(m_customers);
    setObjectName(QStringLiteral("editSystemDialog"));
    resize(520, 720);
    addHeading(QStringLiteral("Modifica impianto"));
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("editSystemForm"));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 8, 0);

    column->addWidget(systemFieldLabel(QStringLiteral("Cliente"), true));
    m_customerProgress = busyBar(form);
    m_customerProgress->setObjectName(QStringLiteral("customersProgress"));
    column->addWidget(m_customerProgress);
    m_customerBox = new QComboBox(form);
    m_customerBox->setObjectName(QStringLiteral("customer"));
    m_customerBox->hide();
    // `activated` fires for a user's pick only. Filling the box after the read also moves its
    // current index, and a handler on currentIndexChanged would then overwrite the stored customer
    // id with the first one in the list.
    connect(m_customerBox, &QComboBox::activated, this,
            [this](int index) { m_customerId = m_customerBox->itemData(index).toString(); });
    column->addWidget(m_customerBox);

    column->addWidget(systemFieldLabel(QStringLiteral("Tipologia"), true));
    m_typeBox = new QComboBox(form);
    m_typeBox->setObjectName(QStringLiteral("systemType"));
    for (const system_types::SystemType &type : system_types::known())
        m_typeBox->addItem(translateUiLiteral(type.label), type.code);
    // A code the list does not offer shows no selection and stays as it is until a choice.
    m_typeBox->setCurrentIndex(m_typeBox->findData(m_type));
    connect(m_typeBox, &QComboBox::activated, this,
            [this](int index) { m_type = m_typeBox->itemData(index).toString(); });
    column->addWidget(m_typeBox);

    column->addWidget(systemFieldLabel(QStringLiteral("Nome / descrizione"), true));
    m_name = new QLineEdit(m_system.name(), form);
    m_name->setObjectName(QStringLiteral("name"));
    column->addWidget(m_name);
    m_nameError = new Text(QStringLiteral("Campo obbligatorio"),
                           textStyleOf(12, QFont::Normal, errorTextColor(MorvaneTheme::modeAt(this))));
    m_nameError->setObjectName(QStringLiteral("nameError"));
    m_nameError->hide();
    column->addWidget(m_nameError);
    // `textEdited` reports typing only, so the message goes with the first keystroke; a name that
    // is still blank brings it back at the next save.
    connect(m_name, &QLineEdit::textEdited, this, [this] { m_nameError->hide(); });

    // Stores the new field in the member passed as `target`, so save() can reach it later. The
    // field is created without a parent; adding it to the column hands it to the form.
    const auto addField = [&](QLineEdit *&target, const char *objectName, const QString &label,
                              const std::optional<QString> &value) {
        column->addWidget(systemFieldLabel(label, false));
        target = field(QString::fromLatin1(objectName), label, value);
        column->addWidget(target);
    };
    addField(m_brand, "brand", QStringLiteral("Marca"), m_system.brand());
    addField(m_model, "model", QStringLiteral("Modello"), m_system.model());
    addField(m_serial, "serial", QStringLiteral("Seriale"), m_system.serialNumber());
    addField(m_address, "address", QStringLiteral("Indirizzo"), m_system.address());
    addField(m_postalCode, "postalCode", QStringLiteral("CAP"), m_system.postalCode());
    addField(m_city, "city", QStringLiteral("Città"), m_system.city());
    addField(m_province, "province", QStringLiteral("Provincia"), m_system.province());
    column->addWidget(systemFieldLabel(QStringLiteral("Note"), false));
    m_notes = new QPlainTextEdit(m_system.notes().value_or(QString()), form);
    m_notes->setObjectName(QStringLiteral("notes"));
    // Room for three lines plus 16 pixels: a line spacing of 18 gives 18 * 3 + 16 = 70. Longer
    // notes scroll inside the field.
    m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * 3 + 16);
    column->addWidget(m_notes);
    column->addStretch();
    addScrollingFields(form);
    addButtons(QStringLiteral("Salva"), QStringLiteral("save"), [this] { save(); });
    showProgressBesideSaveButton();

    // A QCoro task starts running at the call itself, so this stays after the customer box and its
    // progress bar are created: the read ends by using both.
    loadCustomers(); // catches its own failures
}

EditSystemDialog::~EditSystemDialog() = default;

QLineEdit *EditSystemDialog::field(const QString &objectName, const QString &label, const std::optional<QString> &value)
{
    auto *edit = new QLineEdit(value.value_or(QString()));
    edit->setObjectName(objectName);
    edit->setPlaceholderText(label);
    return edit;
}

QCoro::Task<bool> EditSystemDialog::open(Company company, Customer customer, SecuritySystem system, QWidget *parent)
{
    return run(new EditSystemDialog(std::move(company), std::move(customer), std::move(system), windowOf(parent)),
               parent);
}

QCoro::Task<> EditSystemDialog::loadCustomers()
{
    auto loading = m_choices.load(this, m_customers, m_company.id());
    // On false the coroutine ends before it touches any widget.
    if (!co_await std::move(loading))
        co_return;
    // A failed read offers the system's own customer only; nothing is said to the user.
    QList<Customer> customers = m_choices.customers();
    if (m_choices.failure()) {
        qCWarning(lcCustomers).noquote() << "customers for the system dialog not read:" << m_choices.failureForLog();
        customers = {m_customer};
    }
    // Emptied first, so that calling this again replaces the entries instead of appending to them.
    m_customerBox->clear();
    for (const Customer &customer : std::as_const(customers))
        m_customerBox->addItem(customer.displayName(), customer.id());
    // An absent customer (inactive, say) shows no selection and is kept on save.
    m_customerBox->setCurrentIndex(m_customerBox->findData(m_customerId));
    // Reached after a failed read as well, so the chooser takes the bar's place in both cases.
    m_customerProgress->hide();
    m_customerBox->show();
}

QCoro::Task<> EditSystemDialog::save()
{
    // A second press while a save runs ends here, which keeps it to one request at a time.
    if (isSaving())
        co_return;
    // A name made only of blanks counts as missing: it is trimmed to nothing, the field gets the
    // focus and no request is sent.
    if (m_name->text().trimmed().isEmpty()) {
        m_nameError->show();
        m_name->setFocus();
        co_return;
    }
    m_nameError->hide();
    SystemService::UpdateArgs args;
    args.systemId = m_system.id();
    args.companyId = m_company.id();
    args.customerId = m_customerId;
    args.systemType = m_type;
    // The fields are matched by position, and city and province come before the postal code here,
    // unlike on screen. All but the notes are QLineEdit pointers, so a swapped pair would compile
    // and store values under the wrong names.
    SystemDialogFields{m_name, m_brand, m_model, m_serial, m_address, m_city, m_province, m_postalCode, m_notes}
        .readInto(args);
    // The request holds its own pointer to the service and its own copy of the arguments, nothing
    // of the dialog, so it can finish after the dialog is gone.
    const std::shared_ptr<SystemService> service = m_systems;
    auto saving = runSave([service, args] { return service->updateSystem(args); },
                          QStringLiteral("Errore salvataggio impianto: "));
    // Without a successful save the dialog stays open with what was typed.
    if (co_await std::move(saving))
        accept();
}
