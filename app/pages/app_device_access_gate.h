#pragma once

#include "pages/pass_through_container.h"

#include <QString>
#include <functional>

// Lets a signed-in user's pages through once this device is approved; `onApproved` runs at each approval.
class AppDeviceAccessGate final : public PassThroughContainer
{
    Q_OBJECT

public:
    AppDeviceAccessGate(QString userId, std::function<void()> onApproved, QWidget *child = nullptr,
                        QWidget *parent = nullptr);

    const QString &userId() const { return m_userId; }
    const std::function<void()> &onApproved() const { return m_onApproved; }

private:
    QString m_userId;
    std::function<void()> m_onApproved;
};
