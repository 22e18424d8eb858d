#pragma once

#include <QObject>

// One address holding thousands of connections, each trickling a request head, against another
// address's health and reads: each address has its share of the server's connections, so the
// other's requests are still taken and answered at once. On a server of its own, loopback only.
class ConnectionShareTest : public QObject
{
    Q_OBJECT

private slots:
    void oneAddressCannotShutOutAnother_data();
    void oneAddressCannotShutOutAnother();
};
