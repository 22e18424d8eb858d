#pragma once

#include "models/company/company.h"
#include "models/customers/customer.h"
#include "models/documents/app_document.h"
#include "models/site_surveys/site_survey.h"
#include "screen/form_dialog.h"
#include "services/customers/customer_service.h"
#include "services/documents/attachment_upload.h"
#include "services/documents/document_service.h"
#include "services/site_surveys/site_survey_service.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class AddressAutocompleteFields;
class BackendClient;
class CustomerField;
class CustomerSearchField;
class QBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class PlannedDurationField;
class Text;

// A new site survey or an edit of one: the customer or the contact to visit, the site, the
// planned date, time and length, request, notes, and photos and files stored as the company's
// documents linked to the survey. Closes accepted after a save.
class SiteSurveyDialog final : public FormDialog
{
    Q_OBJECT

public:
    // The date picker's range around `now`: a year back, ten years ahead.
    static constexpr int kDaysBack = 365;
    static constexpr int kDaysAhead = 3650;

    // `userId`: the signed-in member, who records the survey; `row`: the survey to edit, none for a
    // new one. `client` defaults to the process-wide one.
    SiteSurveyDialog(Company company, QString userId, std::optional<SiteSurvey> row, QWidget *parent = nullptr,
                     BackendClient *client = nullptr);
    ~SiteSurveyDialog() override;

    // Opens the dialog modal in parent's window; true when it saved.
    static QCoro::Task<bool> open(Company company, QString userId, std::optional<SiteSurvey> row, QWidget *parent);

    // The customer field's choice; none keeps every field as typed.
    void selectCustomer(const std::optional<Customer> &customer);
    // The date picker, then the time picker.
    QCoro::Task<> pickSchedule();
    void clearSchedule();
    // "Data e ora sopralluogo", or "05/03/2026 - 09:07".
    QString scheduleLabel() const;
    QCoro::Task<> addFile();
    QCoro::Task<> capturePhoto();
    // Writes the survey, then stores and links each pending file in turn.
    QCoro::Task<> save();

    // The day the date picker opens on: the planned day, within the picker's range.
    static QDate pickerStartDay(const QDate &planned, const QDate &today);
    // The field's text as the save reads it, by key ("firstName" … "notes").
    QString fieldText(const QString &key) const;
    void setFieldText(const QString &key, const QString &text);

    bool isEditing() const { return m_row.has_value(); }
    bool isLoadingCustomers() const;
    const std::optional<QString> &surveyId() const { return m_surveyId; }
    const std::optional<QString> &customerId() const;
    const std::optional<QDateTime> &scheduledAt() const { return m_scheduledAt; }
    void setScheduledAt(std::optional<QDateTime> at);
    int durationMinutes() const { return m_minutes; }
    // The photos and files not yet linked to the survey.
    const QList<AttachmentUpload> &pendingFiles() const { return m_pending; }
    const QList<Customer> &customers() const;

    CustomerSearchField *customerField() const;
    QLineEdit *lineField(const QString &key) const { return m_lines.value(key); }
    QPlainTextEdit *requestField() const { return m_request; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QToolButton *scheduleButton() const { return m_scheduleButton; }
    QToolButton *clearScheduleButton() const { return m_clearScheduleButton; }
    QPushButton *photoButton() const { return m_photoButton; }
    QPushButton *fileButton() const { return m_fileButton; }
    Text *pendingText() const { return m_pendingText; }
    Text *scheduleText() const { return m_scheduleText; }

protected:
    void layoutChanged(bool compact) override;
    void savingChanged(bool saving) override;

private:
    void fillFrom(const Customer &customer);
    void addPending(PendingDocumentFile file);
    SiteSurveyRules::Draft draft() const;
    // The survey (written once, then updated), then each file stored and linked in turn.
    QCoro::Task<> writeAll(SiteSurveyRules::Draft values, QString userId);
    void refresh();

    Company m_company;
    QString m_userId;
    std::optional<SiteSurvey> m_row;
    BackendClient *m_client;
    std::shared_ptr<CustomerService> m_customerService;
    std::shared_ptr<DocumentService> m_documents;
    std::shared_ptr<SiteSurveyService> m_service;
    std::optional<QString> m_surveyId;
    std::optional<QDateTime> m_scheduledAt;
    int m_minutes = 60;
    QList<AttachmentUpload> m_pending;
    bool m_picking = false;

    QHash<QString, QLineEdit *> m_lines;
    QPlainTextEdit *m_request = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QScrollArea *m_scroll = nullptr;
    QProgressBar *m_customersProgress = nullptr;
    CustomerField *m_customer = nullptr;
    QBoxLayout *m_namesRow = nullptr;
    QBoxLayout *m_phonesRow = nullptr;
    AddressAutocompleteFields *m_address = nullptr;
    Text *m_scheduleText = nullptr;
    QToolButton *m_scheduleButton = nullptr;
    QToolButton *m_clearScheduleButton = nullptr;
    PlannedDurationField *m_duration = nullptr;
    QPushButton *m_photoButton = nullptr;
    QPushButton *m_fileButton = nullptr;
    Text *m_pendingText = nullptr;
};
