#pragma once

#include <QObject>

// One company's slow work (its safe's PIN derivations, its calendars' silent servers) against
// another company's plain reads, each case on a server and a database of its own: the reads
// answer while the load runs, the load's excess is refused at once instead of queueing, and a
// user's derivations are counted; a company holding no place gets the next free one, and a member
// removed while a derivation runs gets nothing of it. Bounded to seconds, on the loopback only;
// bench/ has the figures.
class SlowWorkTest : public QObject
{
    Q_OBJECT

private slots:
    void safeUnlocksLeaveOtherCompaniesAnswering();
    void silentCalendarServersLeaveOtherCompaniesAnswering_data();
    void silentCalendarServersLeaveOtherCompaniesAnswering();
    void thePeriodicCycleWaitsWithoutAConnection();
    void derivationsPerUserAreCounted();
    void aCompanyHoldingNoPlaceIsServed_data();
    void aCompanyHoldingNoPlaceIsServed();
    void remoteWorkIsCountedPerCompanyAndHour();
    void aSilentServerHoldsADiscoveryBriefly();
    void thePeriodicCycleGetsItsTurn();
    void membershipIsAskedAgainAfterADerivation_data();
    void membershipIsAskedAgainAfterADerivation();
};
