#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Where the client keeps its session between runs. The text is the session's JSON.
class SessionStore
{
public:
    virtual ~SessionStore() = default;

    virtual QCoro::Task<std::optional<QString>> read() = 0;
    virtual QCoro::Task<> write(QString session) = 0;
    virtual QCoro::Task<> clear() = 0;
};

// Holds nothing: no session is read at start and none is written.
class EmptySessionStore final : public SessionStore
{
public:
    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString session) override;
    QCoro::Task<> clear() override;
};

class SecureStorage;

// Keeps the session in the platform's secure storage under one key, so it
// survives a restart without lying in the clear on disk.
class SecureSessionStore final : public SessionStore
{
public:
    explicit SecureSessionStore(SecureStorage &storage, QString key = QStringLiteral("morvane.auth.session"))
        : m_storage(storage), m_key(std::move(key)) {}

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString session) override;
    QCoro::Task<> clear() override;

private:
    SecureStorage &m_storage;
    QString m_key;
};
