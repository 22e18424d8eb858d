#pragma once

#include <QObject>

// The relay's stand-in for the OAuth calendar providers exists only where it was asked for, sends
// its codes only back to its own backend, and keeps a bounded number of accounts and bytes.
class StandInTest : public QObject
{
    Q_OBJECT

private slots:
    void absentFromABackendStartedWithoutIt_data();
    void absentFromABackendStartedWithoutIt();
    void consentReturnsOnlyToItsOwnBackend_data();
    void consentReturnsOnlyToItsOwnBackend();
    void accountsAndEventsAreBounded();
};
