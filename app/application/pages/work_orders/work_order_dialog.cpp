#include "pages/work_orders/work_order_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/page_values.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/dialog_buttons.h"
#include "widgets/controls/labelled_field.h"
#include "widgets/controls/load_state_stack.h"
#include "widgets/customers/customer_search_field.h"
#include "widgets/section/section_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>

namespace {

constexpr int kWorkOrderContentWidth = 650;
constexpr int kWorkOrderCompactWidth = 720;

} // namespace

WorkOrderDialog::WorkOrderDialog(Company company, QWidget *parent, BackendClient *client)
    : QDialog(parent)
    , m_company(std::move(company))
    , m_client(client ? client : &BackendClient::instance())
    , m_customerService(std::make_shared<CustomerService>(*m_client))
    , m_service(std::make_shared<WorkOrderService>(*m_client))
{
    setObjectName(QStringLiteral("workOrderDialog"));
    setWindowTitle(translateUiLiteral(QStringLiteral("Nuova commessa")));
    setModal(true);
    resize(kWorkOrderContentWidth + 48, 560);

    auto *outer = new QVBoxLayout(this);
    auto *heading = new Text(QStringLiteral("Nuova commessa"), textStyleOf(20, QFont::Bold));
    heading->setObjectName(QStringLiteral("workOrderDialogTitle"));
    heading->setWordWrap(false);
    heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // one line, cut when narrow
    outer->addWidget(heading);

    m_stack = new LoadStateStack({QStringLiteral("workOrderDialogProgress"), QStringLiteral("workOrderCustomersError"),
                                  QStringLiteral("workOrderCustomersRetry")},
                                 this);
    connect(m_stack, &LoadStateStack::retryRequested, this, [this] { loadCustomers(); });
    m_form = new QWidget;
    m_form->setObjectName(QStringLiteral("workOrderForm"));
    auto *column = new QVBoxLayout(m_form);
    column->setSpacing(14);
    m_customerField = new CustomerSearchField({}, m_form);
    m_customerField->setObjectName(QStringLiteral("workOrderCustomer"));
    column->addWidget(m_customerField);
    m_code = new QLineEdit(m_form);
    m_code->setObjectName(QStringLiteral("workOrderCode"));
    m_title = new QLineEdit(m_form);
    m_title->setObjectName(QStringLiteral("workOrderTitle"));
    m_fieldsRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_fieldsRow->setSpacing(12);
    m_fieldsRow->addWidget(labelledField(QStringLiteral("Codice commessa"), m_code, m_form), 1);
    m_fieldsRow->addWidget(labelledField(QStringLiteral("Descrizione *"), m_title, m_form), 2);
    column->addLayout(m_fieldsRow);
    m_notes = new QPlainTextEdit(m_form);
    m_notes->setObjectName(QStringLiteral("workOrderNotes"));
    m_notes->setTabChangesFocus(true); // a form field: Tab goes on to the buttons
    const int line = m_notes->fontMetrics().lineSpacing();
    m_notes->setMinimumHeight(line * 2 + 16);
    m_notes->setMaximumHeight(line * 4 + 16);
    column->addWidget(labelledField(QStringLiteral("Note"), m_notes, m_form));
    column->addStretch();
    m_stack->setContent(m_form);
    outer->addWidget(m_stack, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    const DialogButtons dialogButtons = DialogButtons::make(this, this, QStringLiteral("Crea commessa"));
    m_cancelButton = dialogButtons.cancel;
    buttons->addWidget(m_cancelButton);
    m_saveButton = dialogButtons.save;
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(m_saveButton);
    outer->addLayout(buttons);

    placeCustomerField();
    refresh();
    loadCustomers(); // catches its own failures
}

WorkOrderDialog::~WorkOrderDialog() = default;

QCoro::Task<std::optional<QJsonObject>> WorkOrderDialog::open(Company company, QWidget *parent)
{
    auto *dialog = new WorkOrderDialog(std::move(company), parent ? parent->window() : nullptr);
    // The page that asked goes (its section closed): the dialog goes with it.
    if (parent)
        QObject::connect(parent, &QObject::destroyed, dialog, &QDialog::reject);
    // Read when the dialog closes: showInWindowDialog deletes it afterwards.
    auto created = std::make_shared<std::optional<QJsonObject>>();
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, created] { *created = dialog->created(); });
    auto showing = showInWindowDialog(dialog);
    const int answer = co_await std::move(showing);
    if (answer != QDialog::Accepted)
        co_return std::nullopt;
    std::optional<QJsonObject> row = *created;
    co_return row;
}

void WorkOrderDialog::showSnackBar(const QString &literal, const QString &data)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(data.isNull() ? translateUiLiteral(literal) : translateUiPrefix(literal, data));
}

QCoro::Task<> WorkOrderDialog::loadCustomers()
{
    auto loading = m_customerChoices.load(this, m_customerService, m_company.id());
    refresh();
    if (!co_await std::move(loading))
        co_return;
    placeCustomerField();
    refresh();
}

void WorkOrderDialog::chooseCustomer(const std::optional<Customer> &customer)
{
    m_customerId = customer ? std::optional<QString>(customer->id()) : std::nullopt;
    placeCustomerField();
}

void WorkOrderDialog::placeCustomerField()
{
    const QPointer<WorkOrderDialog> self(this);
    m_customerField->setInputs({m_customerChoices.customers(), m_customerId, !m_saving, QStringLiteral("Cliente *"),
                                [self](std::optional<Customer> customer) {
                                    if (self)
                                        self->chooseCustomer(customer);
                                }});
}

QCoro::Task<> WorkOrderDialog::save()
{
    if (m_saving || m_customerChoices.isLoading())
        co_return;
    const std::optional<QString> title = page_values::trimmedOrNone(m_title->text());
    if (!m_customerId || !title) {
        showSnackBar(QStringLiteral("Seleziona il cliente e inserisci la descrizione."));
        co_return;
    }
    const std::optional<User> user = m_client->currentUser();
    if (!user)
        co_return;

    const QPointer<WorkOrderDialog> self(this);
    m_saving = true;
    placeCustomerField();
    refresh();
    WorkOrderDraft draft{m_company.id(),
                         *m_customerId,
                         page_values::trimmedOrNone(m_code->text()),
                         *title,
                         page_values::trimmedOrNone(m_notes->toPlainText()),
                         user->id};
    const std::shared_ptr<WorkOrderService> service = m_service;
    try {
        auto inserting = service->insertWorkOrder(std::move(draft));
        QJsonObject row = co_await std::move(inserting);
        if (!self)
            co_return;
        m_created = std::move(row);
        accept();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // Every field keeps its value, for a second try.
        m_saving = false;
        placeCustomerField();
        refresh();
        showSnackBar(QStringLiteral("Errore: "), errorText(error));
    }
}

void WorkOrderDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    applyLayout();
}

void WorkOrderDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    applyLayout();
}

void WorkOrderDialog::applyLayout()
{
    const QWidget *host = parentWidget() ? parentWidget()->window() : nullptr;
    const int windowWidth = host ? host->width() : width();
    const bool compact = windowWidth < kWorkOrderCompactWidth;
    m_compact = compact;
    m_fieldsRow->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    layout()->setContentsMargins(compact ? QMargins(12, 12, 12, 8) : QMargins(24, 20, 24, 16));
    if (host) {
        if (compact) {
            // Fills the window; the fields scroll inside 66% of its height.
            m_stack->setMaximumHeight(host->height() * 66 / 100);
            setMinimumWidth(0);
            setMaximumWidth(host->width());
        } else {
            m_stack->setMaximumHeight(QWIDGETSIZE_MAX);
            setMaximumWidth(std::min(host->width(), kWorkOrderContentWidth + 48));
        }
    }
}

void WorkOrderDialog::refresh()
{
    if (m_customerChoices.isLoading())
        m_stack->showLoading();
    else if (m_customerChoices.failure())
        m_stack->showFailure(*m_customerChoices.failure());
    else
        m_stack->showContent();
    m_code->setEnabled(!m_saving);
    m_title->setEnabled(!m_saving);
    m_notes->setEnabled(!m_saving);
    m_saveButton->setEnabled(!m_saving && !m_customerChoices.isLoading() && !m_customerChoices.failure());
    m_cancelButton->setEnabled(!m_saving);
}
