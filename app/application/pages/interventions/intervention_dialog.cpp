/*
 * Builds and runs the form that creates or edits one intervention. The constructor copies the
 * stored values into members and widgets: dates, status, technician, duration and switches live in
 * members, while typed text stays in its edits until it is read. Handlers change a member and then
 * mostly call refresh(), which redraws the labels and recomputes the cost preview. save() asks
 * firstProblem() first, gathers everything into an InterventionDraft, hands it to the caller's
 * handler and closes the dialog on success. The technical and economic sections exist only for a
 * stored intervention, so code shared with a new one reads their edits through null-tolerant
 * helpers.
 */
#include "pages/interventions/intervention_dialog.h"

#include "l10n/translate_ui_literal.h"
#include "models/common/blank_text.h"
#include "models/interventions/intervention_status.h"
#include "models/interventions/intervention_time.h"
#include "pages/dialog_parts.h"
#include "pages/interventions/intervention_material_requests.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/date_time_picker.h"
#include "widgets/controls/dialog_buttons.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/controls/switch_toggle.h"
#include "widgets/controls/tap_card.h"
#include "widgets/controls/text_lines_height.h"
#include "widgets/interventions/planned_duration_field.h"
#include "widgets/interventions/signature_pad.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Below this window width the dialog takes the whole window size, uses smaller margins and shorter
// labels, and stacks paired fields instead of setting them side by side.
constexpr int kInterventionCompactWidth = 720;
// The widest the form grows. The constructor adds 48 to it for the dialog, which is exactly the
// two side margins of 24.
constexpr int kInterventionContentWidth = 760;

QString amountText(double value)
{
    // For display only: the separators follow the interface locale, so this text is not meant to
    // go back through parsedNumber().
    return QStringLiteral("€ ") + uiLocale().toString(value, 'f', 2);
}

// A stored amount as the money fields show it: empty for 0.
QString moneyText(double value)
{
    // QString::number() writes a dot and no thousands separator in every locale, so parsedNumber()
    // can read the text back: 1234.5 becomes "1234.50".
    return value == 0 ? QString() : QString::number(value, 'f', 2);
}

// A null edit reads as empty text. The technical and economic edits are not built for a new
// intervention, and this lets save() read them without testing each one.
QString editText(const QPlainTextEdit *edit)
{
    return edit ? edit->toPlainText() : QString();
}

QString editText(const QLineEdit *edit)
{
    return edit ? edit->text() : QString();
}

// Reads a typed number, or returns nullopt for empty or unreadable text. Negative numbers pass.
std::optional<double> parsedNumber(const QString &text)
{
    QString normalised = text.trimmed();
    normalised.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = normalised.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A translated field label.
Text *captionLabel(const QString &literal)
{
    auto *text = new Text(literal, textStyleOf(13, QFont::Medium));
    text->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    return text;
}

// A label shown in Italian whatever the language.
Text *italianLabel(const QString &value)
{
    Text *text = Text::plain(value, textStyleOf(13, QFont::Medium));
    text->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    return text;
}

// The tooltip is set as given, so callers pass text that is already translated.
QToolButton *interventionIconButton(const QString &objectName, const QString &icon, const QString &tooltip,
                                    const MorvaneThemeData &theme, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(QIcon(iconPixmap(icon, theme.primary, 20)));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    return button;
}

QFrame *themedDivider(const MorvaneThemeData &theme, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(theme.divider.name()));
    return line;
}

// A dialog opened without a save handler (a view only) saves nothing.
QCoro::Task<> interventionWithoutHandler()
{
    // The co_return makes this a coroutine that finishes at once without an error, so save() can
    // await it just like a real handler.
    co_return;
}

} // namespace

// Members are initialised in the order the class declares them, so m_intervention has to be
// declared before the members computed from it. Only three parts of inputs are moved out;
// targetLabel and initialScheduledAt are still read in the body. A new intervention starts with 60
// minutes, no warranty and costs shown. The compact layout is decided here once and does not
// follow later resizing.
InterventionDialog::InterventionDialog(Inputs inputs, QWidget *parent)
    : FormDialog(parent)
    , m_intervention(std::move(inputs.intervention))
    , m_technicians(std::move(inputs.technicians))
    , m_onSave(std::move(inputs.onSave))
    , m_isAdministrator(inputs.isAdministrator)
    , m_canValidate(inputs.canValidateInterventions)
    , m_compact(parent && parent->window()->width() < kInterventionCompactWidth)
    , m_choose(&chooseDateTime)
    , m_minutes(m_intervention ? m_intervention->scheduledDurationMinutes() : 60)
    , m_underWarranty(m_intervention && m_intervention->underWarranty())
    , m_showCosts(m_intervention ? m_intervention->showCosts() : true)
{
    // This dialog's save failure names the service's failure as "Exception: " and its message.
    setFailureWithKind(true);
    // Stored times are turned into local time once, here, so the labels, the pickers and the
    // comparisons all work on local values. A time that was not stored leaves its member empty.
    if (m_intervention) {
        const Intervention &stored = *m_intervention;
        m_requestReceivedAt = stored.requestReceivedAt().toLocalTime();
        if (stored.scheduledAt())
            m_scheduledAt = stored.scheduledAt()->toLocalTime();
        if (stored.startedAt())
            m_startedAt = stored.startedAt()->toLocalTime();
        if (stored.completedAt())
            m_completedAt = stored.completedAt()->toLocalTime();
        m_technicianUserId = stored.technicianUserId();
        m_status = stored.status();
        m_storedSignature = stored.signatureBase64();
    } else {
        m_requestReceivedAt = now();
        if (inputs.initialScheduledAt)
            m_scheduledAt = inputs.initialScheduledAt->toLocalTime();
        // A new intervention has no status box, so its first status follows from whether the
        // caller supplied a planned time.
        m_status = m_scheduledAt ? InterventionStatus::kScheduled : InterventionStatus::kAwaitingSchedule;
    }

    setObjectName(QStringLiteral("interventionDialog"));
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent ? parent : this));
    const QSize windowSize = parent ? parent->window()->size() : QSize(1100, 900);
    if (m_compact) {
        resize(windowSize);
    } else {
        // At most 808 wide and 80 narrower than the window, and 48 lower than it but at least 480
        // high. A window of 1100 by 900 gives 808 by 852; one 800 wide gives 720.
        resize(std::min(kInterventionContentWidth + 48, windowSize.width() - 80),
               std::max(480, windowSize.height() - 48));
    }

    // Taken before the local variable named column is declared further down, which hides this
    // method for the rest of the constructor.
    QVBoxLayout *outer = column();
    outer->setContentsMargins(m_compact ? 10 : 24, m_compact ? 10 : 20, m_compact ? 10 : 24, m_compact ? 6 : 16);
    addHeading(isEditing() ? QStringLiteral("Intervento") : QStringLiteral("Nuovo intervento"));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("interventionScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    if (m_compact) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        // The fixed height, 72% of the usable screen, makes a long form scroll inside the dialog
        // instead of stretching it: a screen 1000 high gives about 720.
        scroll->setFixedHeight(int((screen ? screen->availableGeometry().height() : windowSize.height()) * 0.72));
    }
    // Created without a parent because scroll->setWidget() below takes ownership of it.
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("interventionForm"));
    // The selector names this one widget; a bare background rule would also reach the fields
    // inside it.
    form->setStyleSheet(QStringLiteral("QWidget#interventionForm { background: transparent; }"));
    form->setMaximumWidth(kInterventionContentWidth);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(8);

    if (inputs.targetLabel) {
        QFrame *target = dialog_parts::themedCard(QStringLiteral("targetCard"), theme, form);
        auto *row = new QHBoxLayout(target);
        auto *icon = new QLabel(target);
        icon->setPixmap(iconPixmap(QStringLiteral("link"), theme.primary, 20));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->addWidget(new Text(QStringLiteral("Intervento per"), textStyleOf(12, QFont::Medium, theme.fieldLabel)));
        // The label is the caller's data, so it is shown as it is and not looked up as a
        // translatable literal.
        Text *targetText = Text::plain(*inputs.targetLabel, textStyleOf(15, QFont::DemiBold));
        targetText->setObjectName(QStringLiteral("targetLabel"));
        targetText->setWordWrap(true);
        texts->addWidget(targetText);
        row->addLayout(texts, 1);
        column->addWidget(target);
    }

    // Request date.
    column->addWidget(captionLabel(QStringLiteral("Ricezione richiesta")));
    auto *requestRow = new QHBoxLayout;
    // Left empty here, like the other date labels; the refresh() at the end of the constructor
    // fills them in.
    m_requestText = Text::plain(QString(), textStyleOf(15));
    m_requestText->setObjectName(QStringLiteral("requestReceivedAt"));
    requestRow->addWidget(m_requestText, 1);
    QToolButton *requestButton =
        interventionIconButton(QStringLiteral("chooseRequest"), QStringLiteral("calendar"),
                               translateUiLiteral(QStringLiteral("Scegli data e ora")), theme, form);
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
    // without it. That is why the choose methods themselves check that the dialog still exists.
    connect(requestButton, &QToolButton::clicked, this, [this] { chooseRequestReceivedAt(); });
    requestRow->addWidget(requestButton);
    column->addLayout(requestRow);

    // Planning.
    // The whole card opens the date choice, not only its calendar button.
    auto *planning = new TapCard(form);
    planning->setCursor(Qt::PointingHandCursor);
    planning->onActivate = [this] { chooseScheduledAt(); };
    dialog_parts::themedCard(QStringLiteral("planningCard"), theme, form, planning);
    auto *planningRow = new QHBoxLayout(planning);
    auto *planningTexts = new QVBoxLayout;
    planningTexts->addWidget(new Text(QStringLiteral("Programmazione"), textStyleOf(13, QFont::Medium, theme.fieldLabel)));
    m_scheduleText = new Text(QString(), textStyleOf(15, QFont::DemiBold));
    m_scheduleText->setObjectName(QStringLiteral("scheduledAt"));
    planningTexts->addWidget(m_scheduleText);
    planningRow->addLayout(planningTexts, 1);
    m_removeSchedule =
        interventionIconButton(QStringLiteral("removeSchedule"), QStringLiteral("close"),
                               translateUiLiteral(QStringLiteral("Rimuovi programmazione")), theme, planning);
    connect(m_removeSchedule, &QToolButton::clicked, this, &InterventionDialog::removeSchedule);
    planningRow->addWidget(m_removeSchedule);
    // No tooltip yet, since its wording depends on whether a date is set; refresh() supplies it.
    m_plan = interventionIconButton(QStringLiteral("plan"), QStringLiteral("calendar"), QString(), theme, planning);
    connect(m_plan, &QToolButton::clicked, this, [this] { chooseScheduledAt(); });
    planningRow->addWidget(m_plan);
    column->addWidget(planning);

    // The field starts from m_minutes and reports each change back through the callback, so save()
    // reads the member and not the field.
    m_duration = new PlannedDurationField(m_minutes, [this](int minutes) { m_minutes = minutes; }, form);
    column->addWidget(m_duration);

    // Technician.
    column->addWidget(captionLabel(QStringLiteral("Tecnico assegnato")));
    m_technicianBox = new QComboBox(form);
    m_technicianBox->setObjectName(QStringLiteral("technician"));
    // The entry with an empty id stands for no technician. It must stay first, because the code
    // below and setTechnician() select it as index 0.
    m_technicianBox->addItem(translateUiLiteral(QStringLiteral("Non assegnato")), QString());
    for (const CompanyMember &member : std::as_const(m_technicians))
        m_technicianBox->addItem(technicianDisplayName(member), member.userId());
    // A stored technician who is no longer in the list gets an entry of their own. Otherwise
    // findData() would return -1 and the box would look empty although the id is still held and
    // saved.
    if (m_technicianUserId && m_technicianBox->findData(*m_technicianUserId) < 0)
        m_technicianBox->addItem(translateUiLiteral(QStringLiteral("Tecnico non più attivo")), *m_technicianUserId);
    m_technicianBox->setCurrentIndex(m_technicianUserId ? m_technicianBox->findData(*m_technicianUserId) : 0);
    // activated() fires only when the user chooses, not on setCurrentIndex(), so setTechnician()
    // can set the index again without calling itself.
    connect(m_technicianBox, &QComboBox::activated, this, [this](int index) {
        const QString id = m_technicianBox->itemData(index).toString();
        setTechnician(id.isEmpty() ? std::nullopt : std::optional(id));
    });
    column->addWidget(m_technicianBox);

    // Status, only on a stored intervention.
    if (isEditing()) {
        column->addWidget(captionLabel(QStringLiteral("Stato")));
        m_statusBox = new QComboBox(form);
        m_statusBox->setObjectName(QStringLiteral("status"));
        // The raw status is kept as the item data and only the label is translated, so
        // handleStatusChanged() and refresh() work on the same values in every language.
        QStringList offered{InterventionStatus::kAwaitingSchedule, InterventionStatus::kScheduled,
                            InterventionStatus::kInProgress, InterventionStatus::kAwaitingValidation};
        // Closing is offered only to administrators and to members who may validate. For others a
        // stored closed status has no entry in the box.
        if (m_isAdministrator || m_canValidate)
            offered.append(InterventionStatus::kClosed);
        offered.append(InterventionStatus::kCancelled);
        for (const QString &status : offered)
            m_statusBox->addItem(translateUiLiteral(InterventionStatus::label(status)), status);
        connect(m_statusBox, &QComboBox::activated, this,
                [this](int index) { handleStatusChanged(m_statusBox->itemData(index).toString()); });
        column->addWidget(m_statusBox);
    }

    column->addWidget(captionLabel(QStringLiteral("Richiesta / descrizione *")));
    m_description = textField(QStringLiteral("description"), m_intervention ? m_intervention->description() : QString(),
                              3, form);
    column->addWidget(m_description);

    if (isEditing()) {
        // buildTechnical() dereferences m_intervention, so it may run only when a stored
        // intervention is present.
        m_technical = buildTechnical(form);
        column->addWidget(m_technical);
    }
    column->addStretch();
    scroll->setWidget(form);
    outer->addWidget(scroll, 1);

    addButtons(QStringLiteral("Salva"), QStringLiteral("save"), [this] { save(); });
    setSavingLabel(QStringLiteral("Salvataggio..."));
    showProgressBesideSaveButton(true);

    // Must come last: it writes into the labels and boxes created above and brings them in line
    // with the members.
    refresh();
}

InterventionDialog::~InterventionDialog() = default;

// Builds the part filled in once the work is done: times, work, materials, outcome, notes,
// signature and costs. It needs m_intervention to be set, and it assigns the member pointers that
// firstProblem(), save() and refresh() later read.
QWidget *InterventionDialog::buildTechnical(QWidget *parent)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parentWidget() ? parentWidget() : this));
    const Intervention &stored = *m_intervention;
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("technicalSection"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(8);
    column->addWidget(new Text(QStringLiteral("Consuntivo tecnico"), textStyleOf(16, QFont::Bold)));

    // The pointers to members tell one shared builder which time this row edits and which picker
    // it opens; m_startText receives the label it creates.
    QWidget *start = dateTimeField(m_compact ? QStringLiteral("Inizio") : QStringLiteral("Inizio intervento"),
                                   &InterventionDialog::m_startedAt, &InterventionDialog::chooseStartedAt, m_startText,
                                   section);
    QWidget *end = dateTimeField(m_compact ? QStringLiteral("Fine") : QStringLiteral("Fine intervento"),
                                 &InterventionDialog::m_completedAt, &InterventionDialog::chooseCompletedAt, m_endText,
                                 section);
    // Both labels exist only now, as dateTimeField() creates them and hands them back through its
    // reference parameter.
    m_startText->setObjectName(QStringLiteral("startedAt"));
    m_endText->setObjectName(QStringLiteral("completedAt"));
    // The cast gives both branches the common type QBoxLayout; the two layout classes do not
    // convert to each other.
    auto *times = m_compact ? static_cast<QBoxLayout *>(new QVBoxLayout) : new QHBoxLayout;
    times->addWidget(start, 1);
    times->addWidget(end, 1);
    column->addLayout(times);

    column->addWidget(captionLabel(QStringLiteral("Lavoro svolto *")));
    m_workPerformed = textField(QStringLiteral("workPerformed"), stored.workPerformed().value_or(QString()), 4, section);
    column->addWidget(m_workPerformed);

    // The callback can outlive the dialog, so it holds this guard instead of a bare pointer and
    // does nothing once the dialog is gone.
    const auto self = m_scope.self(this);
    m_materialRequests = new InterventionMaterialRequests(
        stored.companyId(), stored.id(), stored.customerId(),
        [self](const QString &text) {
            if (self)
                self->copyToMaterials(text);
        },
        section);
    column->addWidget(m_materialRequests);

    column->addWidget(captionLabel(QStringLiteral("Materiali utilizzati")));
    m_materials = textField(QStringLiteral("materialsUsed"), stored.materialsUsed().value_or(QString()), 3, section);
    m_materials->setPlaceholderText(translateUiLiteral(QStringLiteral("Es. 1 sensore, 10 m cavo, 2 batterie...")));
    column->addWidget(m_materials);
    column->addWidget(captionLabel(QStringLiteral("Esito")));
    m_outcome = textField(QStringLiteral("outcome"), stored.outcome().value_or(QString()), 2, section);
    column->addWidget(m_outcome);
    column->addWidget(captionLabel(QStringLiteral("Note")));
    m_notes = textField(QStringLiteral("notes"), stored.notes().value_or(QString()), 3, section);
    column->addWidget(m_notes);

    column->addWidget(new Text(QStringLiteral("Firma cliente"), textStyleOf(15, QFont::Bold)));
    column->addWidget(captionLabel(QStringLiteral("Nome e cognome firmatario")));
    m_signer = lineField(QStringLiteral("signedByName"), stored.signedByName().value_or(QString()), section);
    column->addWidget(m_signer);
    auto *padFrame = new QFrame(section);
    padFrame->setObjectName(QStringLiteral("signatureFrame"));
    // White in every theme, and limited by object name so that the border does not repeat on
    // widgets inside the frame.
    padFrame->setStyleSheet(QStringLiteral("QFrame#signatureFrame { background: white; border: 1px solid %1;"
                                           " border-radius: 12px; }")
                                .arg(theme.enabledBorder.name()));
    auto *padLayout = new QVBoxLayout(padFrame);
    padLayout->setContentsMargins(4, 4, 4, 4);
    m_pad = new SignaturePad(padFrame);
    padLayout->addWidget(m_pad);
    column->addWidget(padFrame);
    auto *signatureRow = new QHBoxLayout;
    m_clearSignature = new QPushButton(QIcon(iconPixmap(QStringLiteral("delete"), theme.primary, 18)),
                                       translateUiLiteral(m_compact ? QStringLiteral("Cancella firma")
                                                                    : QStringLiteral("Cancella nuova firma")),
                                       section);
    m_clearSignature->setObjectName(QStringLiteral("clearSignature"));
    m_clearSignature->setFlat(true);
    // Push buttons in a QDialog are auto-default, so without this Enter in a text field could
    // trigger the clearing.
    m_clearSignature->setAutoDefault(false);
    // Clears only the new drawing. A stored signature stays in m_storedSignature and is saved
    // again while the pad is empty.
    connect(m_clearSignature, &QPushButton::clicked, m_pad, &SignaturePad::clear);
    signatureRow->addWidget(m_clearSignature);
    m_signatureStored = new Text(QStringLiteral("Firma già acquisita"), textStyleOf(13, QFont::Normal, theme.fieldLabel));
    m_signatureStored->setObjectName(QStringLiteral("signatureStored"));
    signatureRow->addWidget(m_signatureStored);
    signatureRow->addStretch();
    column->addLayout(signatureRow);

    // Built even for members who will not see it, because save() reads its edits. Without them an
    // intervention stored with a VAT rate of 10 would be saved with the fallback of 22.
    m_economic = buildEconomic(section);
    // Only owners and administrators see the costs; the fields still carry the stored values.
    m_economic->setVisible(m_isAdministrator);
    column->addWidget(m_economic);
    return section;
}

// Builds the warranty and cost switches, the amount fields and the preview table. The fields and
// the warranty switch call refresh(), so the table follows what is typed; the other switch only
// changes m_showCosts, which is not part of the sums.
QWidget *InterventionDialog::buildEconomic(QWidget *parent)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parentWidget() ? parentWidget() : this));
    const Intervention &stored = *m_intervention;
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("economicSection"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    column->addWidget(themedDivider(theme, section));
    column->addWidget(new Text(QStringLiteral("Validazione economica"), textStyleOf(16, QFont::Bold)));

    // Creates one switch with its title and optional explanation, and stores it in the member
    // passed as target. The lambda captures locals by reference, so it may be used only inside
    // this method.
    const auto switchRow = [&](QCheckBox *&target, const QString &objectName, const QString &title,
                               const QString &line) {
        auto *row = new QHBoxLayout;
        auto *texts = new QVBoxLayout;
        texts->addWidget(new Text(title, textStyleOf(14, QFont::Medium)));
        if (!line.isEmpty()) {
            auto *explain = new Text(line, textStyleOf(12, QFont::Normal, theme.fieldLabel));
            explain->setWordWrap(true);
            texts->addWidget(explain);
        }
        row->addLayout(texts, 1);
        target = new SwitchToggle(section);
        target->setObjectName(objectName);
        row->addWidget(target, 0, Qt::AlignVCenter);
        column->addLayout(row);
    };
    switchRow(m_warranty, QStringLiteral("underWarranty"), QStringLiteral("Intervento in garanzia"),
              QStringLiteral("Se attivo, i costi vengono azzerati e non esposti."));
    switchRow(m_showCostsSwitch, QStringLiteral("showCosts"), QStringLiteral("Mostra costi sul rapportino"), {});
    // Set before the signals are connected, so loading the stored values does not count as a
    // change by the user.
    m_warranty->setChecked(m_underWarranty);
    m_showCostsSwitch->setChecked(m_showCosts);
    connect(m_warranty, &QCheckBox::toggled, this, [this](bool on) {
        m_underWarranty = on;
        // Warranty also turns the cost display off, and switching it off again does not turn that
        // back on. The typed amounts are kept: refresh() only disables their fields and save()
        // writes 0, so they count again when the warranty is removed.
        if (on) {
            m_showCosts = false;
            m_showCostsSwitch->setChecked(false);
        }
        refresh();
    });
    connect(m_showCostsSwitch, &QCheckBox::toggled, this, [this](bool on) { m_showCosts = on; });

    // Each field: its label above, the edit below; `euro` adds the "€ " prefix.
    const auto numberField = [&](QLineEdit *&target, const QString &objectName, Text *fieldLabel, const QString &text,
                                 bool euro) {
        auto *box = new QWidget(section);
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(4);
        boxColumn->addWidget(fieldLabel);
        auto *row = new QHBoxLayout;
        if (euro)
            row->addWidget(Text::plain(QStringLiteral("€ "), textStyleOf(14)));
        target = lineField(objectName, text, box);
        // The decimal keyboard, but every typed text is accepted and checked on save.
        target->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // Connected after the edit received its initial text. refresh() does not write into these
        // edits, so this cannot loop.
        connect(target, &QLineEdit::textChanged, this, [this] { refresh(); });
        row->addWidget(target, 1);
        boxColumn->addLayout(row);
        return box;
    };
    // Puts two boxes side by side, or one above the other in the compact layout. The equal stretch
    // gives them the same share of the space.
    const auto pair = [&](QWidget *first, QWidget *second) {
        auto *layout = m_compact ? static_cast<QBoxLayout *>(new QVBoxLayout) : new QHBoxLayout;
        layout->addWidget(first, 1);
        layout->addWidget(second, 1);
        column->addLayout(layout);
    };
    pair(numberField(m_callCost, QStringLiteral("callCost"), italianLabel(QStringLiteral("Costo chiamata")),
                     moneyText(stored.callCost()), true),
         numberField(m_materialCost, QStringLiteral("materialCost"), italianLabel(QStringLiteral("Costo materiale")),
                     moneyText(stored.materialCost()), true));
    // Hours that were not stored leave the field empty, which keeps them computed from start and
    // end. A stored 0 is shown as "0.00" and stays a typed value, so it is not mistaken for empty.
    pair(numberField(m_hourlyRate, QStringLiteral("hourlyRate"), italianLabel(QStringLiteral("Costo orario")),
                     moneyText(stored.hourlyRate()), true),
         numberField(m_workedHours, QStringLiteral("workedHours"), captionLabel(QStringLiteral("Ore fatturabili")),
                     stored.workedHours() ? QString::number(*stored.workedHours(), 'f', 2) : QString(), false));
    m_workedHours->setPlaceholderText(translateUiLiteral(m_compact ? QStringLiteral("Vuoto = calcolo automatico")
                                                                   : QStringLiteral("Vuoto = calcolo da inizio/fine")));
    // Uses decimalText() and not moneyText(): a stored rate of 0 must appear as "0", since an
    // empty field is read as 22.
    column->addWidget(numberField(m_vat, QStringLiteral("vatRate"), captionLabel(QStringLiteral("IVA %")),
                                  decimalText(stored.vatRate()), false));

    QFrame *preview = dialog_parts::themedCard(QStringLiteral("costPreview"), theme, section);
    auto *grid = new QGridLayout(preview);
    int row = 0;
    // Adds a title and an empty value label on the next grid line and advances row, which it holds
    // by reference. refresh() writes the figures.
    const auto previewRow = [&](const QString &title, Text *&value, bool bold) {
        grid->addWidget(new Text(title, textStyleOf(14, bold ? QFont::Bold : QFont::Normal)), row, 0);
        value = Text::plain(QString(), textStyleOf(14, bold ? QFont::Bold : QFont::Medium), Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(value, row, 1);
        ++row;
    };
    previewRow(QStringLiteral("Ore conteggiate"), m_previewHours, false);
    previewRow(QStringLiteral("Manodopera"), m_previewLabor, false);
    previewRow(QStringLiteral("Imponibile"), m_previewTaxable, false);
    previewRow(QStringLiteral("IVA"), m_previewVat, false);
    // Spans both columns and uses up a grid line of its own; without the increment the total would
    // land on top of it.
    grid->addWidget(themedDivider(theme, preview), row++, 0, 1, 2);
    previewRow(QStringLiteral("Totale"), m_previewTotal, true);
    m_previewHours->setObjectName(QStringLiteral("previewHours"));
    m_previewLabor->setObjectName(QStringLiteral("previewLabor"));
    m_previewTaxable->setObjectName(QStringLiteral("previewTaxable"));
    m_previewVat->setObjectName(QStringLiteral("previewVat"));
    m_previewTotal->setObjectName(QStringLiteral("previewTotal"));
    column->addWidget(preview);
    return section;
}

// Builds one row with a date label, a picker button and a button for the current time. value and
// choose name the member and the coroutine to use, and shown returns the label, which refresh()
// fills.
QWidget *InterventionDialog::dateTimeField(const QString &labelText, std::optional<QDateTime> InterventionDialog::*value,
                                           QCoro::Task<> (InterventionDialog::*choose)(), Text *&shown,
                                           QWidget *parent)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parentWidget() ? parentWidget() : this));
    auto *box = new QWidget(parent);
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(0, 0, 0, 0);
    boxColumn->setSpacing(4);
    // The start and end labels stay Italian in every language.
    boxColumn->addWidget(italianLabel(labelText));
    auto *row = new QHBoxLayout;
    shown = new Text(QString(), textStyleOf(15));
    row->addWidget(shown, 1);
    QToolButton *calendar = interventionIconButton(QStringLiteral("chooseDateTime"), QStringLiteral("calendar"),
                                                   translateUiLiteral(QStringLiteral("Scegli data e ora")), theme, box);
    connect(calendar, &QToolButton::clicked, this, [this, choose] { (this->*choose)(); });
    row->addWidget(calendar);
    QToolButton *nowButton = interventionIconButton(QStringLiteral("setNow"), QStringLiteral("history"),
                                                    translateUiLiteral(QStringLiteral("Adesso")), theme, box);
    // The lambda outlives this call, so it copies the member pointer and reads the current time
    // only when clicked.
    connect(nowButton, &QToolButton::clicked, this, [this, value] {
        // Replaces a time that is already set, unlike handleStatusChanged(), which fills only
        // empty ones.
        this->*value = now();
        refresh();
    });
    row->addWidget(nowButton);
    boxColumn->addLayout(row);
    return box;
}

QLineEdit *InterventionDialog::lineField(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(objectName);
    return edit;
}

QPlainTextEdit *InterventionDialog::textField(const QString &objectName, const QString &text, int lines,
                                              QWidget *parent)
{
    auto *edit = new QPlainTextEdit(text, parent);
    edit->setObjectName(objectName);
    // Tab moves on to the next field, as in the single-line edits, instead of inserting a tab
    // character.
    edit->setTabChangesFocus(true);
    // Sized for whole lines under the theme's padding: a guessed margin left less room than the
    // lines, so even an empty field showed a scroll bar.
    edit->setFixedHeight(textLinesHeight(edit, lines));
    return edit;
}

QCoro::Task<bool> InterventionDialog::open(Inputs inputs, QWidget *parent)
{
    return run(new InterventionDialog(std::move(inputs), windowOf(parent)), parent);
}

// The fallback stands in for empty and for unreadable text alike. The live preview accepts that
// while the user is typing; before saving, firstProblem() refuses unreadable amounts so that they
// are not silently replaced.
double InterventionDialog::money(const QString &text, double fallback)
{
    return parsedNumber(text).value_or(fallback);
}

// Keeps "no number" apart from 0, which money() cannot do. The billable hours need this, as no
// value means they are calculated.
std::optional<double> InterventionDialog::nullableDouble(const QString &text)
{
    return parsedNumber(text);
}

// Text of nothing but spaces becomes no value, so clearing a field saves it as absent and not as
// an empty string. Other text loses its outer spaces.
std::optional<QString> InterventionDialog::nullable(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

// Empty text is allowed because money() has a fallback for it.
bool InterventionDialog::isNumberOrEmpty(const QString &text)
{
    return text.trimmed().isEmpty() || parsedNumber(text).has_value();
}

// Writes up to six decimals without trailing zeros: 22 goes from "22.000000" through "22." to
// "22", and 10.5 stays "10.5".
QString InterventionDialog::decimalText(double value)
{
    QString text = QString::number(value, 'f', 6);
    // Stops at the decimal point, so the zeros of a whole number survive: "100.000000" ends as
    // "100." and then "100".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // A negative value too small for six decimals, or a negative zero, would otherwise show a
    // sign.
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// Joins the first and last name, skipping one that is absent or blank. With neither, the first
// eight characters of the user id tell technicians apart in the list.
QString InterventionDialog::technicianDisplayName(const CompanyMember &member)
{
    QStringList names;
    for (const std::optional<QString> &name : {member.firstName(), member.lastName()})
        if (name && !name->trimmed().isEmpty())
            names.append(name->trimmed());
    const QString joined = names.join(QLatin1Char(' ')).trimmed();
    return joined.isEmpty() ? QStringLiteral("Tecnico ") + member.userId().left(8) : joined;
}

// Hours typed by hand win over the times, even a typed 0. Without a readable number the hours come
// from start and end.
double InterventionDialog::billingHours(const QString &workedHours, const std::optional<QDateTime> &start,
                                        const std::optional<QDateTime> &end)
{
    if (const std::optional<double> typed = nullableDouble(workedHours))
        return *typed;
    if (start && end) {
        // The minutes the form shows, as the report and the statistics count them: a start taken
        // "now" carries seconds, an end picked in the time editor none.
        const auto wholeMinute = [](const QDateTime &at) { return at.toMSecsSinceEpoch() / 60000; };
        // Both times are cut to the minute before subtracting. From 10:00:40 to 11:30:00 this
        // counts 90 minutes, or 1.5 hours, where the exact difference would be 89 minutes and 20
        // seconds.
        const qint64 minutes = wholeMinute(*end) - wholeMinute(*start);
        // An end in the same minute as the start, or before it, gives 0 hours and not a negative
        // cost.
        if (minutes > 0)
            return double(minutes) / 60.0;
    }
    return 0;
}

// Computes the figures from the texts as typed. A call cost of 30, materials of 20, a rate of 40
// and 1.5 hours give labour of 60 and a taxable amount of 110; VAT at 22 adds 24.20, for a total
// of 134.20.
InterventionDialog::CostPreview InterventionDialog::costPreview(bool underWarranty, const QString &callCost,
                                                                const QString &materialCost, const QString &hourlyRate,
                                                                const QString &vatRate, double billingHours)
{
    CostPreview preview;
    preview.hours = billingHours;
    preview.labor = money(hourlyRate) * billingHours;
    // Warranty sets the taxable amount to 0, and with it VAT and total, while hours and labour
    // keep their computed values.
    preview.taxable = underWarranty ? 0 : money(callCost) + money(materialCost) + preview.labor;
    // An empty rate counts as 22, the same fallback as in save(); a typed 0 stays 0.
    preview.vat = preview.taxable * money(vatRate, 22) / 100.0;
    preview.total = preview.taxable + preview.vat;
    return preview;
}

InterventionDialog::CostPreview InterventionDialog::currentPreview() const
{
    return costPreview(m_underWarranty, editText(m_callCost), editText(m_materialCost), editText(m_hourlyRate),
                       editText(m_vat), billingHours(editText(m_workedHours), m_startedAt, m_completedAt));
}

bool InterventionDialog::technicallyCompleted() const
{
    return InterventionStatus::isTechnicallyCompleted(m_status);
}

QDateTime InterventionDialog::now() const
{
    // Every default time in the dialog comes from the platform clock through here, in local time
    // like the stored times.
    return Platform::clock().now().toLocalTime();
}

// Takes the initial time by value, so it lives in the coroutine frame while the picker is open.
QCoro::Task<std::optional<QDateTime>> InterventionDialog::pick(QDateTime initial)
{
    // The local copy keeps the chooser alive during the wait, even if the dialog and its m_choose
    // go away.
    const DateTimeChooser chooser = m_choose;
    auto choosing = chooser(std::move(initial), this);
    co_return co_await std::move(choosing);
}

// The pattern of all four choose methods: take the guard, wait for the picker, then test the guard
// before touching any member, since the dialog may have been destroyed meanwhile. No picked value
// leaves the old date as it was.
QCoro::Task<> InterventionDialog::chooseRequestReceivedAt()
{
    const auto self = m_scope.self(this);
    auto picking = pick(m_requestReceivedAt);
    const std::optional<QDateTime> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    m_requestReceivedAt = *picked;
    refresh();
}

QCoro::Task<> InterventionDialog::chooseScheduledAt()
{
    const auto self = m_scope.self(this);
    // With no planned time yet, the picker opens one hour from now: at 14:10 it suggests 15:10.
    auto picking = pick(m_scheduledAt.value_or(now().addSecs(3600)));
    const std::optional<QDateTime> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    m_scheduledAt = *picked;
    // Only an intervention still awaiting a date moves on to scheduled. One in progress or
    // completed keeps its status when its planned date changes.
    if (m_status == InterventionStatus::kAwaitingSchedule)
        m_status = InterventionStatus::kScheduled;
    refresh();
}

QCoro::Task<> InterventionDialog::chooseStartedAt()
{
    const auto self = m_scope.self(this);
    auto picking = pick(m_startedAt.value_or(now()));
    const std::optional<QDateTime> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    m_startedAt = *picked;
    refresh();
}

// Any end is accepted here, even one before the start; firstProblem() compares the two when the
// status calls for it.
QCoro::Task<> InterventionDialog::chooseCompletedAt()
{
    const auto self = m_scope.self(this);
    auto picking = pick(m_completedAt.value_or(now()));
    const std::optional<QDateTime> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    m_completedAt = *picked;
    refresh();
}

void InterventionDialog::removeSchedule()
{
    m_scheduledAt.reset();
    // Set whatever the status was, whereas chooseScheduledAt() changes it only from awaiting a
    // schedule.
    m_status = InterventionStatus::kAwaitingSchedule;
    refresh();
}

// Fills in the times that the new status implies. Times already set are kept, and going back to an
// earlier status does not erase them.
void InterventionDialog::handleStatusChanged(const QString &status)
{
    m_status = status;
    // One instant for both stamps, as the user chose them together.
    const QDateTime current = now();
    if (status == InterventionStatus::kInProgress) {
        if (!m_startedAt)
            m_startedAt = current;
    } else if (InterventionStatus::isTechnicallyCompleted(status)) {
        // If both times were empty they become equal, and firstProblem() refuses an end that is
        // not later than the start, so the user still has to enter the real interval.
        if (!m_startedAt)
            m_startedAt = current;
        if (!m_completedAt)
            m_completedAt = current;
    }
    refresh();
}

// Keeps the member and the box in step; no technician selects the first entry.
void InterventionDialog::setTechnician(const std::optional<QString> &userId)
{
    m_technicianUserId = userId;
    m_technicianBox->setCurrentIndex(userId ? m_technicianBox->findData(*userId) : 0);
}

// Appends the text on a new line after what is already there: "2 batterie" followed by "1 sensore"
// gives two lines. Blank parts are left out, so an empty field gets no leading empty line.
void InterventionDialog::copyToMaterials(const QString &text)
{
    QStringList parts;
    for (const QString &part : {m_materials->toPlainText().trimmed(), text})
        if (!part.trimmed().isEmpty())
            parts.append(part);
    // Replaces the whole text, which also resets the edit's undo history.
    m_materials->setPlainText(parts.join(QLatin1Char('\n')));
}

// Brings the widgets in line with the members and can be called at any time once the constructor
// has built them. It leaves the text edits alone, so typed input is never overwritten.
void InterventionDialog::refresh()
{
    m_requestText->setPlainText(intervention_time::date(m_requestReceivedAt));
    // Dates go through setPlainText() as data, while the placeholder goes through setText() as a
    // translatable literal.
    if (m_scheduledAt)
        m_scheduleText->setPlainText(intervention_time::date(*m_scheduledAt));
    else
        m_scheduleText->setText(QStringLiteral("Da programmare"));
    m_removeSchedule->setVisible(m_scheduledAt.has_value());
    // Italian in every language.
    m_plan->setToolTip(m_scheduledAt ? QStringLiteral("Modifica programmazione") : QStringLiteral("Programma"));

    // There is no status box on a new intervention. setCurrentIndex() does not emit activated(),
    // so this does not run handleStatusChanged() again.
    if (m_statusBox) {
        // A status the member may not choose shows no selection and stays as it is.
        m_statusBox->setCurrentIndex(m_statusBox->findData(m_status));
    }
    if (m_technical) {
        const auto show = [](Text *text, const std::optional<QDateTime> &value) {
            if (value)
                text->setPlainText(intervention_time::date(*value));
            else
                text->setText(QStringLiteral("Non impostato"));
        };
        show(m_startText, m_startedAt);
        show(m_endText, m_completedAt);
        // Tells only whether a signature was stored when the dialog opened; drawing a new one does
        // not change it.
        m_signatureStored->setVisible(m_storedSignature.has_value());
    }
    if (m_economic) {
        // Under warranty costs are not shown in any case, so the switch must not be turned back
        // on.
        m_showCostsSwitch->setEnabled(!m_underWarranty);
        // The VAT rate and the billable hours stay editable, as save() stores both even under
        // warranty.
        for (QLineEdit *edit : {m_callCost, m_materialCost, m_hourlyRate})
            edit->setEnabled(!m_underWarranty);
        const CostPreview preview = currentPreview();
        m_previewHours->setPlainText(uiLocale().toString(preview.hours, 'f', 2));
        m_previewLabor->setPlainText(amountText(preview.labor));
        m_previewTaxable->setPlainText(amountText(preview.taxable));
        m_previewVat->setPlainText(amountText(preview.vat));
        m_previewTotal->setPlainText(amountText(preview.total));
    }
}

// Returns the translated message for the first rule that fails, or nullopt when the form may be
// saved. Work, times, signer and signature are required only for a technically completed status;
// the description is required for every status.
std::optional<QString> InterventionDialog::firstProblem() const
{
    const bool completed = technicallyCompleted();
    const auto refuse = [](const QString &message) { return std::optional(translateUiLiteral(message)); };
    if (isBlankText(m_description->toPlainText()))
        return refuse(QStringLiteral("Inserisci la richiesta / descrizione."));
    if (completed && isBlankText(editText(m_workPerformed)))
        return refuse(QStringLiteral("Inserisci il lavoro svolto."));
    if (completed && (!m_startedAt || !m_completedAt))
        return refuse(QStringLiteral("Inserisci data e ora di inizio e fine intervento."));
    // Dereferences both times, so it has to follow the check above that they are set. Equal times
    // are refused as well.
    if (completed && *m_completedAt <= *m_startedAt)
        return refuse(QStringLiteral("L’ora di fine deve essere successiva all’ora di inizio."));
    if (completed && isBlankText(editText(m_signer)))
        return refuse(QStringLiteral("Inserisci nome e cognome del firmatario."));
    // A stored signature is enough; a new drawing is needed only when there is none.
    if (completed && !m_storedSignature && (!m_pad || m_pad->isEmpty()))
        return refuse(QStringLiteral("Acquisisci la firma del cliente."));
    // A typed amount that is no number is refused rather than saved as 0 (or VAT 22). Under
    // warranty the amounts are not saved, so only the rate is read.
    if (!m_economic)
        return std::nullopt;
    QList<std::pair<QString, QLineEdit *>> amounts;
    if (!m_underWarranty)
        amounts = {{QStringLiteral("Costo chiamata"), m_callCost},
                   {QStringLiteral("Costo materiale"), m_materialCost},
                   {QStringLiteral("Costo orario"), m_hourlyRate}};
    // The rate is checked in either case, because save() stores it under warranty too. Its name is
    // translated here since the loop inserts names as they are.
    amounts.append({translateUiLiteral(QStringLiteral("IVA %")), m_vat});
    // Stops at the first unreadable field and names it in the message. Empty fields pass, as
    // money() supplies their value.
    for (const auto &[name, edit] : std::as_const(amounts))
        if (!isNumberOrEmpty(edit->text()))
            return translateUiLiteral(QStringLiteral("Valore non valido in")) + QStringLiteral(" \"") + name
                   + QStringLiteral("\".");
    return std::nullopt;
}

// Checks the form, builds the draft from members and edits, and runs the caller's handler through
// runSave(). Nothing reaches the handler while firstProblem() reports something.
QCoro::Task<> InterventionDialog::save()
{
    // A second press while a save is still running is ignored, so one draft is not handed over
    // twice.
    if (isSaving())
        co_return;
    if (const std::optional<QString> problem = firstProblem()) {
        showMessageText(*problem);
        co_return;
    }

    // A new drawing replaces the stored signature. If the pad is empty or cannot produce an image,
    // the stored one is kept.
    std::optional<QString> signature = m_storedSignature;
    if (m_pad && !m_pad->isEmpty()) {
        if (const std::optional<QString> drawn = m_pad->toPngBase64())
            signature = drawn;
    }

    InterventionDraft draft;
    draft.requestReceivedAt = m_requestReceivedAt;
    draft.scheduledAt = m_scheduledAt;
    draft.scheduledDurationMinutes = m_minutes;
    draft.startedAt = m_startedAt;
    draft.completedAt = m_completedAt;
    draft.technicianUserId = m_technicianUserId;
    // The status box allows scheduled to be chosen without a planned date; such an intervention is
    // saved as awaiting a schedule.
    draft.status = m_status == InterventionStatus::kScheduled && !m_scheduledAt ? InterventionStatus::kAwaitingSchedule
                                                                                : m_status;
    // Saved as typed, with its outer spaces, unlike the optional texts below, which nullable()
    // trims.
    draft.description = m_description->toPlainText();
    // On a new intervention this edit and those of the other technical fields do not exist, so
    // their values are absent.
    draft.workPerformed = nullable(editText(m_workPerformed));
    draft.materialsUsed = nullable(editText(m_materials));
    draft.outcome = nullable(editText(m_outcome));
    draft.notes = nullable(editText(m_notes));
    // The amounts are zeroed in the draft and not in the fields, so a failed save leaves the typed
    // figures in place.
    draft.callCost = m_underWarranty ? 0 : money(editText(m_callCost));
    draft.materialCost = m_underWarranty ? 0 : money(editText(m_materialCost));
    draft.hourlyRate = m_underWarranty ? 0 : money(editText(m_hourlyRate));
    // No value here means that the hours are derived from start and end, as billingHours() does
    // for the preview.
    draft.workedHours = nullableDouble(editText(m_workedHours));
    // A new intervention has no rate field, so it gets 22, as does a field left empty.
    draft.vatRate = money(editText(m_vat), 22);
    draft.underWarranty = m_underWarranty;
    draft.showCosts = m_underWarranty ? false : m_showCosts;
    draft.signedByName = nullable(editText(m_signer));
    draft.signatureBase64 = signature;
    // The handler and the draft are copied into the lambda, so the running save does not read the
    // dialog's members or follow later edits.
    const SaveHandler handler = m_onSave;
    auto saving = runSave(
        [handler, draft]() -> QCoro::Task<> {
            if (handler)
                return handler(draft);
            return interventionWithoutHandler();
        },
        QStringLiteral("Errore: "));
    // Only a successful save closes the dialog; otherwise it stays open with everything the user
    // entered.
    if (co_await std::move(saving))
        accept();
}
