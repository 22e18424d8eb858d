#pragma once

#include "models/company/company.h"
#include "services/site_surveys/site_survey_estimate_request_service.h"
#include "services/site_surveys/site_survey_service.h"
#include "widgets/lists/model_list_page.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class BackendClient;
class QPushButton;

// "Sopralluoghi": the company's site surveys, newest first, with search, lines per item, a
// selection deleted in one request, and the survey dialog for a new survey or an edit.
class SiteSurveysPage final : public ModelListPage<SiteSurvey>
{
    Q_OBJECT

public:
    // The survey dialog for a new survey (no row) or one row; true when it saved.
    using DialogOpener =
        std::function<QCoro::Task<bool>(Company company, std::optional<SiteSurvey> row, QWidget *parent)>;

    // `openNewOnStart`: the new survey dialog opens once, after the first load.
    // `client` defaults to the process-wide backend client.
    explicit SiteSurveysPage(const SessionContext &context, bool openNewOnStart = false, QWidget *parent = nullptr,
                             BackendClient *client = nullptr);

    QCoro::Task<> openNew();
    QCoro::Task<> openEdit(SiteSurvey row);
    QCoro::Task<> deleteSelected() override;
    // Turns a prospect's survey into a customer and a work order, after asking; opens the work order.
    QCoro::Task<> convertSurvey(SiteSurvey row);
    QCoro::Task<> openConvertedWorkOrder(SiteSurvey row);
    // The survey's estimate request sheet; the list is read again once it closes.
    QCoro::Task<> openEstimateRequest(SiteSurvey row);
    QCoro::Task<> openMaps(SiteSurvey row);
    void setDialogOpener(DialogOpener opener) { m_openDialog = std::move(opener); }

    // What a print of the list holds: each shown row's title and the subtitle lines it shows.
    QStringList printLines() const;

    bool openNewOnStart() const { return m_openNewOnStart; }
    // The status of each survey's estimate request, by survey id.
    const QHash<QString, QString> &estimateStatuses() const { return m_estimateStatuses; }
    bool isConverting(const QString &surveyId) const { return m_converting.contains(surveyId); }
    // The tooltip of a survey's estimate request button: by its request's status, or none.
    static QString estimateTooltip(const std::optional<QString> &status);
    bool canEdit() const { return permission() && permission()->canEditSiteSurveys(); }
    QPushButton *newButton() const;

protected:
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    void landed() override;
    ListCard::Content describe(int row) override;
    void activate(int row) override;
    void fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options) override;
    bool showsActionButton() const override { return canEdit(); }
    void pressActionButton() override { openNew(); }
    bool selectable() const override { return true; }
    QString emptyText() const override;

private:
    static Setup setupFor(BackendClient *client);
    QCoro::Task<> print();

    bool m_openNewOnStart = false;
    BackendClient *m_client;
    std::shared_ptr<SiteSurveyService> m_service;
    std::shared_ptr<SiteSurveyEstimateRequestService> m_estimates;
    QHash<QString, QString> m_estimateStatuses;
    QSet<QString> m_converting;
    DialogOpener m_openDialog;
    bool m_openedOnStart = false;
};
