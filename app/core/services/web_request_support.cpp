/*
 * Recognises loopback hosts and reads settings from the environment with a fallback.
 */
#include "services/web_request_support.h"

#include <QHostAddress>

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Other host names parse to a null address, so no lookup happens.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString fromEnvironmentOr(const char *name, const char *fallback)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : QString::fromUtf8(fallback);
}
