#include "pages/materials/material_request_dialog.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "models/materials/material_request_text.h"
#include "services/customers/customer_service.h"
#include "services/log.h"
#include "theme/morvane_theme.h"
#include "utils/uuid_v4.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/section/section_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString kCustomerListFailed =
    QStringLiteral("Elenco clienti non disponibile. Puoi inviare una richiesta senza cliente.");
const QString kInvalidRows = QStringLiteral("Completa descrizione e quantità positiva di ogni materiale.");
const QString kSendFailed = QStringLiteral("Invio non riuscito. Riprova.");
const QString kUnconfirmed = QStringLiteral("Invio non confermato. Riprova: la stessa richiesta non verrà duplicata.");
const int kMaterialRequestContentWidth = 560;

Text *requestLabel(const QString &text, QWidget *parent)
{
    Text *shown = Text::plain(text, parent);
    shown->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    return shown;
}

} // namespace

MaterialRequestDialog::MaterialRequestDialog(Company company, std::optional<MaterialRequest> row, QWidget *parent,
                                             BackendClient *client)
    : FormDialog(parent)
    , m_company(std::move(company))
    , m_row(std::move(row))
    , m_client(client ? client : &BackendClient::instance())
    , m_service(std::make_shared<MaterialRequestService>(*m_client))
    , m_customers(std::make_shared<CustomerService>(*m_client))
{
    m_scope.keep(m_service);
    m_scope.keep(m_customers);
    // Fixed for the dialog's life: every send from it, retries included, names the same request.
    m_id = m_row ? m_row->id : newUuidV4();
    const QString title = m_row ? QStringLiteral("Modifica richiesta materiale")
                                : QStringLiteral("Nuova richiesta materiale");
    setObjectName(QStringLiteral("materialRequestDialog"));
    setWindowTitle(title);
    resize(kMaterialRequestContentWidth + 48, 680);

    QVBoxLayout *outer = column();
    Text *heading = Text::plain(title, textStyleOf(20, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter);
    heading->setObjectName(QStringLiteral("materialRequestTitle"));
    outer->addWidget(heading);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("materialRequestForm"));
    content->setStyleSheet(QStringLiteral("QWidget#materialRequestForm { background: transparent; }"));
    content->setMaximumWidth(kMaterialRequestContentWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(8);

    Text *intro = Text::plain(m_row ? QStringLiteral("Le modifiche aggiornano l’elenco. L’email iniziale resta invariata "
                                                     "e non viene reinviata.")
                                    : QStringLiteral("La richiesta sarà salvata nello storico e inviata alla segreteria "
                                                     "aziendale."),
                              content);
    intro->setObjectName(QStringLiteral("materialRequestIntro"));
    intro->setWordWrap(true);
    column->addWidget(intro);

    column->addWidget(requestLabel(QStringLiteral("Cliente (facoltativo)"), content));
    m_customerBox = new QComboBox(content);
    m_customerBox->setObjectName(QStringLiteral("materialRequestCustomer"));
    m_customerBox->setAccessibleName(QStringLiteral("Cliente (facoltativo)"));
    connect(m_customerBox, &QComboBox::activated, this, [this](int index) {
        const QString id = m_customerBox->itemData(index).toString();
        m_customerId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    });
    column->addWidget(m_customerBox);
    m_customerMessageLabel = Text::plain(QString(), content);
    m_customerMessageLabel->setObjectName(QStringLiteral("materialRequestCustomerMessage"));
    m_customerMessageLabel->setWordWrap(true);
    m_customerMessageLabel->hide();
    column->addWidget(m_customerMessageLabel);

    auto *rows = new QWidget(content);
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(12);
    column->addWidget(rows);

    m_addButton = new QPushButton(QStringLiteral("Aggiungi materiale"), content);
    m_addButton->setObjectName(QStringLiteral("addMaterial"));
    m_addButton->setIcon(sectionIcon(SectionIcon::Add, palette().color(QPalette::ButtonText)));
    connect(m_addButton, &QPushButton::clicked, this, [this] {
        addRow();
        refresh();
    });
    column->addWidget(m_addButton, 0, Qt::AlignLeft);

    column->addWidget(requestLabel(QStringLiteral("Note (facoltative)"), content));
    m_notes = new QPlainTextEdit(content);
    m_notes->setObjectName(QStringLiteral("materialRequestNotes"));
    m_notes->setAccessibleName(QStringLiteral("Note (facoltative)"));
    m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * 3 + 16);
    // The field takes no more than the limit, pasted text included.
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_notes->toPlainText();
        if (text.size() <= kMaxNotes)
            return;
        m_notes->setPlainText(text.left(kMaxNotes));
        m_notes->moveCursor(QTextCursor::End);
    });
    column->addWidget(m_notes);

    m_errorLabel = Text::plain(QString(), textStyleOf(13, QFont::Normal, errorTextColor(MorvaneTheme::modeAt(this))));
    m_errorLabel->setObjectName(QStringLiteral("materialRequestError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);
    column->addStretch();
    addScrollingFields(content);

    const DialogButtons &buttons =
        addButtons(m_row ? QStringLiteral("Salva modifiche") : QStringLiteral("Invia richiesta"), {}, [this] { send(); });
    m_closeButton = buttons.cancel;
    m_sendButton = buttons.save;

    if (m_row) {
        m_notes->setPlainText(m_row->notes);
        const QString customer = m_row->customerId;
        if (!customer.isEmpty())
            m_customerId = customer;
        for (const MaterialRequestLine &item : m_row->items)
            addRow(item.name(), item.quantity, item.description);
    }
    if (m_rows.isEmpty())
        addRow();
    fillCustomers();
    refresh();
    loadCustomers(); // catches its own failures
}

MaterialRequestDialog::~MaterialRequestDialog() = default;

std::optional<double> MaterialRequestDialog::parseQuantity(const QString &text)
{
    QString number = text.trimmed();
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<QList<MaterialRequestItem>> MaterialRequestDialog::itemsOf(const QList<RowText> &rows)
{
    QList<MaterialRequestItem> items;
    for (const RowText &row : rows) {
        MaterialRequestItem item{row.material.trimmed(), row.description.trimmed(), 0};
        const std::optional<double> quantity = parseQuantity(row.quantity);
        if (item.material.isEmpty() || item.description.isEmpty() || !quantity || *quantity <= 0
            || *quantity > kMaxQuantity)
            return std::nullopt;
        item.quantity = *quantity;
        items.append(item);
    }
    return items;
}

void MaterialRequestDialog::addRow(const QString &material, const QString &quantity, const QString &description)
{
    if (m_rows.size() >= kMaxRows)
        return;
    Row row;
    row.block = new QWidget;
    row.block->setObjectName(QStringLiteral("materialRow"));
    auto *grid = new QGridLayout(row.block);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    row.label = requestLabel(QString(), row.block);
    row.material = new QLineEdit(material.left(kMaxMaterial), row.block);
    row.material->setObjectName(QStringLiteral("materialName"));
    row.material->setMaxLength(kMaxMaterial);
    row.description = new QLineEdit(description.left(kMaxDescription), row.block);
    row.description->setObjectName(QStringLiteral("materialDescription"));
    row.description->setMaxLength(kMaxDescription);
    row.description->setPlaceholderText(QStringLiteral("Descrizione"));
    row.description->setAccessibleName(QStringLiteral("Descrizione"));
    row.quantity = new QLineEdit(quantity, row.block);
    row.quantity->setObjectName(QStringLiteral("materialQuantity"));
    row.quantity->setPlaceholderText(QStringLiteral("Quantità"));
    row.quantity->setAccessibleName(QStringLiteral("Quantità"));
    row.quantity->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    row.quantity->setFixedWidth(96);
    row.remove = new QToolButton(row.block);
    row.remove->setObjectName(QStringLiteral("removeMaterial"));
    row.remove->setToolTip(QStringLiteral("Rimuovi materiale"));
    row.remove->setAccessibleName(QStringLiteral("Rimuovi materiale"));
    row.remove->setIcon(sectionIcon(SectionIcon::DeleteOutlined, palette().color(QPalette::ButtonText)));
    QWidget *block = row.block;
    connect(row.remove, &QToolButton::clicked, this, [this, block] {
        for (int i = 0; i < m_rows.size(); ++i) {
            if (m_rows.at(i).block == block) {
                removeRow(i);
                return;
            }
        }
    });
    Text *quantityLabel = requestLabel(QStringLiteral("Quantità"), row.block);
    quantityLabel->setBuddy(row.quantity);
    grid->addWidget(row.label, 0, 0);
    grid->addWidget(quantityLabel, 0, 1);
    grid->addWidget(row.material, 1, 0);
    grid->addWidget(row.quantity, 1, 1);
    grid->addWidget(row.remove, 1, 2, 2, 1, Qt::AlignTop);
    grid->addWidget(row.description, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    m_rowsLayout->addWidget(row.block);
    m_rows.append(row);
}

void MaterialRequestDialog::removeRow(int index)
{
    if (index < 0 || index >= m_rows.size() || m_rows.size() < 2)
        return;
    const Row row = m_rows.takeAt(index);
    row.block->hide();
    // Released after this frame: the press that removed it may still be on its stack.
    row.block->deleteLater();
    refresh();
}

void MaterialRequestDialog::fillCustomers()
{
    m_customerBox->clear();
    m_customerBox->addItem(QStringLiteral("Nessun cliente"), QString());
    const QList<Customer> &customers = m_choices.customers();
    const bool loaded = m_customerId && std::any_of(customers.cbegin(), customers.cend(), [this](const Customer &c) {
        return c.id() == *m_customerId;
    });
    if (m_customerId && !loaded) {
        // A customer no longer among the active ones keeps its place, by the name the request stored.
        const QString snapshot = m_row ? m_row->customerNameSnapshot
                                       : QString();
        m_customerBox->addItem(snapshot.isEmpty() ? QStringLiteral("Cliente associato") : snapshot, *m_customerId);
    }
    const QFontMetrics metrics(m_customerBox->font());
    for (const Customer &customer : customers)
        m_customerBox->addItem(
            metrics.elidedText(customer.displayName(), Qt::ElideRight, kMaterialRequestContentWidth - 60),
            customer.id());
    m_customerBox->setCurrentIndex(m_customerId ? qMax(0, m_customerBox->findData(*m_customerId)) : 0);
}

QCoro::Task<> MaterialRequestDialog::loadCustomers()
{
    auto loading = m_choices.load(this, m_customers, m_company.id());
    if (!co_await std::move(loading))
        co_return;
    if (m_choices.failure()) {
        qCWarning(lcCustomers).noquote() << "customers for the material request not read:" << m_choices.failureForLog();
        m_customerMessage = kCustomerListFailed;
        refresh();
        co_return;
    }
    fillCustomers();
}

void MaterialRequestDialog::savingChanged(bool)
{
    refresh();
}

void MaterialRequestDialog::showSaveFailure(const QString &, const QString &)
{
    m_error = kSendFailed;
    refresh();
}

void MaterialRequestDialog::refresh()
{
    // A stored request is frozen; while sending, the dialog holds every field still itself.
    const bool frozen = m_stored;
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows.at(i);
        row.label->setPlainText(QStringLiteral("Materiale %1").arg(i + 1));
        row.material->setAccessibleName(row.label->text());
        row.material->setPlaceholderText(row.label->text());
        row.remove->setVisible(m_rows.size() >= 2);
        setFieldEnabled(row.remove, !frozen);
        row.material->setReadOnly(frozen);
        row.quantity->setReadOnly(frozen);
        row.description->setReadOnly(frozen);
        setFieldEnabled(row.material, !frozen);
        setFieldEnabled(row.quantity, !frozen);
        setFieldEnabled(row.description, !frozen);
    }
    m_addButton->setVisible(m_rows.size() < kMaxRows);
    setFieldEnabled(m_addButton, !frozen);
    setFieldEnabled(m_customerBox, !frozen);
    m_notes->setReadOnly(frozen);
    setFieldEnabled(m_notes, !frozen);
    m_customerMessageLabel->setVisible(m_customerMessage.has_value());
    m_customerMessageLabel->setPlainText(m_customerMessage.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setPlainText(m_error.value_or(QString()));
    m_closeButton->setText(m_stored ? QStringLiteral("Chiudi") : QStringLiteral("Annulla"));
    if (isSaving())
        m_sendButton->setText(QStringLiteral("Salvataggio…"));
    else if (m_stored)
        m_sendButton->setText(QStringLiteral("Riprova invio"));
    else
        m_sendButton->setText(m_row ? QStringLiteral("Salva modifiche") : QStringLiteral("Invia richiesta"));
}

QCoro::Task<> MaterialRequestDialog::send()
{
    if (isSaving())
        co_return;
    QList<RowText> texts;
    for (const Row &row : std::as_const(m_rows))
        texts.append({row.material->text(), row.quantity->text(), row.description->text()});
    const std::optional<QList<MaterialRequestItem>> items = itemsOf(texts);
    if (!items) {
        m_error = kInvalidRows;
        refresh();
        co_return;
    }
    m_error.reset();
    refresh();

    const QString notes = m_notes->toPlainText().trimmed();
    QByteArray body;
    if (m_row) {
        body = MaterialRequestService::updateBody(m_id, m_company.id(), m_row->storedItems, m_row->storedNotes,
                                                  m_row->storedCustomerId, *items, notes,
                                                  m_customerId);
    } else {
        body = MaterialRequestService::newRequestBody(
            m_id, m_company.id(), m_stored ? QStringLiteral("retry") : QStringLiteral("submit"), *items, notes,
            m_customerId);
    }
    const auto self = m_scope.self(this);
    const std::shared_ptr<MaterialRequestService> service = m_service;
    auto sending = runSave<MaterialRequestAnswer>([service, body] { return service->send(body); }, QString());
    const std::optional<MaterialRequestAnswer> sent = co_await std::move(sending);
    if (!self || !sent)
        co_return;
    const MaterialRequestAnswer &answer = *sent;
    switch (answer.kind) {
    case MaterialRequestAnswer::Kind::Success:
        refresh();
        accept();
        co_return;
    case MaterialRequestAnswer::Kind::Refused:
        m_stored = answer.saved;
        m_error = answer.error.value_or(kSendFailed);
        break;
    case MaterialRequestAnswer::Kind::Unreadable:
        m_error = kUnconfirmed;
        break;
    }
    refresh();
}
