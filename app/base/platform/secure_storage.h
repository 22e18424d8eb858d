#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

// The platform's protected credential store: device credentials, device keys, cached vault keys,
// revocation tokens. Failures of the store are thrown as AppException with the Italian text.
class SecureStorage
{
public:
    virtual ~SecureStorage() = default;

    // Nothing when the key holds no value.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removing a key that holds nothing is no failure.
    virtual QCoro::Task<> remove(QString key) = 0;
};

#define Morvane_SecureStorage_iid "com.morvane.platform.SecureStorage/1"
Q_DECLARE_INTERFACE(SecureStorage, Morvane_SecureStorage_iid)
