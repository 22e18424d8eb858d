#pragma once

#include "platform/url_launcher.h"

#include <QList>

// Records every link it is asked to open and answers `opens`.
class FakeUrlLauncher final : public QObject, public UrlLauncher
{
    Q_OBJECT
    Q_INTERFACES(UrlLauncher)

public:
    QCoro::Task<bool> launchUrl(QUrl url) override
    {
        launched.append(url);
        co_return opens;
    }

    QList<QUrl> launched;
    bool opens = true;
};
