#include "pages/systems/edit_system_dialog.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "models/systems/system_types.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "services/log.h"
#include "utils/app_exception.h"
#include "widgets/controls/dialog_buttons.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QProgressBar *busyBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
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

EditSystemDialog::EditSystemDialog(Company company, Customer customer, SecuritySystem system, QWidget *parent)
    : QDialog(parent)
    , m_company(std::move(company))
    , m_customer(std::move(customer))
    , m_system(std::move(system))
    , m_systems(std::make_shared<SystemService>(BackendClient::instance()))
    , m_customers(std::make_shared<CustomerService>(BackendClient::instance()))
    , m_type(m_system.systemType())
    , m_customerId(m_system.customerId())
{
    setObjectName(QStringLiteral("editSystemDialog"));
    setWindowTitle(translateUiLiteral(QStringLiteral("Modifica impianto")));
    setModal(true);
    resize(520, 720);
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(new Text(QStringLiteral("Modifica impianto"), textStyleOf(20, QFont::Bold)));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("editSystemForm"));
    form->setStyleSheet(QStringLiteral("QWidget#editSystemForm { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 8, 0);

    column->addWidget(systemFieldLabel(QStringLiteral("Cliente"), true));
    m_customerProgress = busyBar(form);
    m_customerProgress->setObjectName(QStringLiteral("customersProgress"));
    column->addWidget(m_customerProgress);
    m_customerBox = new QComboBox(form);
    m_customerBox->setObjectName(QStringLiteral("customer"));
    m_customerBox->hide();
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
    connect(m_name, &QLineEdit::textEdited, this, [this] { m_nameError->hide(); });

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
    m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * 3 + 16);
    column->addWidget(m_notes);
    column->addStretch();
    scroll->setWidget(form);
    outer->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent ? parent : this));
    const DialogButtons dialogButtons =
        DialogButtons::make(this, parent ? parent : this, QStringLiteral("Salva"), QStringLiteral("save"));
    m_cancelButton = dialogButtons.cancel;
    buttons->addWidget(m_cancelButton);
    m_saveProgress = new BusySpinner(16, theme.primary, this);
    m_saveProgress->hide();
    buttons->addWidget(m_saveProgress);
    m_saveButton = dialogButtons.save;
    m_saveIconColor = theme.onPrimary;
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(m_saveButton);
    outer->addLayout(buttons);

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
    auto *dialog = new EditSystemDialog(std::move(company), std::move(customer), std::move(system),
                                        parent ? parent->window() : nullptr);
    const int answer = co_await showInWindowDialog(dialog);
    co_return answer == QDialog::Accepted;
}

QCoro::Task<> EditSystemDialog::loadCustomers()
{
    const QPointer<EditSystemDialog> self(this);
    // Shared, so the read may finish after the dialog is gone.
    const std::shared_ptr<CustomerService> service = m_customers;
    QList<Customer> customers;
    try {
        auto reading = service->getCustomers(m_company.id());
        customers = co_await std::move(reading);
    } catch (const std::exception &error) {
        // The choice then offers the system's own customer only; nothing is said to the user.
        qCWarning(lcCustomers).noquote() << "customers for the system dialog not read:" << logText(error);
        if (!self)
            co_return;
        customers = {m_customer};
    }
    if (!self)
        co_return;
    m_customerBox->clear();
    for (const Customer &customer : std::as_const(customers))
        m_customerBox->addItem(customer.displayName(), customer.id());
    // An absent customer (inactive, say) shows no selection and is kept on save.
    m_customerBox->setCurrentIndex(m_customerBox->findData(m_customerId));
    m_loadingCustomers = false;
    m_customerProgress->hide();
    m_customerBox->show();
}

void EditSystemDialog::showSaving(bool saving)
{
    m_saving = saving;
    m_saveButton->setEnabled(!saving);
    m_cancelButton->setEnabled(!saving);
    m_saveProgress->setVisible(saving);
    m_saveButton->setIcon(saving ? QIcon() : QIcon(iconPixmap(QStringLiteral("save"), m_saveIconColor, 18)));
}

QCoro::Task<> EditSystemDialog::save()
{
    if (m_saving)
        co_return;
    if (m_name->text().trimmed().isEmpty()) {
        m_nameError->show();
        m_name->setFocus();
        co_return;
    }
    m_nameError->hide();
    const QPointer<EditSystemDialog> self(this);
    showSaving(true);
    SystemService::UpdateArgs args;
    args.systemId = m_system.id();
    args.companyId = m_company.id();
    args.customerId = m_customerId;
    args.systemType = m_type;
    args.name = m_name->text();
    args.brand = m_brand->text();
    args.model = m_model->text();
    args.serialNumber = m_serial->text();
    args.address = m_address->text();
    args.city = m_city->text();
    args.province = m_province->text();
    args.postalCode = m_postalCode->text();
    args.notes = m_notes->toPlainText();
    const std::shared_ptr<SystemService> service = m_systems;
    try {
        auto updating = service->updateSystem(std::move(args));
        co_await std::move(updating);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        showSaving(false);
        if (MessageHost *host = MessageHost::of(this))
            host->showSnackBar(translateUiPrefix(QStringLiteral("Errore salvataggio impianto: "), errorText(error)));
        co_return;
    }
    if (self)
        accept();
}
