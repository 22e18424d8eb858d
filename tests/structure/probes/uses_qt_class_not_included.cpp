// Uses QTimer, which it never includes: in a batch or under the precompiled header another file's
// include would hide that, on its own it does not compile.
#include <QObject>

void startProbeTimer(QObject *owner)
{
    auto *timer = new QTimer(owner);
    timer->start(10);
}
