#include "pages/contracts/contract_check_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "models/common/blank_text.h"
#include "pages/dialog_parts.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "services/company/audit_service.h"
#include "services/company/company_profile_service.h"
#include "services/contracts/contract_check_report_service.h"
#include "services/contracts/contract_check_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/date_picker_dialog.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/interventions/signature_pad.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>
#include <chrono>

namespace {

constexpr int kCheckDialogMaxWidth = 850;
constexpr int kMaxHeight = 900;
constexpr int kEdge = 16;

const QString kOk = QStringLiteral("ok");

// Outcome codes and the words that stand for them.
struct Outcome
{
    const char *code;
    const char *label;
};
constexpr Outcome kOutcomes[] = {{"ok", "Regolare"}, {"attention", "Da verificare"}, {"na", "N/A"}};

const char *const kDefaultRows[] = {"Verifica generale dell’impianto", "Verifica alimentazioni e batterie",
                                    "Verifica dispositivi e segnalazioni", "Prova funzionale del sistema"};

// The four findings: their labels are the fields' own names, shown as written in every language.
const char *const kFindingLabels[] = {"Attività eseguite", "Anomalie rilevate",
                                      "Raccomandazioni / interventi consigliati", "Note del tecnico"};

QString dateText(const QDate &day)
{
    return day.toString(QStringLiteral("dd/MM/yyyy"));
}

QString orEmpty(const std::optional<QString> &value)
{
    return value.value_or(QString());
}

} // namespace

ContractCheckDialog::ContractCheckDialog(Company company, Customer customer, QList<SecuritySystem> systems,
                                         QString technicianName, std::optional<ContractCheck> check, QWidget *parent,
                                         BackendClient *client)
    : FormDialog(parent)
    , m_company(std::move(company))
    , m_customer(std::move(customer))
    , m_systems(std::move(systems))
    , m_technicianName(std::move(technicianName))
    , m_check(std::move(check))
    , m_client(client ? client : &BackendClient::instance())
{
    setObjectName(QStringLiteral("contractCheckDialog"));
    const QString title = isEditing() ? QStringLiteral("Modifica controllo tecnico") : QStringLiteral("Nuovo controllo tecnico");
    setWindowTitle(translateUiLiteral(title));
    const QWidget *window = parent ? parent->window() : nullptr;
    const QSize room = window ? window->size() - QSize(2 * kEdge, 2 * kEdge) : QSize(kCheckDialogMaxWidth, kMaxHeight);
    resize(std::min(kCheckDialogMaxWidth, std::max(room.width(), 320)),
           std::min(kMaxHeight, std::max(room.height(), 400)));
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent ? parent : this));

    const QDateTime now = Platform::clock().now().toLocalTime();
    if (m_check) {
        m_performedAt = m_check->performedAt().toLocalTime();
        m_systemId = m_check->systemId();
        m_existingSignature = m_check->signatureBase64();
        m_checkId = m_check->id();
        if (m_check->nextCheckDue())
            m_nextCheckDue = m_check->nextCheckDue()->toLocalTime();
    } else {
        m_performedAt = now;
    }

    QVBoxLayout *outer = column();
    auto *titleBar = new QHBoxLayout;
    auto *heading = new Text(title, textStyleOf(20, QFont::Bold));
    heading->setObjectName(QStringLiteral("contractCheckDialogTitle"));
    heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleBar->addWidget(heading, 1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("contractCheckClose"));
    m_close->setIcon(QIcon(iconPixmap(QStringLiteral("close"), theme.onSurface, 22)));
    m_close->setIconSize(QSize(22, 22));
    m_close->setAutoRaise(true);
    m_close->setToolTip(translateUiLiteral(QStringLiteral("Chiudi")));
    // Closed without an answer: the page does not reload.
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    titleBar->addWidget(m_close);
    outer->addLayout(titleBar);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("contractCheckForm"));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    QFrame *customerCard = dialog_parts::themedCard(QStringLiteral("contractCheckCustomerCard"), theme, form);
    auto *customerColumn = new QVBoxLayout(customerCard);
    Text *name = Text::plain(m_customer.displayName(), textStyleOf(20, QFont::Bold));
    name->setObjectName(QStringLiteral("contractCheckCustomer"));
    name->setWordWrap(true);
    customerColumn->addWidget(name);
    // No type at all reads "Assistenza"; an empty one leaves nothing after the colon.
    const QString contract = m_customer.assistanceContractType().value_or(QStringLiteral("Assistenza"));
    auto *contractLine = new Text;
    contractLine->setText(QStringLiteral("Contratto: "), contract);
    contractLine->setObjectName(QStringLiteral("contractCheckContract"));
    customerColumn->addWidget(contractLine);
    auto *technicianLine = new Text;
    technicianLine->setText(QStringLiteral("Tecnico: "), m_technicianName);
    technicianLine->setObjectName(QStringLiteral("contractCheckTechnician"));
    customerColumn->addWidget(technicianLine);
    column->addWidget(customerCard);

    auto *performedRow = new QHBoxLayout;
    m_performedText = new Text;
    m_performedText->setObjectName(QStringLiteral("contractCheckPerformed"));
    performedRow->addWidget(m_performedText, 1);
    m_performedButton =
        dialog_parts::textIconButton(QStringLiteral("contractCheckPickPerformed"), QStringLiteral("calendar"),
                                     QStringLiteral("Modifica"), theme, form);
    connect(m_performedButton, &QPushButton::clicked, this, [this] { pickPerformedDate(); });
    performedRow->addWidget(m_performedButton);
    column->addLayout(performedRow);

    column->addWidget(new Text(QStringLiteral("Impianto (opzionale)"), textStyleOf(13, QFont::Medium)));
    m_system = new QComboBox(form);
    m_system->setObjectName(QStringLiteral("contractCheckSystem"));
    for (const SecuritySystem &system : std::as_const(m_systems))
        m_system->addItem(system.name(), system.id());
    // No empty entry: a chosen system is not taken back to none.
    m_system->setCurrentIndex(m_systemId ? m_system->findData(*m_systemId) : -1);
    connect(m_system, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_systemId = m_system->itemData(index).toString();
    });
    column->addWidget(m_system);

    auto *itemsHeader = new QHBoxLayout;
    itemsHeader->addWidget(new Text(QStringLiteral("Verifiche eseguite"), textStyleOf(16, QFont::Bold)), 1);
    m_addRow = dialog_parts::textIconButton(QStringLiteral("contractCheckAddRow"), QStringLiteral("add"),
                                            QStringLiteral("Aggiungi voce"), theme, form);
    connect(m_addRow, &QPushButton::clicked, this, [this] { addRow(); });
    itemsHeader->addWidget(m_addRow);
    column->addLayout(itemsHeader);
    m_rowsColumn = new QVBoxLayout;
    m_rowsColumn->setSpacing(8);
    column->addLayout(m_rowsColumn);
    if (m_check && !m_check->items().isEmpty()) {
        for (const ContractCheckItem &item : m_check->items())
            addRow(item.label(), item.result(), orEmpty(item.notes()));
    } else {
        for (const char *label : kDefaultRows)
            addRow(QString::fromUtf8(label));
    }

    const std::optional<QString> stored[] = {
        m_check ? m_check->workPerformed() : std::nullopt, m_check ? m_check->anomalies() : std::nullopt,
        m_check ? m_check->recommendations() : std::nullopt, m_check ? m_check->notes() : std::nullopt};
    for (int i = 0; i < 4; ++i) {
        Text *label = Text::plain(QString::fromUtf8(kFindingLabels[i]), textStyleOf(13, QFont::Medium));
        column->addWidget(label);
        auto *edit = new QPlainTextEdit(form);
        edit->setObjectName(QStringLiteral("contractCheckFinding%1").arg(i));
        const int line = edit->fontMetrics().lineSpacing();
        edit->setMinimumHeight(line * 3 + 16);
        edit->setMaximumHeight(line * 5 + 16);
        edit->setPlainText(orEmpty(stored[i]));
        m_findings.append(edit);
        column->addWidget(edit);
    }

    auto *nextRow = new QHBoxLayout;
    m_nextText = new Text;
    m_nextText->setObjectName(QStringLiteral("contractCheckNext"));
    nextRow->addWidget(m_nextText, 1);
    m_nextButton = dialog_parts::textIconButton(QStringLiteral("contractCheckPickNext"), QStringLiteral("calendar"),
                                                QStringLiteral("Imposta"), theme, form);
    connect(m_nextButton, &QPushButton::clicked, this, [this] { pickNextCheckDue(); });
    nextRow->addWidget(m_nextButton);
    column->addLayout(nextRow);

    auto *divider = new QFrame(form);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(theme.divider.name()));
    column->addWidget(divider);
    column->addWidget(new Text(QStringLiteral("Firma cliente per accettazione"), textStyleOf(16, QFont::Bold)));
    column->addWidget(new Text(QStringLiteral("Nome del firmatario"), textStyleOf(13, QFont::Medium)));
    m_signer = new QLineEdit(form);
    m_signer->setObjectName(QStringLiteral("contractCheckSigner"));
    m_signer->setText(m_check ? orEmpty(m_check->signedByName()) : QString());
    column->addWidget(m_signer);
    m_signerError = new Text(QStringLiteral("Inserisci il firmatario"), textStyleOf(12, QFont::DemiBold));
    m_signerError->setObjectName(QStringLiteral("contractCheckSignerError"));
    m_signerError->hide();
    column->addWidget(m_signerError);
    connect(m_signer, &QLineEdit::textEdited, this, [this] { m_signerError->hide(); });

    if (isEditing() && m_existingSignature && !m_existingSignature->isEmpty()) {
        auto *kept = new Text(QStringLiteral("La firma già acquisita verrà mantenuta. Disegna una nuova firma solo se "
                                             "deve essere sostituita."),
                              textStyleOf(12, QFont::Normal, theme.hintText));
        kept->setObjectName(QStringLiteral("contractCheckSignatureKept"));
        kept->setWordWrap(true);
        column->addWidget(kept);
    }
    auto *padFrame = new QFrame(form);
    padFrame->setObjectName(QStringLiteral("contractCheckPadFrame"));
    padFrame->setStyleSheet(QStringLiteral("QFrame#contractCheckPadFrame { background: white; border: 1px solid %1; "
                                           "border-radius: 8px; }")
                                .arg(theme.divider.name()));
    auto *padLayout = new QVBoxLayout(padFrame);
    padLayout->setContentsMargins(2, 2, 2, 2);
    m_pad = new SignaturePad(padFrame, kPenWidth);
    padLayout->addWidget(m_pad);
    column->addWidget(padFrame);
    auto *clearRow = new QHBoxLayout;
    clearRow->addStretch();
    m_clearSignature =
        dialog_parts::textIconButton(QStringLiteral("contractCheckClearSignature"), QStringLiteral("delete"),
                                     QStringLiteral("Cancella nuova firma"), theme, form);
    connect(m_clearSignature, &QPushButton::clicked, m_pad, &SignaturePad::clear);
    clearRow->addWidget(m_clearSignature);
    column->addLayout(clearRow);

    m_saveButton = new QPushButton(form);
    m_saveButton->setObjectName(QStringLiteral("contractCheckSave"));
    m_saveButton->setProperty("morvaneRole", QStringLiteral("primary"));
    m_saveButton->setText(translateUiLiteral(isEditing() ? QStringLiteral("Salva modifiche e rigenera PDF")
                                                         : QStringLiteral("Firma, archivia e invia")));
    m_saveButton->setIcon(QIcon(iconPixmap(isEditing() ? QStringLiteral("save") : QStringLiteral("check"),
                                           theme.onPrimary, 20)));
    m_saveButton->setIconSize(QSize(20, 20));
    m_saveButton->setMinimumHeight(44);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    column->addWidget(m_saveButton);
    setActionArea(m_saveButton);
    auto *note = new Text(isEditing() ? QStringLiteral("La modifica aggiorna il controllo e rigenera il PDF archiviato. "
                                                       "Non viene inviata automaticamente una nuova email al cliente.")
                                      : QStringLiteral("Il PDF viene archiviato sotto il cliente, inviato al cliente e in "
                                                       "copia agli indirizzi amministrativi configurati."),
                          textStyleOf(12, QFont::Normal, theme.hintText), Qt::AlignCenter);
    note->setObjectName(QStringLiteral("contractCheckNote"));
    note->setWordWrap(true);
    column->addWidget(note);
    column->addStretch();

    scroll->setWidget(form);
    outer->addWidget(scroll, 1);
    refresh();
}

ContractCheckDialog::~ContractCheckDialog() = default;

QCoro::Task<bool> ContractCheckDialog::open(Company company, Customer customer, QList<SecuritySystem> systems,
                                            QString technicianName, std::optional<ContractCheck> check, QWidget *parent)
{
    return run(new ContractCheckDialog(std::move(company), std::move(customer), std::move(systems),
                                       std::move(technicianName), std::move(check), windowOf(parent)),
               parent);
}

QString ContractCheckDialog::fileName(const QString &customerName, const QDateTime &performedAt)
{
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9_-]+"));
    QString name = customerName;
    name.replace(others, QStringLiteral("_"));
    return QStringLiteral("Controllo_") + name + u'_' + performedAt.toLocalTime().date().toString(QStringLiteral("yyyyMMdd"))
           + QStringLiteral(".pdf");
}

QDate ContractCheckDialog::pickerStartDay(const QDate &wanted, const QDate &first, const QDate &last)
{
    return std::clamp(wanted, first, last);
}

void ContractCheckDialog::addRow(const QString &label, const QString &result, const QString &notes)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    CheckRow row;
    row.card = dialog_parts::themedCard(QStringLiteral("contractCheckRow"), theme, this);
    // One line per verification: label, remark, outcome and removal side by side.
    auto *top = new QHBoxLayout(row.card);
    top->setContentsMargins(8, 6, 4, 6);
    row.label = new QLineEdit(label, row.card);
    row.label->setObjectName(QStringLiteral("contractCheckRowLabel"));
    row.label->setPlaceholderText(translateUiLiteral(QStringLiteral("Verifica")));
    top->addWidget(row.label, 3);
    row.notes = new QLineEdit(notes, row.card);
    row.notes->setObjectName(QStringLiteral("contractCheckRowNotes"));
    row.notes->setPlaceholderText(translateUiLiteral(QStringLiteral("Note voce (opzionale)")));
    top->addWidget(row.notes, 2);
    row.result = new QComboBox(row.card);
    row.result->setObjectName(QStringLiteral("contractCheckRowResult"));
    for (const Outcome &outcome : kOutcomes)
        row.result->addItem(translateUiLiteral(QString::fromUtf8(outcome.label)), QString::fromLatin1(outcome.code));
    // A stored code outside the three keeps its place as it is.
    int index = row.result->findData(result);
    if (index < 0) {
        row.result->addItem(result, result);
        index = row.result->count() - 1;
    }
    row.result->setCurrentIndex(index);
    top->addWidget(row.result);
    row.remove = new QToolButton(row.card);
    row.remove->setObjectName(QStringLiteral("contractCheckRowRemove"));
    row.remove->setIcon(QIcon(iconPixmap(QStringLiteral("delete"), theme.onSurface, 20)));
    row.remove->setIconSize(QSize(20, 20));
    row.remove->setAutoRaise(true);
    row.remove->setToolTip(translateUiLiteral(QStringLiteral("Rimuovi voce")));
    QWidget *cardWidget = row.card;
    connect(row.remove, &QToolButton::clicked, this, [this, cardWidget] {
        for (int i = 0; i < m_rows.size(); ++i)
            if (m_rows.at(i).card == cardWidget)
                return removeRow(i);
    });
    top->addWidget(row.remove);
    m_rows.append(row);
    m_rowsColumn->addWidget(row.card);
    refresh();
}

void ContractCheckDialog::removeRow(int index)
{
    if (isSaving() || m_rows.size() < 2 || index < 0 || index >= m_rows.size())
        return;
    QWidget *widget = m_rows.takeAt(index).card;
    widget->hide();
    widget->deleteLater();
    refresh();
}

QList<ContractCheckItem> ContractCheckDialog::items() const
{
    QList<ContractCheckItem> items;
    for (const CheckRow &row : m_rows) {
        const QString label = row.label->text().trimmed();
        if (isBlankText(label))
            continue;
        const QString notes = row.notes->text().trimmed();
        items.append(ContractCheckItem(label, row.result->currentData().toString(),
                                       notes.isEmpty() ? std::nullopt : std::optional<QString>(notes)));
    }
    return items;
}

void ContractCheckDialog::setPerformedAt(const QDateTime &at)
{
    m_performedAt = at;
    refresh();
}

void ContractCheckDialog::setNextCheckDue(std::optional<QDateTime> due)
{
    m_nextCheckDue = std::move(due);
    refresh();
}

void ContractCheckDialog::refresh()
{
    // Also called while the form is being built, before every part exists.
    if (m_performedText)
        m_performedText->setText(QStringLiteral("Data controllo: "), dateText(m_performedAt.date()));
    if (m_nextText && m_nextCheckDue)
        m_nextText->setText(QStringLiteral("Prossimo controllo: "), dateText(m_nextCheckDue->date()));
    else if (m_nextText)
        m_nextText->setText(QStringLiteral("Prossimo controllo: non impostato"));
    for (const CheckRow &row : std::as_const(m_rows))
        setFieldEnabled(row.remove, m_rows.size() >= 2);
}

void ContractCheckDialog::savingChanged(bool saving)
{
    m_pad->setEnabled(!saving);
    // A small ring in place of the icon while the save runs.
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    auto *ring = m_saveButton->findChild<BusySpinner *>();
    if (saving && !ring) {
        ring = new BusySpinner(18, theme.onPrimary, m_saveButton);
        ring->move(12, (m_saveButton->height() - 18) / 2);
        ring->show();
        m_saveButton->setIcon(QIcon());
    } else if (!saving && ring) {
        ring->deleteLater();
        m_saveButton->setIcon(QIcon(iconPixmap(isEditing() ? QStringLiteral("save") : QStringLiteral("check"),
                                               theme.onPrimary, 20)));
    }
    refresh();
}

void ContractCheckDialog::showSaveFailure(const QString &prefix, const QString &text)
{
    showSnackBar(prefix, text);
}

void ContractCheckDialog::showSnackBar(const QString &literal, const QString &data, int seconds)
{
    m_lastMessage = data.isNull() ? literal : literal + data;
    if (seconds > 0)
        showMessage(literal, data, std::chrono::seconds(seconds));
    else
        showMessage(literal, data);
}

QCoro::Task<> ContractCheckDialog::pickPerformedDate()
{
    if (isSaving() || m_picking)
        co_return;
    const auto self = m_scope.self(this);
    m_picking = true;
    const QDate first(2000, 1, 1);
    const QDate last = Platform::clock().now().toLocalTime().date().addDays(kPerformedDaysAhead);
    auto picking = DatePickerDialog::pick(pickerStartDay(m_performedAt.date(), first, last), first, last, this);
    const std::optional<QDate> day = co_await std::move(picking);
    if (!self)
        co_return;
    m_picking = false;
    // The day changes; the time of day stays.
    if (day)
        setPerformedAt(QDateTime(*day, m_performedAt.time()));
}

QCoro::Task<> ContractCheckDialog::pickNextCheckDue()
{
    if (isSaving() || m_picking)
        co_return;
    const auto self = m_scope.self(this);
    m_picking = true;
    const QDate today = Platform::clock().now().toLocalTime().date();
    const QDate last = today.addDays(kNextDaysAhead);
    // A stored date before today opens the picker on today, inside its range.
    const QDate wanted = m_nextCheckDue ? m_nextCheckDue->date() : today.addDays(kNextDefaultDays);
    auto picking = DatePickerDialog::pick(pickerStartDay(wanted, today, last), today, last, this);
    const std::optional<QDate> day = co_await std::move(picking);
    if (!self)
        co_return;
    m_picking = false;
    if (day)
        setNextCheckDue(QDateTime(*day, QTime(0, 0)));
}

QCoro::Task<> ContractCheckDialog::save()
{
    if (isSaving())
        co_return;
    Report report;
    report.signer = m_signer->text().trimmed();
    if (isBlankText(report.signer)) {
        m_signerError->show();
        m_signer->setFocus();
        m_lastMessage = QStringLiteral("Inserisci il firmatario");
        co_return;
    }
    report.items = items();
    if (report.items.isEmpty()) {
        showSnackBar(QStringLiteral("Inserisci almeno una verifica."));
        co_return;
    }
    if (!m_pad->isEmpty()) {
        const std::optional<QString> drawn = m_pad->toPngBase64();
        if (!drawn || drawn->isEmpty()) {
            showSnackBar(QStringLiteral("Firma non acquisita."));
            co_return;
        }
        report.signature = *drawn;
    } else {
        report.signature = m_existingSignature.value_or(QString());
    }
    if (report.signature.isEmpty()) {
        showSnackBar(QStringLiteral("Acquisisci la firma del cliente."));
        co_return;
    }
    report.systemId = m_systemId;
    for (const SecuritySystem &system : std::as_const(m_systems))
        if (report.systemId && system.id() == *report.systemId)
            report.systemName = system.name();
    report.performedAt = m_performedAt;
    report.nextCheckDue = m_nextCheckDue;
    report.workPerformed = m_findings.at(0)->toPlainText();
    report.anomalies = m_findings.at(1)->toPlainText();
    report.recommendations = m_findings.at(2)->toPlainText();
    report.notes = m_findings.at(3)->toPlainText();

    auto saving = runSave([this, report] { return writeAll(report); }, QStringLiteral("Errore: "));
    if (!co_await std::move(saving))
        co_return;
    if (isEditing())
        showSnackBar(QStringLiteral("Controllo aggiornato e PDF rigenerato. Il documento non è stato reinviato "
                                    "automaticamente al cliente."),
                     {}, 4);
    accept();
}

QCoro::Task<> ContractCheckDialog::writeAll(Report report)
{
    const auto self = m_scope.self(this);
    BackendClient *client = m_client;
    const QString companyId = m_company.id();
    const Customer customer = m_customer;
    const QString technicianName = m_technicianName;
    const bool editing = isEditing();
    CompanyProfileService profiles(*client);
    auto reading = profiles.getProfile(companyId);
    const CompanyProfile profile = co_await std::move(reading);
    std::optional<QByteArray> logo;
    try {
        auto downloading = profiles.downloadLogo(profile.logoPath());
        logo = co_await std::move(downloading);
    } catch (const std::exception &) {
        // A missing or unreadable logo gives a report without one.
    }
    if (!self)
        co_return;
    auto building = ContractCheckReportService::buildPdf(report.anomalies, customer, report.items, logo,
                                                         report.nextCheckDue, report.notes, report.performedAt, profile,
                                                         report.recommendations, report.signature, report.signer,
                                                         report.systemName, technicianName, report.workPerformed);
    const QByteArray pdf = co_await std::move(building);
    if (!self)
        co_return;

    AuditService audit(*client);
    ContractCheckService service(*client, audit);
    if (!m_checkId) {
        auto creating = service.createDraft(companyId, customer, report.systemId, report.performedAt,
                                            report.nextCheckDue, report.items, report.workPerformed, report.anomalies,
                                            report.recommendations, report.notes, technicianName);
        const QString id = co_await std::move(creating);
        if (!self)
            co_return;
        // Kept, so a save tried again updates this check instead of creating a second one.
        m_checkId = id;
    } else {
        auto updating = service.updateCheck(*m_checkId, companyId, report.systemId, report.performedAt,
                                            report.nextCheckDue, report.items, report.workPerformed, report.anomalies,
                                            report.recommendations, report.notes, technicianName, report.signer,
                                            report.signature);
        co_await std::move(updating);
        if (!self)
            co_return;
    }
    const QString checkId = *m_checkId;
    const QString name = fileName(customer.displayName(), report.performedAt);
    auto archiving =
        service.completeAndArchive(checkId, companyId, customer.id(), name, pdf, report.signature, report.signer);
    co_await std::move(archiving);
    if (!editing) {
        auto sending = service.sendReport(checkId, name, pdf);
        co_await std::move(sending);
    }
}
