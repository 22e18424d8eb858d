#include "services/safe/safe_import_source.h"

SafeImportSource::SafeImportSource(QString name, Read read)
    : m_name(std::move(name))
    , m_read(std::move(read))
{}

QCoro::Task<std::optional<SafeImportSource>> SafeImportSource::pick()
{
    co_return std::nullopt;
}

SafeImportSource SafeImportSource::fromPath(const QString &path)
{
    return SafeImportSource(
        path, []() -> QCoro::Task<morvane::safe::SecureBuffer> { co_return morvane::safe::SecureBuffer(); });
}

QCoro::Task<morvane::safe::SecureBuffer> SafeImportSource::read() const
{
    return m_read();
}
