#pragma once

#include "models/platform/app_release.h"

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
class DeveloperReleaseManagementPage final : public QWidget
{
    Q_OBJECT

public:
    // `client` defaults to the process-wide backend client.
    explicit DeveloperReleaseManagementPage(QWidget *parent = nullptr, BackendClient *client = nullptr);
    ~DeveloperReleaseManagementPage() override;

    bool isLoading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const QList<AppRelease> &releases() const { return m_releases; }

    QCoro::Task<> load();
    QCoro::Task<> create();
    QCoro::Task<> promote(AppRelease release, QString channel);
    QCoro::Task<> toggleActive(AppRelease release);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QWidget *releaseCard(const AppRelease &release);
    void showSnackBar(const QString &literal, const QString &data);

    std::shared_ptr<AppReleaseAdminService> m_service;
    UnifiedSectionActions *m_toolbar = nullptr;
    QWidget *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    FloatingActionButton *m_newButton = nullptr;
    bool m_loading = true;
    std::optional<QString> m_error;
    QList<AppRelease> m_releases;
    // Only the latest started read lands.
    quint64 m_generation = 0;
};
