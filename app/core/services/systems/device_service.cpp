/*
 * Reads and writes rows of the "devices" table through the backend client. Create and update build
 * their columns with the same helper, which trims texts, turns blank ones into null and normalises
 * the module code; create then adds the owner columns. Update and delete ask for the ids of the
 * rows they touched and throw when none come back. The service keeps nothing between calls but the
 * client reference, so the client has to outlive it.
 */
#include "services/systems/device_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "models/common/model_fields.h"
#include "utils/app_exception.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>

namespace {

// One text covers both cases, because an empty list of touched rows does not tell a missing device
// from one the backend will not let the caller change.
const QString kDeviceNotFound = QStringLiteral("Dispositivo non trovato o non modificabile.");

// Gives JSON null for a missing text and for one with only white space, so the two cannot be told
// apart once stored.
QJsonValue blankToNull(const std::optional<QString> &text)
{
    if (!text)
        return QJsonValue();
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? QJsonValue() : QJsonValue(trimmed);
}

// Every key is written each time, so an update with an unset field clears that column instead of
// leaving it alone. A caller changing one value has to pass the others as well. The name is the
// exception to null: when missing it becomes an empty string.
QJsonObject deviceValues(const DeviceService::DeviceValues &values)
{
    return QJsonObject{
        {QStringLiteral("name"), values.name.value_or(QString()).trimmed()},
        {QStringLiteral("device_type"), blankToNull(values.deviceType)},
        {QStringLiteral("module_code"),
         model_fields::textOrNull(DeviceService::normalizeModuleCode(values.moduleCode))},
        {QStringLiteral("device_role"), blankToNull(values.deviceRole)},
        {QStringLiteral("brand"), blankToNull(values.brand)},
        {QStringLiteral("model"), blankToNull(values.model)},
        {QStringLiteral("serial_number"), blankToNull(values.serialNumber)},
        {QStringLiteral("location"), blankToNull(values.location)},
        {QStringLiteral("zone_number"), blankToNull(values.zoneNumber)},
        {QStringLiteral("notes"), blankToNull(values.notes)},
    };
}

} // namespace

DeviceService::DeviceService(BackendClient &client)
    : m_client(client)
{}

// The text is trimmed and lowered before the lookup, so " Videosorveglianza " gives "cctv". Each
// resulting code is also a key that maps to itself, so normalising twice changes nothing. Keep
// that when adding a code, or values already normalised would turn into null.
std::optional<QString> DeviceService::normalizeModuleCode(const std::optional<QString> &value)
{
    static const QHash<QString, QString> codes = {
        {QStringLiteral("intrusion"), QStringLiteral("alarm")},
        {QStringLiteral("antintrusione"), QStringLiteral("alarm")},
        {QStringLiteral("alarm"), QStringLiteral("alarm")},
        {QStringLiteral("cctv"), QStringLiteral("cctv")},
        {QStringLiteral("videosurveillance"), QStringLiteral("cctv")},
        {QStringLiteral("videosorveglianza"), QStringLiteral("cctv")},
        {QStringLiteral("network"), QStringLiteral("network")},
        {QStringLiteral("rete"), QStringLiteral("network")},
        {QStringLiteral("fire"), QStringLiteral("fire")},
        {QStringLiteral("incendio"), QStringLiteral("fire")},
        {QStringLiteral("access"), QStringLiteral("access")},
        {QStringLiteral("access_control"), QStringLiteral("access")},
        {QStringLiteral("controllo_accessi"), QStringLiteral("access")},
        {QStringLiteral("voice"), QStringLiteral("voice")},
        {QStringLiteral("telefonia"), QStringLiteral("voice")},
        {QStringLiteral("automation"), QStringLiteral("automation")},
        {QStringLiteral("home_automation"), QStringLiteral("automation")},
        {QStringLiteral("domotica"), QStringLiteral("automation")},
        {QStringLiteral("tv"), QStringLiteral("tv")},
    };
    if (!value)
        return std::nullopt;
    const auto found = codes.constFind(value->trimmed().toLower());
    // An unknown code gives null, and through deviceValues that null is what gets stored; the
    // original text is not kept.
    if (found == codes.constEnd())
        return std::nullopt;
    return *found;
}

// The id is taken by value, so the coroutine owns its copy while it waits.
QCoro::Task<QList<Device>> DeviceService::getDevices(QString systemId)
{
    BackendClient *client = &m_client;
    const QString system = systemId;
    // Rows with the same creation time have no fixed order among themselves. The id as second key
    // settles it, so a row is not repeated or lost between one page and the next. Rows without a
    // creation time come last.
    PostgrestBuilder page = client->from(QStringLiteral("devices"))
                                .select(QStringLiteral("*"))
                                .eq(QStringLiteral("system_id"), system)
                                .eq(QStringLiteral("active"), true)
                                .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                                .order(QStringLiteral("id"));
    auto readingRows = readPaged(std::move(page), kPageSize);
    const QList<QJsonObject> rows = co_await std::move(readingRows);
    QList<Device> devices;
    devices.reserve(rows.size());
    for (const QJsonObject &row : rows)
        devices.append(Device::fromMap(row));
    co_return devices;
}

QCoro::Task<> DeviceService::createDevice(CreateArgs args)
{
    // Only the value part of the arguments is used here; the three owner columns are added below,
    // and update leaves them out.
    QJsonObject row = deviceValues(args);
    row.insert(QStringLiteral("company_id"), model_fields::textOrNull(args.companyId));
    row.insert(QStringLiteral("customer_id"), model_fields::textOrNull(args.customerId));
    row.insert(QStringLiteral("system_id"), model_fields::textOrNull(args.systemId));
    auto inserting = m_client.from(QStringLiteral("devices")).insert(row).execute();
    co_await std::move(inserting);
}

QCoro::Task<> DeviceService::updateDevice(UpdateArgs args)
{
    const QJsonObject values = deviceValues(args);
    // An update whose filter matches nothing is not an error for the backend. Selecting the id
    // makes it return the changed rows, and an empty list then shows that nothing was written.
    auto updating = m_client.from(QStringLiteral("devices"))
                        .update(values)
                        .eq(QStringLiteral("id"), args.deviceId)
                        .select(QStringLiteral("id"))
                        .rows();
    const QList<QJsonObject> touched = co_await std::move(updating);
    if (touched.isEmpty())
        throw AppException(kDeviceNotFound);
}

QCoro::Task<> DeviceService::deleteDevice(QString deviceId)
{
    // The id filter is what keeps the delete to one device; the returned ids serve as proof, as in
    // updateDevice.
    auto deleting = m_client.from(QStringLiteral("devices"))
                        .remove()
                        .eq(QStringLiteral("id"), deviceId)
                        .select(QStringLiteral("id"))
                        .rows();
    const QList<QJsonObject> touched = co_await std::move(deleting);
    if (touched.isEmpty())
        throw AppException(kDeviceNotFound);
}
