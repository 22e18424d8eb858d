#pragma once

#include "screen/pass_through_container.h"

#include <QString>

// Around every signed-in route. Phones would offer here, once per backend and user, to turn on
// passkey sign-in; a desktop never offers it, so on this system it only shows its child.
class MobilePasskeyOffer final : public PassThroughContainer
{
    Q_OBJECT

public:
    MobilePasskeyOffer(QString userId, QString backendUrl, QWidget *child = nullptr, QWidget *parent = nullptr);

    const QString &userId() const { return m_userId; }
    const QString &backendUrl() const { return m_backendUrl; }

private:
    QString m_userId;
    QString m_backendUrl;
};
