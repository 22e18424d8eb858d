#pragma once

#include "models/platform/app_release.h"
#include "screen/loading_page.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class AppReleaseAdminService;
class BackendClient;
class FloatingActionButton;
class QScrollArea;
class UnifiedSectionActions;

// The operators' releases of every platform and channel, newest first: publish one, promote a
// developer build to beta and a beta to stable, switch a row on or off. Rows are never deleted.
class DeveloperReleaseManagementPage final : public LoadingPage
{
    Q_OBJECT

public:
    // `client` defaults to the process-wide backend client.
    explicit DeveloperReleaseManagementPage(QWidget *parent = nullptr, BackendClient *client = nullptr);
    ~DeveloperReleaseManagementPage() override;

    const QList<AppRelease> &releases() const { return m_releases; }

    QCoro::Task<> create();
    QCoro::Task<> promote(AppRelease release, QString channel);
    QCoro::Task<> toggleActive(AppRelease release);

signals:
    // A release was published, promoted or switched: what the channels offer may have changed.
    void releasesChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    QWidget *buildBody(QWidget *parent) override;
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    void showFailure(const QString &text) override;

private:
    void rebuild();
    QWidget *releaseCard(const AppRelease &release);

    std::shared_ptr<AppReleaseAdminService> m_service;
    UnifiedSectionActions *m_toolbar = nullptr;
    QWidget *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    FloatingActionButton *m_newButton = nullptr;
    QList<AppRelease> m_releases;
};
