#pragma once

#include "utils/app_exception.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QString>

// Plug-in implementations that need a heavy library (printing and PDF pages, the keyring,
// security keys, the web engine) are modules of their own in "plugins/" beside the host,
// loaded the first time they are needed, so none of those libraries is loaded at start-up.
// Header-only: the host's plug-ins and the application both use it without linking each other.
class PluginModule final
{
public:
    // "<host folder>/plugins/<name>.so": the host, the tests and the tools share that folder.
    static QString path(const QString &name)
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/") + name + QStringLiteral(".so");
    }

    // The function `symbol` of the module at `path`, loading it on the first call. A module that
    // is missing or broken throws AppException naming it. Modules stay loaded for the process.
    static QFunctionPointer resolve(const QString &path, const char *symbol)
    {
        QLibrary library(path);
        if (!library.load())
            throw AppException(QStringLiteral("Modulo non caricato: ") + library.errorString());
        const QFunctionPointer function = library.resolve(symbol);
        if (!function)
            throw AppException(QStringLiteral("Modulo non valido: ") + path + QStringLiteral(" non ha ") + QString::fromLatin1(symbol));
        return function;
    }
};
