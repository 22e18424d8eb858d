#include "services/safe/safe_devices_flow.h"

#include "services/safe/safe_locked.h"
#include "services/safe/safe_session.h"

SafeDevicesFlow::SafeDevicesFlow(SafeSession &session, QObject *parent)
    : QObject(parent)
    , m_session(&session)
{
    connect(&session, &SafeSession::wiped, this, [this] { close(); });
}

QCoro::Task<> SafeDevicesFlow::show()
{
    if (!m_session)
        throw SafeLocked();
    const QPointer<SafeDevicesFlow> self(this);
    const quint64 generation = m_generation;
    auto listing = m_session->areaDevices();
    QList<QJsonObject> rows = co_await std::move(listing);
    if (!self || !current(generation))
        co_return;
    m_rows = std::move(rows);
    deselect();
}

void SafeDevicesFlow::select(const QJsonObject &row)
{
    m_selected = row;
    m_codesCompared = m_session && m_session->accountMode();
    const QString access = row.value(QStringLiteral("access")).toString();
    m_access = access.isEmpty() ? QStringLiteral("read") : access;
}

void SafeDevicesFlow::deselect()
{
    m_selected.reset();
    m_codesCompared = false;
}

QCoro::Task<bool> SafeDevicesFlow::authorize()
{
    if (!m_codesCompared || !m_selected || !m_session)
        co_return false;
    const QPointer<SafeDevicesFlow> self(this);
    const quint64 generation = m_generation;
    auto authorizing = m_session->authorizeDevice(*m_selected, m_access);
    co_await std::move(authorizing);
    if (self && current(generation))
        close();
    co_return true;
}

QCoro::Task<bool> SafeDevicesFlow::revoke()
{
    if (!m_selected || !m_session)
        co_return false;
    const QPointer<SafeDevicesFlow> self(this);
    const quint64 generation = m_generation;
    auto revoking = m_session->revokeUser(m_selected->value(QStringLiteral("user_id")).toString());
    co_await std::move(revoking);
    if (self && current(generation))
        close();
    co_return true;
}

void SafeDevicesFlow::close()
{
    ++m_generation;
    m_rows.reset();
    deselect();
}
