#pragma once

#include "models/platform/app_release.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class BackendClient;

// What an operator publishes: the releases of every platform and channel. The backend decides who
// may read and write them.
class AppReleaseAdminService final
{
public:
    // The values of a new release as typed; the optional texts are stored trimmed, or null when blank.
    struct Draft
    {
        QString platform;
        QString channel;
        QString version;
        qint64 buildNumber = 0;
        QString downloadUrl;
        QString sha256;
        QString releaseNotes;
        bool mandatory = false;
        QString minimumVersion;
    };

    explicit AppReleaseAdminService(BackendClient &client);

    // The 50 most recently published, those without a publication time last.
    QCoro::Task<QList<AppRelease>> listReleases();
    // The row as the backend stored it, published now.
    QCoro::Task<AppRelease> createRelease(Draft draft);
    // A copy in the target channel, active and published now; the source row stays as it is.
    QCoro::Task<AppRelease> promoteRelease(AppRelease release, QString channel);
    QCoro::Task<> setActive(QString releaseId, bool active);

private:
    BackendClient &m_client;
};
