#pragma once

#include "platform/secure_storage.h"

#include <QHash>

// In-memory secure storage; `failNext` makes the next operation throw the store's failure.
class FakeSecureStorage final : public QObject, public SecureStorage
{
    Q_OBJECT
    Q_INTERFACES(SecureStorage)

public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    QHash<QString, QString> values;
    bool failNext = false;

private:
    void checkFailure();
};
