#pragma once

#include <QObject>

// The relay's stand-in for the OAuth calendar providers exists only where it was asked for, sends
// its codes only back to its own backend, serves only that backend's client, keeps what it holds in
// shares per linking company (named by the state of the company's own authorization request) so
// that one company's flood refuses or evicts no other's, and holds no more memory than it counts.
class StandInTest : public QObject
{
    Q_OBJECT

private slots:
    void absentFromABackendStartedWithoutIt_data();
    void absentFromABackendStartedWithoutIt();
    void consentReturnsOnlyToItsOwnBackend_data();
    void consentReturnsOnlyToItsOwnBackend();
    void oneCompanysFloodEvictsNoOtherCompany_data();
    void oneCompanysFloodEvictsNoOtherCompany();
    void eventsKeepWhatTheyNeedAndListingsHoldNothingUp();
};
