#pragma once

#include "pages/pass_through_container.h"

#include <QString>

// Offers a passkey for this device; on Windows it only shows its content.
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
