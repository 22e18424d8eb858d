#pragma once

#include <QObject>

// The backend's mail is no relay for anybody else's: the addresses a company types receive its
// mail only once they confirmed it, every company and every address has a budget, a notice goes
// once for what it announces, and the sender's name is plain text.
class MailLimitsTest : public QObject
{
    Q_OBJECT

private slots:
    void administrationAddressesConfirmBeforeTheyGetMail();
    void mailPastTheBudgetIsRefused_data();
    void mailPastTheBudgetIsRefused();
    void completionMailGoesOncePerCompletion();
    void senderNamesArePlainText_data();
    void senderNamesArePlainText();
};
