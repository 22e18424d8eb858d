/*
 * Edits the internal estimate request sheet of a site survey: rows of materials and labour, three
 * note fields and a status, with a PDF preview and a hand-over to administration. read() fetches
 * the stored request and fills the widgets, which then hold the working copy: save() and
 * buildPdf() gather their data from them. m_read blocks writing until a read has succeeded, and
 * m_busy blocks a second action while a save or submission runs. refresh() derives what is visible
 * and enabled from these flags and the loading state, so code that changes them calls it
 * afterwards unless the page closes. Saving and submitting both go through runThenClose(), which
 * pops the page on success and keeps it open with a message on failure.
 */
#include "pages/site_surveys/site_survey_estimate_request_page.h"

#include "l10n/translate_ui_literal.h"
#include "backend_client/backend_client.h"
#include "pdf/estimate_request_pdf_builder.h"
#include "platform/platform.h"
#include "platform/printing.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "services/site_surveys/site_survey_estimate_request_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBoxLayout>
#include <QIcon>
#include <QJsonValue>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <chrono>

namespace {

// Text that is blank after trimming is stored as JSON null, not as an empty string: "  " gives
// null, " gru " gives "gru".
QJsonValue trimmedOrNull(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmed);
}

// Null, missing and non-text values all become an empty string, so the result can go straight into
// a text field.
QString stringOf(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

// The height is bounded in text lines plus 16 pixels: with a line spacing of 17, limits of 2 and 4
// lines give 50 to 84 pixels. Longer text scrolls inside the field.
QPlainTextEdit *notesField(const QString &name, int minLines, int maxLines, QWidget *parent)
{
    auto *field = new QPlainTextEdit(parent);
    field->setObjectName(name);
    const int line = field->fontMetrics().lineSpacing();
    field->setMinimumHeight(minLines * line + 16);
    field->setMaximumHeight(maxLines * line + 16);
    return field;
}

// `palettes` only lends its ButtonText colour for tinting the icon; the button belongs to
// `parent`.
QPushButton *estimateIconButton(const QString &name, const QString &text, const QString &icon, const QWidget *palettes,
                                QWidget *parent)
{
    auto *button = new QPushButton(QIcon(iconPixmap(icon, palettes->palette().color(QPalette::ButtonText), 20)), text,
                                   parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// One editable line of either list. The widgets are children of the editor, so deleting the editor
// frees them and drops the click connection of its remove button.
SiteSurveyEstimateRequestPage::RowEditor::RowEditor(const EstimateRow &row, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("estimateRow"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The label serves as placeholder and as tooltip, because the placeholder disappears once the
    // field holds text and the row has no other caption.
    const auto field = [this](const QString &name, const QString &label, const QString &value) {
        auto *edit = new QLineEdit(value, this);
        edit->setObjectName(name);
        edit->setPlaceholderText(label);
        edit->setToolTip(label);
        return edit;
    };
    quantity = field(QStringLiteral("estimateQuantity"), QStringLiteral("Q.tà"), row.quantity);
    quantity->setFixedWidth(70);
    unit = field(QStringLiteral("estimateUnit"), QStringLiteral("U.M."), row.unit);
    unit->setFixedWidth(80);
    description = field(QStringLiteral("estimateDescription"), QStringLiteral("Descrizione"), row.description);
    notes = field(QStringLiteral("estimateNotes"), QStringLiteral("Note"), row.notes);
    remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("estimateRemove"));
    remove->setIcon(QIcon(iconPixmap(QStringLiteral("delete"), palette().color(QPalette::ButtonText), 20)));
    remove->setAutoRaise(true);
    remove->setToolTip(QStringLiteral("Rimuovi voce"));
    // Quantity and unit keep their fixed widths; description and notes share the remaining width
    // at about 3 to 2, so 500 spare pixels split into roughly 300 and 200.
    layout->addWidget(quantity);
    layout->addWidget(unit);
    layout->addWidget(description, 3);
    layout->addWidget(notes, 2);
    layout->addWidget(remove);
}

// Returns the text as typed, without trimming. The values are positional, so their order has to
// match the fields of EstimateRow.
EstimateRow SiteSurveyEstimateRequestPage::RowEditor::row() const
{
    return EstimateRow{quantity->text(), unit->text(), description->text(), notes->text()};
}

// A null `client` selects the process-wide one. The service is built from *m_client, so m_client
// must stay declared before m_service in the class: members are initialised in declaration order,
// whatever this list says.
SiteSurveyEstimateRequestPage::SiteSurveyEstimateRequestPage(Company company, QJsonObject survey, QWidget *parent,
                                                             BackendClient *client)
    : LoadingPage(std::move(company), Setup(), parent)
    , m_survey(std::move(survey))
    , m_client(client ? client : &BackendClient::instance())
    , m_service(std::make_shared<SiteSurveyEstimateRequestService>(*m_client))
{
    setObjectName(QStringLiteral("SiteSurveyEstimateRequestPage"));
    m_scope.keep(m_service);
    // Comes last because buildBody() reads m_survey and read() uses m_service, so both have to be
    // set before loading starts.
    start();
}

// Builds all widgets once, with no request data in them; read() fills them later and refresh()
// decides what shows. The spinner and the scroll area sit in the same outer column and take turns
// being visible.
QWidget *SiteSurveyEstimateRequestPage::buildBody(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_toolbar = new UnifiedSectionActions();
    auto *title = Text::plain(QStringLiteral("Scheda tecnica preventivo"), textStyleOf(20, QFont::Bold));
    QWidget *topBar = sectionTopBar(title, m_toolbar, page);
    outer->addWidget(topBar);

    // The colours are taken once, for the mode in force while the page is built.
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    m_progress = new BusySpinner(32, theme.primary, page);
    m_progress->setObjectName(QStringLiteral("estimateProgress"));
    outer->addWidget(m_progress, 1, Qt::AlignCenter);

    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("estimateScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_content = scroll;
    // Created without a parent; setWidget() at the end of this method hands it to the scroll area,
    // which then owns it and everything placed in it.
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("estimateBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // After a failed read: what failed and "Riprova"; the page writes nothing meanwhile.
    m_failure = cardFrame(QStringLiteral("estimateLoadFailure"), body);
    auto *failureRow = new QHBoxLayout(m_failure);
    m_failureText = Text::plain(QString(), textStyleOf(13));
    m_failureText->setObjectName(QStringLiteral("estimateLoadFailureText"));
    m_failureText->setWordWrap(true);
    failureRow->addWidget(m_failureText, 1);
    auto *retry = new QPushButton(QStringLiteral("Riprova"), m_failure);
    retry->setObjectName(QStringLiteral("estimateRetry"));
    // The retry runs the same load as the first one; when it succeeds, m_read becomes true and
    // refresh() hides this card.
    connect(retry, &QPushButton::clicked, this, [this] { load(); });
    failureRow->addWidget(retry);
    column->addWidget(m_failure);

    QFrame *summary = cardFrame(QStringLiteral("estimateSummary"), body);
    auto *summaryColumn = new QVBoxLayout(summary);
    auto *name = Text::plain(prospectName(), textStyleOf(22, QFont::Normal));
    name->setObjectName(QStringLiteral("estimateProspect"));
    name->setWordWrap(true);
    summaryColumn->addWidget(name);
    auto *requestText = Text::plain(EstimateRequestRules::requestText(m_survey), textStyleOf(14));
    requestText->setObjectName(QStringLiteral("estimateRequestText"));
    requestText->setWordWrap(true);
    summaryColumn->addWidget(requestText);
    m_statusChip = Text::plain(statusLabel(m_status), textStyleOf(13, QFont::DemiBold, theme.primary));
    m_statusChip->setObjectName(QStringLiteral("estimateStatusChip"));
    m_statusChip->setProperty("morvaneRole", QStringLiteral("chip"));
    // One line: left-aligned in the column, a wrapped label would get the width of its longest word.
    m_statusChip->setWordWrap(false);
    summaryColumn->addWidget(m_statusChip, 0, Qt::AlignLeft);
    auto *note = Text::plain(QStringLiteral("Documento interno: non viene archiviato sotto Clienti finché il prospect "
                                            "non viene convertito in cliente."),
                             textStyleOf(12, QFont::Normal, theme.hintText));
    note->setWordWrap(true);
    summaryColumn->addWidget(note);
    column->addWidget(summary);

    // Builds one card with a heading, an add button and an empty column for the row editors. The
    // last two parameters are references to pointers, so each call fills in the page's own
    // members; addRow() later needs those layouts. The add button is named after the card, for
    // example "estimateMaterialsAdd".
    const auto rowsSection = [&](const QString &objectName, const QString &sectionTitle, const QString &addLabel,
                                 QPushButton *&addButton, QVBoxLayout *&rowsLayout) {
        QFrame *card = cardFrame(objectName, body);
        auto *cardColumn = new QVBoxLayout(card);
        auto *head = new QHBoxLayout;
        head->addWidget(Text::plain(sectionTitle, textStyleOf(16, QFont::Bold)), 1);
        addButton = estimateIconButton(objectName + QStringLiteral("Add"), addLabel, QStringLiteral("add"), this, card);
        head->addWidget(addButton);
        cardColumn->addLayout(head);
        rowsLayout = new QVBoxLayout;
        rowsLayout->setSpacing(6);
        cardColumn->addLayout(rowsLayout);
        column->addWidget(card);
    };
    rowsSection(QStringLiteral("estimateMaterials"), QStringLiteral("Materiali"), QStringLiteral("Aggiungi materiale"),
                m_addMaterial, m_materialsLayout);
    rowsSection(QStringLiteral("estimateLabour"), QStringLiteral("Lavorazioni"), QStringLiteral("Aggiungi lavorazione"),
                m_addLabour, m_labourLayout);
    connect(m_addMaterial, &QPushButton::clicked, this, [this] { addMaterial(); });
    connect(m_addLabour, &QPushButton::clicked, this, [this] { addLabour(); });

    const auto labelled = [&](const QString &label, QPlainTextEdit *field) {
        column->addWidget(Text::plain(label, textStyleOf(13, QFont::DemiBold)));
        column->addWidget(field);
    };
    m_equipment = notesField(QStringLiteral("estimateEquipment"), 2, 4, body);
    labelled(QStringLiteral("Mezzi / attrezzature / esigenze particolari"), m_equipment);
    m_technicianNotes = notesField(QStringLiteral("estimateTechnicianNotes"), 3, 6, body);
    labelled(QStringLiteral("Note tecniche"), m_technicianNotes);
    m_adminNotes = notesField(QStringLiteral("estimateAdminNotes"), 3, 6, body);
    labelled(QStringLiteral("Indicazioni per amministrazione"), m_adminNotes);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_saveButton = estimateIconButton(QStringLiteral("estimateSave"), QStringLiteral("Salva scheda"),
                                      QStringLiteral("save"), this, body);
    m_previewButton = estimateIconButton(QStringLiteral("estimatePreview"), QStringLiteral("Anteprima PDF"),
                                         QStringLiteral("document"), this, body);
    m_submitButton =
        estimateIconButton(QStringLiteral("estimateSubmit"), QStringLiteral("Trasmetti ad amministrazione"),
                           QStringLiteral("send"), this, body);
    // The click handlers drop the returned task. The coroutine has already started and runs on by
    // itself, so each of these methods has to handle its own errors and check its own
    // preconditions.
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveDraft(); });
    connect(m_previewButton, &QPushButton::clicked, this, [this] { previewPdf(); });
    connect(m_submitButton, &QPushButton::clicked, this, [this] { submitToAdministration(); });
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_previewButton);
    buttons->addWidget(m_submitButton);
    column->addLayout(buttons);
    column->addStretch();
    scroll->setWidget(body);
    outer->addWidget(m_content, 1);
    return page;
}

SiteSurveyEstimateRequestPage::~SiteSurveyEstimateRequestPage() = default;

QString SiteSurveyEstimateRequestPage::prospectName() const
{
    return EstimateRequestRules::prospectName(m_survey);
}

QString SiteSurveyEstimateRequestPage::surveyId() const
{
    return EstimateRequestRules::surveyId(m_survey);
}

// Without a message host around the page the text is dropped. A duration of zero or less leaves
// the display time to the host.
void SiteSurveyEstimateRequestPage::showMessage(const QString &text, int milliseconds)
{
    if (MessageHost *host = MessageHost::of(this)) {
        if (milliseconds > 0)
            host->showSnackBar(text, std::chrono::milliseconds(milliseconds));
        else
            host->showSnackBar(text);
    }
}

// Pops only while this page is on top. A save can finish after the user has moved on, and an
// unconditional pop would then close some other page.
void SiteSurveyEstimateRequestPage::close(bool saved)
{
    if (Navigator *navigator = Navigator::of(this); navigator && navigator->currentPage() == this)
        navigator->pop(saved);
}

// Fetches the request first and returns the widget changes as a function to be applied afterwards,
// so a failed fetch throws before anything on the page has been touched.
QCoro::Task<LoadingPage::Apply> SiteSurveyEstimateRequestPage::read(std::optional<MemberPermission>)
{
    auto reading = m_service->getRequest(company().id(), surveyId());
    std::optional<QJsonObject> row = co_await std::move(reading);
    co_return [this, row = std::move(row)] {
        // Set even when no row came back: a survey without a request is a valid empty sheet that
        // may be saved, unlike a failed read.
        m_read = true;
        // A repeated load replaces the rows; without clearing, the stored ones would be appended
        // to those already shown.
        clearRows(m_materials);
        clearRows(m_labour);
        if (row) {
            // Going through QVariant accepts an id sent as text or as a number: 42 becomes "42".
            m_requestId = row->value(QStringLiteral("id")).toVariant().toString();
            const QJsonValue status = row->value(QStringLiteral("status"));
            // A null or absent status counts as a draft.
            m_status = status.isNull() || status.isUndefined() ? QStringLiteral("draft")
                                                               : status.toVariant().toString();
            m_equipment->setPlainText(stringOf(row->value(QStringLiteral("equipment_notes"))));
            m_technicianNotes->setPlainText(stringOf(row->value(QStringLiteral("technician_notes"))));
            m_adminNotes->setPlainText(stringOf(row->value(QStringLiteral("admin_notes"))));
            for (const EstimateRow &each : EstimateRequestRules::rowsOf(row->value(QStringLiteral("materials"))))
                addRow(m_materials, m_materialsLayout, each);
            for (const EstimateRow &each : EstimateRequestRules::rowsOf(row->value(QStringLiteral("labor_items"))))
                addRow(m_labour, m_labourLayout, each);
        }
        // Each list gets at least one empty row to type in; removeRow() keeps that minimum by
        // refusing to remove the last one.
        if (m_materials.isEmpty())
            addRow(m_materials, m_materialsLayout, EstimateRow());
        if (m_labour.isEmpty())
            addRow(m_labour, m_labourLayout, EstimateRow());
    };
}

// `rows` must be m_materials or m_labour itself, not a copy: its address decides which list the
// remove button works on later. `layout` must be the matching column, already installed in its
// card, since the card becomes the editor's parent.
void SiteSurveyEstimateRequestPage::addRow(QList<RowEditor *> &rows, QVBoxLayout *layout, const EstimateRow &row)
{
    auto *editor = new RowEditor(row, layout->parentWidget());
    layout->addWidget(editor);
    rows.append(editor);
    const bool materials = &rows == &m_materials;
    // The position is looked up at click time because indexes shift: once row 0 is removed, the
    // former row 1 is row 0. An editor no longer in the list gives -1, which removeRow() ignores.
    connect(editor->remove, &QToolButton::clicked, this, [this, editor, materials] {
        QList<RowEditor *> &list = materials ? m_materials : m_labour;
        removeRow(list, int(list.indexOf(editor)));
    });
    refresh();
}

// Does nothing while a save runs, for an index out of range, or when only one row is left.
void SiteSurveyEstimateRequestPage::removeRow(QList<RowEditor *> &rows, int index)
{
    if (m_busy || rows.size() < 2 || index < 0 || index >= rows.size())
        return;
    RowEditor *editor = rows.takeAt(index);
    // Deletion is deferred because the call can come from the click of a button inside this
    // editor, which must outlive its own signal. Hiding takes the row off the screen at once.
    editor->hide();
    editor->deleteLater();
    refresh();
}

void SiteSurveyEstimateRequestPage::clearRows(QList<RowEditor *> &rows)
{
    for (RowEditor *editor : std::as_const(rows)) {
        editor->hide();
        editor->deleteLater();
    }
    rows.clear();
}

void SiteSurveyEstimateRequestPage::addMaterial()
{
    if (!m_busy)
        addRow(m_materials, m_materialsLayout, EstimateRow());
}

void SiteSurveyEstimateRequestPage::addLabour()
{
    if (!m_busy)
        addRow(m_labour, m_labourLayout, EstimateRow());
}

void SiteSurveyEstimateRequestPage::removeMaterial(int index)
{
    removeRow(m_materials, index);
}

void SiteSurveyEstimateRequestPage::removeLabour(int index)
{
    removeRow(m_labour, index);
}

// Reads the editors in list order, which is also the order on screen, since rows are only ever
// appended to both.
QList<EstimateRow> SiteSurveyEstimateRequestPage::rowsOf(const QList<RowEditor *> &editors)
{
    QList<EstimateRow> rows;
    rows.reserve(editors.size());
    for (const RowEditor *editor : editors)
        rows.append(editor->row());
    return rows;
}

QList<EstimateRow> SiteSurveyEstimateRequestPage::materials() const
{
    return rowsOf(m_materials);
}

QList<EstimateRow> SiteSurveyEstimateRequestPage::labour() const
{
    return rowsOf(m_labour);
}

// Brings every control in line with the current state and can be called repeatedly. It returns
// early until the scroll area exists, as the widgets used below are created in buildBody().
void SiteSurveyEstimateRequestPage::refresh()
{
    if (!m_content)
        return;
    // A read that just failed is said once, in Italian as the whole page.
    if (m_wasLoading && !isLoading() && error()) {
        // Reached only on the change from loading to not loading with an error, so the further
        // calls made by row edits or saves don't repeat the message. The text also stays in the
        // failure card, after the snack bar has gone.
        const QString failure = QStringLiteral("Errore caricamento richiesta preventivo: ") + *error();
        showMessage(failure);
        m_failureText->setPlainText(failure);
    }
    m_wasLoading = isLoading();
    // The spinner shows only during a load with nothing read yet, and the content in exactly the
    // opposite case. A reload after a successful read therefore keeps the sheet on screen, while a
    // failed first read shows the content with the failure card.
    m_progress->setVisible(isLoading() && !m_read);
    m_content->setVisible(!isLoading() || m_read);
    m_failure->setVisible(!isLoading() && !m_read);
    m_statusChip->setPlainText(statusLabel(m_status));
    // Needs a successful read, because saving an unread sheet could replace stored data with empty
    // fields.
    const bool writable = m_read && !m_busy;
    m_saveButton->setEnabled(writable);
    m_submitButton->setEnabled(writable);
    // The preview writes nothing, so it doesn't depend on m_read; it is off only during a load or
    // a running save.
    m_previewButton->setEnabled(!m_busy && !isLoading());
    m_addMaterial->setEnabled(writable);
    m_addLabour->setEnabled(writable);
    m_submitButton->setIcon(m_busy ? QIcon()
                                   : QIcon(iconPixmap(QStringLiteral("send"), palette().color(QPalette::ButtonText), 20)));
    m_submitButton->setText(m_busy ? QStringLiteral("…") : QStringLiteral("Trasmetti ad amministrazione"));
    for (QList<RowEditor *> *rows : {&m_materials, &m_labour}) {
        for (RowEditor *editor : std::as_const(*rows)) {
            // With a single row its remove button is off; a second row turns on both, matching the
            // check in removeRow().
            editor->remove->setEnabled(writable && rows->size() >= 2);
            for (QLineEdit *field : {editor->quantity, editor->unit, editor->description, editor->notes})
                field->setReadOnly(m_busy);
        }
    }
    const auto self = m_scope.self(this);
    UnifiedSectionActions::Options options;
    m_toolbar->setActions(
        {SectionAction::iconButton(
            SectionIcon::Custom, QStringLiteral("Stampa / anteprima PDF"),
            [self]() -> QCoro::Task<> {
                // The toolbar action isn't disabled along with the buttons, so the busy check is
                // made when it is triggered. The page may be gone by then, hence the guarded
                // pointer.
                if (self && !self->m_busy)
                    co_await self->previewPdf();
            },
            QIcon(iconPixmap(QStringLiteral("document"), palette().color(QPalette::ButtonText), 20)))},
        options);
}

// Writes the sheet with the given status and returns the request's id. `status` is taken by value
// so that it is still there after the wait.
QCoro::Task<QString> SiteSurveyEstimateRequestPage::save(QString status)
{
    // The callers check this too; here it protects the stored request from any other path.
    // runThenClose() turns the exception into a message.
    if (!m_read)
        throw AppException(QStringLiteral("Richiesta di preventivo non letta: riprova a caricarla."));
    // All widget values are collected before the wait, so the write doesn't depend on the page
    // staying open.
    QJsonObject row{
        {QStringLiteral("company_id"), company().id()},
        {QStringLiteral("site_survey_id"), surveyId()},
        {QStringLiteral("status"), status},
        {QStringLiteral("materials"), EstimateRequestRules::serialize(materials())},
        {QStringLiteral("labor_items"), EstimateRequestRules::serialize(labour())},
        {QStringLiteral("equipment_notes"), trimmedOrNull(m_equipment->toPlainText())},
        {QStringLiteral("technician_notes"), trimmedOrNull(m_technicianNotes->toPlainText())},
        {QStringLiteral("admin_notes"), trimmedOrNull(m_adminNotes->toPlainText())},
    };
    const auto self = m_scope.self(this);
    auto saving = m_service->saveRequest(company().id(), m_requestId, std::move(row));
    const QString id = co_await std::move(saving);
    // The id is kept so that the next save passes it along, for example when a submission failed
    // after this step and is tried again. If the page is gone, the members are left alone and only
    // the local id is returned.
    if (self) {
        m_requestId = id;
        m_status = status;
    }
    co_return id;
}

// Runs `work` with the page locked. Success closes the page with true; an exception shows its
// message and unlocks the page with the input intact. `work` is taken by value because a coroutine
// lambda reads its captures from the closure object, which has to live until the work has
// finished.
QCoro::Task<> SiteSurveyEstimateRequestPage::runThenClose(std::function<QCoro::Task<>()> work)
{
    const auto self = m_scope.self(this);
    m_busy = true;
    refresh();
    try {
        auto working = work();
        co_await std::move(working);
        if (self) {
            m_busy = false;
            close(true);
            co_return;
        }
    } catch (const std::exception &error) {
        if (self)
            showMessage(QStringLiteral("Errore: ") + failureMessage(error));
    }
    // With the page still there, this is reached only after a failure, as success has already
    // returned above.
    if (self) {
        m_busy = false;
        refresh();
    }
}

QCoro::Task<> SiteSurveyEstimateRequestPage::saveDraft()
{
    if (m_busy || !m_read)
        co_return;
    auto saving = runThenClose([this]() -> QCoro::Task<> {
        // The status to write is derived from the current one by the shared rules, not fixed to
        // "draft" as in a submission.
        auto storing = save(EstimateRequestRules::saveStatus(m_status));
        co_await std::move(storing);
    });
    co_await std::move(saving);
}

// Built from the widgets, so unsaved edits appear in the PDF. The sheet is a copy, gathered before
// the first wait; the building itself no longer needs the page.
QCoro::Task<QByteArray> SiteSurveyEstimateRequestPage::buildPdf() const
{
    EstimateSheet sheet{.companyName = company().name(),
                        .survey = m_survey,
                        .materials = materials(),
                        .labour = labour(),
                        .equipmentNotes = m_equipment->toPlainText(),
                        .technicianNotes = m_technicianNotes->toPlainText(),
                        .adminNotes = m_adminNotes->toPlainText()};
    auto building = EstimateRequestPdfBuilder::buildPdf(std::move(sheet));
    co_return co_await std::move(building);
}

// Neither saves nor locks the page: editing can go on while the PDF is built, and the document
// shows the state at the time of the call.
QCoro::Task<> SiteSurveyEstimateRequestPage::previewPdf()
{
    if (m_busy)
        co_return;
    const auto self = m_scope.self(this);
    const QString documentName = QStringLiteral("Scheda_tecnica_preventivazione_") + prospectName() + QStringLiteral(".pdf");
    try {
        auto building = buildPdf();
        const QByteArray pdf = co_await std::move(building);
        // If the page was closed while the PDF was being built, no print preview opens.
        if (!self)
            co_return;
        auto printing = Platform::printing().layoutPdf(pdf, documentName);
        co_await std::move(printing);
    } catch (const std::exception &error) {
        if (self)
            showMessage(QStringLiteral("Errore: ") + failureMessage(error));
    }
}

// Saves, builds the PDF, uploads it, sends it and only then marks the request as submitted. Each
// step waits for the one before, and an exception skips the rest.
QCoro::Task<> SiteSurveyEstimateRequestPage::submitToAdministration()
{
    if (m_busy || !m_read)
        co_return;
    // Tests the serialized lists and not the number of editors, because after a read each list
    // holds at least one row, even an empty one.
    if (EstimateRequestRules::serialize(materials()).isEmpty() && EstimateRequestRules::serialize(labour()).isEmpty()) {
        showMessage(QStringLiteral("Inserisci almeno un materiale o una lavorazione."), 4000);
        co_return;
    }
    const auto self = m_scope.self(this);
    // The service, ids and file name are captured by value, so once the PDF exists the upload,
    // sending and marking can finish even if the page is closed.
    auto submitting = runThenClose([self, service = m_service, companyId = company().id(), survey = surveyId(),
                                    fileName = EstimateRequestRules::fileName(prospectName())]() -> QCoro::Task<> {
        // The save comes first because the storage path needs the request id, which a new request
        // gets only here. It also sets a request that was submitted earlier back to "draft" until
        // the new sheet has gone out.
        auto saving = self->save(QStringLiteral("draft"));
        const QString requestId = co_await std::move(saving);
        // The PDF is read from the widgets, so without the page the submission ends here and the
        // request remains a saved draft.
        if (!self)
            co_return;
        auto building = self->buildPdf();
        const QByteArray pdf = co_await std::move(building);
        const QString path = EstimateRequestRules::storagePath(companyId, survey, requestId, fileName);
        auto uploading = service->uploadSheet(path, pdf);
        co_await std::move(uploading);
        // Marked transmitted only once the backend took the sheet: a failed call leaves a draft.
        auto sending = service->sendSheet(requestId, fileName, pdf);
        co_await std::move(sending);
        auto marking = service->markSubmitted(companyId, requestId, fileName, path);
        co_await std::move(marking);
        if (self)
            self->m_status = QStringLiteral("submitted");
    });
    co_await std::move(submitting);
}
