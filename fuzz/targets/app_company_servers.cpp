// A company's own servers as the backend lists them: the installation modes it may switch to,
// and each server row's state (disabled, online by its last heartbeat) as the servers page reads
// it. The input is one JSON object (the capabilities, or a row) or a list of rows.
#include "app_support.h"
#include "fuzz_input.h"

#include "models/servers/architecture_capabilities.h"
#include "models/servers/company_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

void readCompanyServerRow(const QJsonObject &row)
{
    const ArchitectureCapabilities capabilities = ArchitectureCapabilities::fromMap(row);
    for (const QString &mode : ArchitectureCapabilities::knownModes())
        fuzz::check(!capabilities.canChoose(mode) || capabilities.selectableModes().contains(mode),
                    "only an offered mode can be chosen");
    const QDateTime now(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC);
    const CompanyServer server = CompanyServer::fromMap(row);
    fuzz::check(!server.isOnline(now) || !server.isDisabled(), "a disabled server is never online");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QJsonParseError error;
    const QJsonDocument answer = QJsonDocument::fromJson(fuzz::bytes(fuzz::text(data, size)), &error);
    if (error.error != QJsonParseError::NoError)
        return 0;
    if (answer.isObject()) {
        readCompanyServerRow(answer.object());
        for (const QJsonValue &row : answer.object().value(QStringLiteral("servers")).toArray())
            readCompanyServerRow(row.toObject());
    }
    for (const QJsonValue &row : answer.array())
        readCompanyServerRow(row.toObject());
    return 0;
}
