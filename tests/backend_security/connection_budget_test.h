#pragma once

#include <QObject>

// Floods of connections that trickle a header line and reconnect as soon as the server closes
// them, from many loopback addresses or from 127.0.0.1 itself, against a client on 127.0.0.1 that
// sends whole requests: its health probes and reads are still answered. On a server of its own.
class ConnectionBudgetTest : public QObject
{
    Q_OBJECT

private slots:
    void wholeRequestsAreServedUnderAFlood_data();
    void wholeRequestsAreServedUnderAFlood();
};
