/*
 * Sends a picture, a scanned code or both to the "identify-hardware" function and turns its answer
 * into a HardwareIdentification; it also lists the systems of one customer within a company. The
 * answer passes its checks in a fixed order: transport, the response's own error, the shape of the
 * body, an "error" entry, then the "result" object. Each failure leaves as an exception, so a
 * returned identification has passed them all.
 */
#include "services/systems/hardware_identify_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "backend_client/functions_client.h"
#include "backend_client/read_paged.h"
#include "services/systems/system_service.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <functional>

namespace {

// QJsonDocument holds only an object or an array, so those are written as compact JSON; a string
// is used without added quotes, and other values go through QVariant, so true gives "true".
QString payloadText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return value.toVariant().toString();
}

} // namespace

HardwareIdentifyService::HardwareIdentifyService(BackendClient &client)
    : m_client(client)
{}

QJsonObject HardwareIdentifyService::requestBody(const std::optional<QByteArray> &imageBytes,
                                                 const std::optional<QString> &scannedCode)
{
    // The keys sort in the order the function expects them ("image_base64", "mime_type",
    // "scanned_code"), so the sorted object writes them in that order.
    QJsonObject body;
    // Base64 is plain ASCII, so Latin-1 loses nothing. An empty but present picture still writes
    // the key, with an empty text.
    if (imageBytes)
        body.insert(QStringLiteral("image_base64"), QString::fromLatin1(imageBytes->toBase64()));
    // Written even without a picture. The bytes are not converted or checked here, so the caller
    // has to supply JPEG data.
    body.insert(QStringLiteral("mime_type"), QStringLiteral("image/jpeg"));
    if (scannedCode) {
        const QString code = scannedCode->trimmed();
        // A blank code is left out instead of being sent empty. With no picture either, the body
        // holds only the type; this method does not refuse that.
        if (!code.isEmpty())
            body.insert(QStringLiteral("scanned_code"), code);
    }
    return body;
}

QCoro::Task<HardwareIdentification> HardwareIdentifyService::identify(std::optional<QByteArray> imageBytes,
                                                                      std::optional<QString> scannedCode)
{
    const QJsonObject body = requestBody(imageBytes, scannedCode);
    FunctionOptions options;
    options.timeoutMs = int(kTimeout.count());
    // Declared outside the try block so that the checks below it run outside the catch.
    FunctionResponse answer;
    try {
        // A named client: the call keeps a pointer to it across the wait.
        FunctionsClient functions = m_client.functions();
        const QString name = QStringLiteral("identify-hardware");
        auto call = functions.invoke(name, QJsonValue(body), QMap<QString, QString>(), options);
        answer = co_await std::move(call);
    } catch (const NetworkException &error) {
        // Only a timeout gets its own message; other network errors go on unchanged. The 90
        // seconds are fixed text and do not follow kTimeout.
        if (error.timedOut())
            throw AppException(QStringLiteral("Morvane Identify non ha risposto entro 90 secondi."));
        throw;
    }
    answer.throwIfError();
    if (!answer.data.isObject())
        throw AppException(QStringLiteral("Risposta Identify non valida"));
    const QJsonObject object = answer.data.toObject();
    const QJsonValue error = object.value(QLatin1String("error"));
    // An answer can pass throwIfError and still carry an error in its body. Null and a missing key
    // both mean no error; any other value throws, even when a "result" is present.
    if (!error.isNull() && !error.isUndefined())
        throw AppException(payloadText(error));
    const QJsonValue result = object.value(QLatin1String("result"));
    // A missing key reads as undefined, which is no object, so it ends here as well.
    if (!result.isObject())
        throw AppException(QStringLiteral("Morvane Identify non ha restituito dati strutturati"));
    HardwareIdentification identification = HardwareIdentification::fromJson(result.toObject());
    co_return identification;
}

QCoro::Task<QList<SecuritySystem>> HardwareIdentifyService::getAssociableSystems(QString companyId, QString customerId)
{
    BackendClient *client = &m_client;
    const QString company = companyId;
    const QString customer = customerId;
    // Both filters have to match, so a customer id paired with another company gives no rows. No
    // order is set here; the query is moved into SystemService's reader, and the builder must not
    // be used afterwards.
    PostgrestBuilder query =
        client->from(QStringLiteral("systems"))
            .select(QStringLiteral("id,company_id,customer_id,site_id,system_type,name,brand,model,serial_number,"
                                   "address,city,province,postal_code,notes"))
            .eq(QStringLiteral("company_id"), company)
            .eq(QStringLiteral("customer_id"), customer);
    auto reading = SystemService::readActiveNewestFirst(std::move(query));
    co_return co_await std::move(reading);
}
