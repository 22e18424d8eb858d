// Linked into every test program. Work that waits on the event loop (the caller of a closed page,
// a request whose client went away) resumes from posted events, but a test program's loop stops
// with its last test: deliver what is still posted while the application goes, so those
// coroutines end instead of staying suspended (the leak checker reports them otherwise).
#include <QCoreApplication>
#include <QEvent>

namespace {

void drainPostedEvents()
{
    // Only the calls queued on the application object (where such resumptions go): events for
    // widgets must not run once the GUI application is gone. Resumed work may queue more.
    for (int round = 0; round < 8; ++round)
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
}

void registerDrain()
{
    qAddPostRoutine(drainPostedEvents);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerDrain)
