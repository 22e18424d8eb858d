/*
 * Wraps the given child in a pass-through container and keeps the user id and backend URL.
 */
#include "pages/signin/mobile_passkey_offer.h"

MobilePasskeyOffer::MobilePasskeyOffer(QString userId, QString backendUrl, QWidget *child, QWidget *parent)
    : PassThroughContainer(child, parent)
    , m_userId(std::move(userId))
    , m_backendUrl(std::move(backendUrl))
{
    setObjectName(QStringLiteral("MobilePasskeyOffer"));
}
