#pragma once

#include "services/company/company_service.h"
#include "services/devices/platform_access_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

// The first page of a signed-in user: the operators' console for a platform
// operator, else the dashboard of the member's company, or the ticket portal
// of a customer contact without one. Both lookups run once per instance; a
// new sign-in gets a new instance.
class AuthenticatedHome final : public QWidget
{
    Q_OBJECT

public:
    explicit AuthenticatedHome(QWidget *parent = nullptr);

    // What the home shows now: the progress page, the chosen page or the error text.
    QWidget *content() const { return m_content; }

    static inline const QString unavailableText = QStringLiteral("Accesso non disponibile. Riprova.");

signals:
    void settled();

private:
    QCoro::Task<> decide();
    void setContent(QWidget *content);

    PlatformAccessService m_platformAccess;
    CompanyService m_companyService;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
};

// A page holding only a centred progress indicator.
QWidget *makeProgressPage(QWidget *parent = nullptr);
