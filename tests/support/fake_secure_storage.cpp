/*
 * Serves secrets from a hash, with each operation calling checkFailure() before it touches the
 * map, so a failed write or remove leaves the values as they were.
 */
#include "support/fake_secure_storage.h"

#include "utils/app_exception.h"

void FakeSecureStorage::checkFailure()
{
    if (failNext) {
        // Reset before the throw, so only one operation fails.
        failNext = false;
        throw AppException(QStringLiteral("Archivio sicuro non accessibile."));
    }
}

QCoro::Task<std::optional<QString>> FakeSecureStorage::read(QString key)
{
    checkFailure();
    const auto it = values.constFind(key);
    if (it == values.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> FakeSecureStorage::write(QString key, QString value)
{
    checkFailure();
    values.insert(key, value);
    co_return;
}

QCoro::Task<> FakeSecureStorage::remove(QString key)
{
    checkFailure();
    values.remove(key);
    co_return;
}
