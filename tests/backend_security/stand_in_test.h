#pragma once

#include <QObject>

// The relay's stand-in for the OAuth calendar providers exists only where it was asked for, sends
// its codes only back to its own backend, keeps what it holds in shares per client so that one
// client's flood refuses no other, and holds no more memory than it counts.
class StandInTest : public QObject
{
    Q_OBJECT

private slots:
    void absentFromABackendStartedWithoutIt_data();
    void absentFromABackendStartedWithoutIt();
    void consentReturnsOnlyToItsOwnBackend_data();
    void consentReturnsOnlyToItsOwnBackend();
    void oneClientsFloodRefusesNoOtherClient_data();
    void oneClientsFloodRefusesNoOtherClient();
    void eventsKeepWhatTheyNeedAndListingsHoldNothingUp();
};
