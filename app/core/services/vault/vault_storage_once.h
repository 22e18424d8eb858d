#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

class SecureStorage;

// One creation at a time per stored entry: calls that arrive while one for the same store and
// name runs wait for it and get its result, so first uses at once create one value, not two.
class VaultStorageOnce final
{
public:
    using Run = std::function<QCoro::Task<QStringList>()>;

    // `run` must not be a coroutine lambda with captures (it is called and dropped at once).
    static QCoro::Task<QStringList> share(SecureStorage *storage, QString name, Run run);
};
