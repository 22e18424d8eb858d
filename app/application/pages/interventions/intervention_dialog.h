#pragma once

#include "screen/form_dialog.h"
#include "models/company/company_member.h"
#include "models/interventions/intervention.h"
#include "models/interventions/intervention_draft.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class InterventionMaterialRequests;
class PlannedDurationField;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class SignaturePad;
class Text;

// The one form in which an intervention is created, planned, assigned, carried out, signed by the
// customer and validated economically. "Salva" checks the fields and hands an InterventionDraft to
// the opener's save handler, which writes it; a failure keeps the dialog open with every input.
// Nothing but the material-requests panel talks to the backend.
class InterventionDialog final : public FormDialog
{
    Q_OBJECT

public:
    using SaveHandler = std::function<QCoro::Task<>(InterventionDraft draft)>;
    // A date and time starting at `initial`, none when cancelled; replaced in tests.
    using DateTimeChooser = std::function<QCoro::Task<std::optional<QDateTime>>(QDateTime initial, QWidget *parent)>;

    struct Inputs
    {
        QList<CompanyMember> technicians{};
        std::optional<Intervention> intervention{}; // none: a new intervention
        SaveHandler onSave{};
        bool isAdministrator = false;
        bool canValidateInterventions = false;
        bool canEditInterventionCosts = false;
        std::optional<QString> targetLabel{};
        std::optional<QDateTime> initialScheduledAt{};
    };

    struct CostPreview
    {
        double hours = 0;
        double labor = 0;
        double taxable = 0;
        double vat = 0;
        double total = 0;
    };

    explicit InterventionDialog(Inputs inputs, QWidget *parent = nullptr);
    ~InterventionDialog() override;

    // Opens the dialog modal in parent's window; true after a save, false on "Annulla".
    static QCoro::Task<bool> open(Inputs inputs, QWidget *parent);

    // The trimmed text with commas read as points; `fallback` when it is no finite number.
    static double money(const QString &text, double fallback = 0);
    // As money, but none for an empty text or one that is no number.
    static std::optional<double> nullableDouble(const QString &text);
    // The trimmed text, none when empty.
    static std::optional<QString> nullable(const QString &text);
    // Empty, or a number money can read.
    static bool isNumberOrEmpty(const QString &text);
    // The value with as many decimals as it has (10.5, 22): a stored rate is written back unchanged.
    static QString decimalText(double value);
    // "Nome Cognome", else "Tecnico " and the first 8 characters of the user id.
    static QString technicianDisplayName(const CompanyMember &member);
    // Worked hours typed by hand, else the whole minutes from start to end in hours when positive, else 0.
    static double billingHours(const QString &workedHours, const std::optional<QDateTime> &start,
                               const std::optional<QDateTime> &end);
    static CostPreview costPreview(bool underWarranty, const QString &callCost, const QString &materialCost,
                                   const QString &hourlyRate, const QString &vatRate, double billingHours);

    bool isEditing() const { return m_intervention.has_value(); }
    bool isCompact() const { return m_compact; }
    bool technicallyCompleted() const;

    QCoro::Task<> chooseRequestReceivedAt();
    QCoro::Task<> chooseScheduledAt();
    QCoro::Task<> chooseStartedAt();
    QCoro::Task<> chooseCompletedAt();
    void removeSchedule();
    void handleStatusChanged(const QString &status);
    void setTechnician(const std::optional<QString> &userId);
    QCoro::Task<> save();

    void setDateTimeChooser(DateTimeChooser chooser) { m_choose = std::move(chooser); }

    // State, for the opener's tests.
    const QDateTime &requestReceivedAt() const { return m_requestReceivedAt; }
    const std::optional<QDateTime> &scheduledAt() const { return m_scheduledAt; }
    int scheduledMinutes() const { return m_minutes; }
    const std::optional<QDateTime> &startedAt() const { return m_startedAt; }
    const std::optional<QDateTime> &completedAt() const { return m_completedAt; }
    const std::optional<QString> &technicianUserId() const { return m_technicianUserId; }
    const QString &status() const { return m_status; }
    bool underWarranty() const { return m_underWarranty; }
    bool showCosts() const { return m_showCosts; }
    const std::optional<QString> &storedSignature() const { return m_storedSignature; }
    CostPreview currentPreview() const;

    QPlainTextEdit *descriptionField() const { return m_description; }
    QPlainTextEdit *workPerformedField() const { return m_workPerformed; }
    QPlainTextEdit *materialsField() const { return m_materials; }
    QPlainTextEdit *outcomeField() const { return m_outcome; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QLineEdit *signerField() const { return m_signer; }
    QLineEdit *callCostField() const { return m_callCost; }
    QLineEdit *materialCostField() const { return m_materialCost; }
    QLineEdit *hourlyRateField() const { return m_hourlyRate; }
    QLineEdit *workedHoursField() const { return m_workedHours; }
    QLineEdit *vatField() const { return m_vat; }
    QComboBox *statusBox() const { return m_statusBox; } // null when creating
    QComboBox *technicianBox() const { return m_technicianBox; }
    PlannedDurationField *durationField() const { return m_duration; }
    SignaturePad *signaturePad() const { return m_pad; }
    QCheckBox *warrantySwitch() const { return m_warranty; }
    QCheckBox *showCostsSwitch() const { return m_showCostsSwitch; }
    QWidget *technicalSection() const { return m_technical; }  // null when creating
    QWidget *economicSection() const { return m_economic; }    // null unless an administrator edits
    InterventionMaterialRequests *materialRequests() const { return m_materialRequests; }
    QToolButton *removeScheduleButton() const { return m_removeSchedule; }
    QToolButton *planButton() const { return m_plan; }
    QPushButton *clearSignatureButton() const { return m_clearSignature; }

private:
    QWidget *buildTechnical(QWidget *parent);
    QWidget *buildEconomic(QWidget *parent);
    QWidget *dateTimeField(const QString &label, std::optional<QDateTime> InterventionDialog::*value,
                           QCoro::Task<> (InterventionDialog::*choose)(), Text *&shown, QWidget *parent);
    QLineEdit *lineField(const QString &objectName, const QString &text, QWidget *parent);
    QPlainTextEdit *textField(const QString &objectName, const QString &text, int lines, QWidget *parent);
    void copyToMaterials(const QString &text);
    // The first check that the values fail, as the message to show; none when they pass.
    std::optional<QString> firstProblem() const;
    void refresh();
    QDateTime now() const;
    QCoro::Task<std::optional<QDateTime>> pick(QDateTime initial);

    std::optional<Intervention> m_intervention;
    QList<CompanyMember> m_technicians;
    SaveHandler m_onSave;
    bool m_isAdministrator;
    bool m_canValidate;
    bool m_compact;
    DateTimeChooser m_choose;

    QDateTime m_requestReceivedAt;
    std::optional<QDateTime> m_scheduledAt;
    int m_minutes;
    std::optional<QDateTime> m_startedAt;
    std::optional<QDateTime> m_completedAt;
    std::optional<QString> m_technicianUserId;
    QString m_status;
    bool m_underWarranty;
    bool m_showCosts;
    std::optional<QString> m_storedSignature;

    Text *m_requestText = nullptr;
    Text *m_scheduleText = nullptr;
    QToolButton *m_removeSchedule = nullptr;
    QToolButton *m_plan = nullptr;
    PlannedDurationField *m_duration = nullptr;
    QComboBox *m_technicianBox = nullptr;
    QComboBox *m_statusBox = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QWidget *m_technical = nullptr;
    Text *m_startText = nullptr;
    Text *m_endText = nullptr;
    QPlainTextEdit *m_workPerformed = nullptr;
    InterventionMaterialRequests *m_materialRequests = nullptr;
    QPlainTextEdit *m_materials = nullptr;
    QPlainTextEdit *m_outcome = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QLineEdit *m_signer = nullptr;
    SignaturePad *m_pad = nullptr;
    QPushButton *m_clearSignature = nullptr;
    Text *m_signatureStored = nullptr;
    QWidget *m_economic = nullptr;
    QCheckBox *m_warranty = nullptr;
    QCheckBox *m_showCostsSwitch = nullptr;
    QLineEdit *m_callCost = nullptr;
    QLineEdit *m_materialCost = nullptr;
    QLineEdit *m_hourlyRate = nullptr;
    QLineEdit *m_workedHours = nullptr;
    QLineEdit *m_vat = nullptr;
    Text *m_previewHours = nullptr;
    Text *m_previewLabor = nullptr;
    Text *m_previewTaxable = nullptr;
    Text *m_previewVat = nullptr;
    Text *m_previewTotal = nullptr;
};
