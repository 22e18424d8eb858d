#pragma once

#include "models/safe/safe_entry.h"
#include "support/forwarding_gateway.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Closes the safe's procedures on request, as a network that went away while a page or flow ran.
class SafeCuttingGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;
    bool cut = false;

protected:
    std::optional<Answer> intercept(const QByteArray &, const QByteArray &target) override
    {
        if (cut && target.startsWith("/rest/v1/rpc/safe"))
            return Answer::closed();
        return std::nullopt;
    }
};

// The entries' titles, sorted.
inline QStringList safeTitles(const QList<SafeEntry> &entries)
{
    QStringList titles;
    for (const SafeEntry &entry : entries)
        titles.append(QString::fromUtf8(entry.content().title()));
    titles.sort();
    return titles;
}

// `bytes` as the file `name` in `dir`; its path.
inline QString writeSafeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qWarning("cannot write %s", qPrintable(path));
    return path;
}
