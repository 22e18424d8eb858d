#include "backend_client/session_store.h"

#include "platform/secure_storage.h"

QCoro::Task<std::optional<QString>> EmptySessionStore::read()
{
    co_return std::nullopt;
}

QCoro::Task<> EmptySessionStore::write(QString)
{
    co_return;
}

QCoro::Task<> EmptySessionStore::clear()
{
    co_return;
}

QCoro::Task<std::optional<QString>> SecureSessionStore::read()
{
    co_return co_await m_storage.read(m_key);
}

QCoro::Task<> SecureSessionStore::write(QString session)
{
    co_await m_storage.write(m_key, session);
}

QCoro::Task<> SecureSessionStore::clear()
{
    co_await m_storage.remove(m_key);
}
