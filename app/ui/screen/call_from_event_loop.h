#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

// Calls `method` on `page` from the event loop rather than inside the current signal: what it
// starts may replace the page at once (a sign-out), and neither the signalling control nor the
// page's own event handling may still be on the stack then. Nothing happens if the page is gone.
template <typename Page, typename Result>
void callFromEventLoop(Page *page, Result (Page::*method)())
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = QPointer<Page>(page), method] {
            if (self)
                (self.data()->*method)();
        },
        Qt::QueuedConnection);
}
