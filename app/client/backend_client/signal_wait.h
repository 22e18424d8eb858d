#pragma once

#include <QObject>
#include <QTimer>

#include <QCoro/QCoroSignal>
#include <qcoro/qcorotask.h>

#include <memory>

// Waits until `sender` emits `signal` or is destroyed. QCoro's own wait on a signal is never
// resumed once its sender is gone, which would leave the waiting coroutine, and all its frame
// holds, suspended for ever. The waiter owns the gate it waits on, and wakes from the event
// loop, never inside the emit or the sender's destructor: it must check the sender is still there.
template <typename Sender, typename Signal>
QCoro::Task<> signalOrEnd(Sender *sender, Signal signal)
{
    const auto gate = std::make_shared<QTimer>();
    gate->setSingleShot(true);
    const auto open = [timer = gate.get()] { timer->start(0); };
    QObject::connect(sender, signal, gate.get(), open);
    QObject::connect(sender, &QObject::destroyed, gate.get(), open);
    co_await qCoro(gate.get(), &QTimer::timeout);
}
