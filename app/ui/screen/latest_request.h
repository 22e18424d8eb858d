#pragma once

#include <QObject>
#include <QPointer>
#include <QtGlobal>

// Only the latest request lands, for a widget that is no LoadingPage (a field's search, a form's
// read, a check a later event makes stale): a request takes a ticket as it starts and, after each
// wait, lands only while its ticket is still the latest and the widget holding this object lives.
class LatestRequest
{
public:
    class Ticket
    {
    public:
        // The holder lives, and no request started nor was dropped since this one.
        bool isLatest() const { return m_holder && m_latest->m_count == m_number; }

    private:
        friend class LatestRequest;
        Ticket(const QObject *holder, const LatestRequest *latest, quint64 number)
            : m_holder(holder)
            , m_latest(latest)
            , m_number(number)
        {}

        QPointer<const QObject> m_holder;
        const LatestRequest *m_latest; // inside the holder: read only while it lives
        quint64 m_number;
    };

    // A new request of `holder`, the object this one lives in: any running one is stale from now on.
    Ticket start(const QObject *holder) { return Ticket(holder, this, ++m_count); }
    // Whatever runs is stale (the input changed, the session moved), and nothing new starts.
    void drop() { ++m_count; }
    // How many requests started or were dropped.
    quint64 count() const { return m_count; }

private:
    quint64 m_count = 0;
};
