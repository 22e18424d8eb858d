// Work that waits on the event loop (the caller of a closed page or dialog, a request whose
// client went away) resumes through calls queued on the application object. The loop has
// stopped by the time the application goes (a test program's after its last test, the
// application's after its window closed): deliver those calls while it goes, so that work
// ends instead of staying suspended.
#include "utils/queued_calls_at_exit.h"

#include <QCoreApplication>
#include <QEvent>

void deliverQueuedCalls()
{
    // Only the calls queued on the application object: events for widgets must not run once
    // the GUI application is going. Resumed work may queue more.
    for (int round = 0; round < 8; ++round)
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
}

namespace {

void registerDelivery()
{
    qAddPostRoutine(deliverQueuedCalls);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerDelivery)
