#pragma once

#include "models/company/company.h"
#include "models/site_surveys/estimate_request.h"
#include "screen/loading_page.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class BackendClient;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SiteSurveyEstimateRequestService;
class Text;
class UnifiedSectionActions;

// "Scheda tecnica preventivo": the one estimate request of a survey, its materials and labour,
// saved as a draft, previewed as a PDF and transmitted to the administration. Pushed with the
// survey row; pops with true after a save or a transmission. Italian whatever the language.
class SiteSurveyEstimateRequestPage final : public LoadingPage
{
    Q_OBJECT

public:
    // One editable line of the materials or the labour.
    class RowEditor;

    SiteSurveyEstimateRequestPage(Company company, QJsonObject survey, QWidget *parent = nullptr,
                                  BackendClient *client = nullptr);
    ~SiteSurveyEstimateRequestPage() override;

    // load() reads the request; until a read succeeds the page writes nothing.
    QCoro::Task<> saveDraft();
    QCoro::Task<> previewPdf();
    QCoro::Task<> submitToAdministration();
    // Writes the request with `status`; answers its id.
    QCoro::Task<QString> save(QString status);
    QCoro::Task<QByteArray> buildPdf() const;

    QString prospectName() const;
    QString surveyId() const;
    static QString statusLabel(const QString &status) { return EstimateRequestRules::statusLabel(status); }

    void addMaterial();
    void addLabour();
    // Removes the row at `index`; a list keeps at least one row.
    void removeMaterial(int index);
    void removeLabour(int index);

    QList<EstimateRow> materials() const;
    QList<EstimateRow> labour() const;
    QList<RowEditor *> materialEditors() const { return m_materials; }
    QList<RowEditor *> labourEditors() const { return m_labour; }
    QPlainTextEdit *equipmentField() const { return m_equipment; }
    QPlainTextEdit *technicianNotesField() const { return m_technicianNotes; }
    QPlainTextEdit *adminNotesField() const { return m_adminNotes; }

    bool isBusy() const { return m_busy; }
    // Whether the request was read: only then may the page write it.
    bool isRead() const { return m_read; }
    const std::optional<QString> &requestId() const { return m_requestId; }
    const QString &status() const { return m_status; }
    const QJsonObject &survey() const { return m_survey; }

protected:
    QWidget *buildBody(QWidget *parent) override;
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    // The page shows its own progress and failure; a failed read is also said in a snack bar.
    void refresh() override;

private:
    void addRow(QList<RowEditor *> &rows, QVBoxLayout *layout, const EstimateRow &row);
    void removeRow(QList<RowEditor *> &rows, int index);
    void clearRows(QList<RowEditor *> &rows);
    static QList<EstimateRow> rowsOf(const QList<RowEditor *> &editors);
    void showMessage(const QString &text, int milliseconds = 0);
    void close(bool saved);
    // Runs `work` with the page busy and closes it once done; a failure is shown and the page given back.
    QCoro::Task<> runThenClose(std::function<QCoro::Task<>()> work);

    QJsonObject m_survey;
    BackendClient *m_client;
    std::shared_ptr<SiteSurveyEstimateRequestService> m_service;
    std::optional<QString> m_requestId;
    QString m_status = QStringLiteral("draft");
    bool m_busy = false;
    bool m_read = false;
    bool m_wasLoading = false;

    UnifiedSectionActions *m_toolbar = nullptr;
    QWidget *m_progress = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_failure = nullptr;
    Text *m_failureText = nullptr;
    Text *m_statusChip = nullptr;
    QVBoxLayout *m_materialsLayout = nullptr;
    QVBoxLayout *m_labourLayout = nullptr;
    QList<RowEditor *> m_materials;
    QList<RowEditor *> m_labour;
    QPushButton *m_addMaterial = nullptr;
    QPushButton *m_addLabour = nullptr;
    QPlainTextEdit *m_equipment = nullptr;
    QPlainTextEdit *m_technicianNotes = nullptr;
    QPlainTextEdit *m_adminNotes = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_previewButton = nullptr;
    QPushButton *m_submitButton = nullptr;
};

class SiteSurveyEstimateRequestPage::RowEditor final : public QWidget
{
    Q_OBJECT

public:
    RowEditor(const EstimateRow &row, QWidget *parent);
    EstimateRow row() const;

    QLineEdit *quantity = nullptr;
    QLineEdit *unit = nullptr;
    QLineEdit *description = nullptr;
    QLineEdit *notes = nullptr;
    QToolButton *remove = nullptr;
};
