/*
 * Reads and edits the areas and zones of an alarm panel, and the links that place a zone in areas.
 * Areas are plain rows, inserted and deleted directly. Zones are put together on reading from two
 * tables, and they are written by one backend function that takes the zone and its area ids in a
 * single call. Creating and updating a zone both pass through saveZone, where the presence of a
 * zone id tells them apart.
 */
#include "services/systems/alarm_configuration_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "models/common/model_fields.h"
#include "utils/app_exception.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <functional>

namespace {

const QString kAreaNotFound = QStringLiteral("Area non trovata o non modificabile.");
// Used for saving as well as deleting a zone, so a creation that brings no id back reports this
// text too.
const QString kZoneNotFound = QStringLiteral("Zona non trovata o non modificabile.");

// A missing key reads as undefined and fails the text check just like a null or a number. Skipping
// such a link instead would show a zone with one of its areas missing and no sign of it.
QString requireLinkText(const QJsonObject &row, const QString &key)
{
    const QJsonValue value = row.value(key);
    if (!value.isString())
        throw FormatException(QStringLiteral("Valore non valido nel campo ") + key + u'.');
    return value.toString();
}

} // namespace

AlarmConfigurationService::AlarmConfigurationService(BackendClient &client)
    : m_client(client)
{}

QCoro::Task<QList<AlarmArea>> AlarmConfigurationService::getAreas(QString deviceId)
{
    BackendClient *client = &m_client;
    const QString device = deviceId;
    // Highest area number first, with unnumbered areas at the end. The id settles equal numbers,
    // so that the pages do not overlap.
    PostgrestBuilder page = client->from(QStringLiteral("alarm_areas"))
                                .select(QStringLiteral("*"))
                                .eq(QStringLiteral("device_id"), device)
                                .order(QStringLiteral("area_number"), Order::Descending, Nulls::Last)
                                .order(QStringLiteral("id"));
    auto readingRows = readPaged(std::move(page), kPageSize);
    const QList<QJsonObject> rows = co_await std::move(readingRows);
    QList<AlarmArea> areas;
    areas.reserve(rows.size());
    for (const QJsonObject &row : rows)
        areas.append(AlarmArea::fromMap(row));
    co_return areas;
}

QCoro::Task<QList<AlarmZone>> AlarmConfigurationService::getZones(QString deviceId)
{
    BackendClient *client = &m_client;
    const QString device = deviceId;
    // Zones and links are two separate reads, not one snapshot. A link whose zone was not in the
    // first read stays in the hash and is simply not used.
    PostgrestBuilder zonePage = client->from(QStringLiteral("alarm_zones"))
                                    .select(QStringLiteral("*"))
                                    .eq(QStringLiteral("device_id"), device)
                                    .order(QStringLiteral("zone_number"), Order::Descending, Nulls::Last)
                                    .order(QStringLiteral("id"));
    auto readingZoneRows = readPaged(std::move(zonePage), kPageSize);
    const QList<QJsonObject> zoneRows = co_await std::move(readingZoneRows);
    // In link order, so a zone's areas come back in the order they were linked.
    PostgrestBuilder linkPage = client->from(QStringLiteral("alarm_zone_areas"))
                                    .select(QStringLiteral("zone_id,area_id"))
                                    .eq(QStringLiteral("device_id"), device)
                                    .order(QStringLiteral("position"));
    auto readingLinkRows = readPaged(std::move(linkPage), kPageSize);
    const QList<QJsonObject> linkRows = co_await std::move(readingLinkRows);

    // Area ids by zone, each area once and at its first position: links (z1,a2), (z1,a1), (z1,a2)
    // give z1 the list a2, a1.
    QHash<QString, QStringList> linked;
    for (const QJsonObject &row : linkRows) {
        const QString zoneId = requireLinkText(row, QStringLiteral("zone_id"));
        const QString areaId = requireLinkText(row, QStringLiteral("area_id"));
        // operator[] creates an empty list at a zone's first link. The reference is used only
        // before the next insertion, which could move the hash's entries.
        QStringList &areas = linked[zoneId];
        if (!areas.contains(areaId))
            areas.append(areaId);
    }
    QList<AlarmZone> zones;
    zones.reserve(zoneRows.size());
    for (const QJsonObject &row : zoneRows) {
        const QJsonValue id = row.value(QStringLiteral("id"));
        // A zone without links gets an empty list from `value`. A row whose id is not text is not
        // looked up, and fromMap receives it with no areas.
        zones.append(AlarmZone::fromMap(row, id.isString() ? linked.value(id.toString()) : QStringList()));
    }
    co_return zones;
}

QCoro::Task<> AlarmConfigurationService::createArea(QString companyId, QString deviceId, QString name, int areaNumber)
{
    // The explicit nullopt selects the overload with notes, so both forms build the row in one
    // place.
    auto creating = createArea(std::move(companyId), std::move(deviceId), std::move(name), areaNumber, std::nullopt);
    co_await std::move(creating);
}

QCoro::Task<> AlarmConfigurationService::createArea(QString companyId, QString deviceId, QString name, int areaNumber,
                                                    std::optional<QString> notes)
{
    // A name made only of spaces still goes out, as empty text, so a caller that requires a name
    // has to check it beforehand.
    const QJsonObject row{
        {QStringLiteral("company_id"), companyId},
        {QStringLiteral("device_id"), deviceId},
        {QStringLiteral("area_number"), areaNumber},
        {QStringLiteral("name"), name.trimmed()},
        {QStringLiteral("notes"), model_fields::trimmedTextOrNull(notes)},
    };
    // No row is asked for here, unlike in the deletes: a refused insert comes back as an error,
    // while a delete that matches nothing succeeds with zero rows.
    auto inserting = m_client.from(QStringLiteral("alarm_areas")).insert(row).execute();
    co_await std::move(inserting);
}

QCoro::Task<> AlarmConfigurationService::deleteArea(QString areaId)
{
    // The ids of the deleted rows are the only sign that something was removed. Without the
    // select, an unknown area and a deleted one would look alike.
    auto deleting = m_client.from(QStringLiteral("alarm_areas"))
                        .remove()
                        .eq(QStringLiteral("id"), areaId)
                        .select(QStringLiteral("id"))
                        .rows();
    const QList<QJsonObject> touched = co_await std::move(deleting);
    if (touched.isEmpty())
        throw AppException(kAreaNotFound);
}

QCoro::Task<> AlarmConfigurationService::createZone(CreateZoneArgs args)
{
    // No zone id means a new zone, so the company and panel have to be given. The cast passes on
    // just the values that creating and updating have in common.
    auto saving = saveZone(std::nullopt, args.companyId, args.deviceId, static_cast<ZoneValues>(args));
    co_await std::move(saving);
}

QCoro::Task<> AlarmConfigurationService::updateZone(UpdateZoneArgs args)
{
    // The zone keeps its company and panel: the backend takes them from the stored row.
    auto saving = saveZone(args.zoneId, QString(), QString(), static_cast<ZoneValues>(args));
    co_await std::move(saving);
}

QCoro::Task<> AlarmConfigurationService::saveZone(std::optional<QString> zoneId, QString companyId, QString deviceId,
                                                  ZoneValues values)
{
    // The order of the ids is kept, and no areas at all are sent as an empty array and not as
    // null.
    QJsonArray areaIds;
    for (const QString &id : std::as_const(values.areaIds))
        areaIds.append(id);
    // Turns the blank company and panel of updateZone into null, so the backend function does not
    // receive empty text as an id.
    const auto idOrNull = [](const QString &id) { return id.isEmpty() ? QJsonValue() : QJsonValue(id); };
    // The zone and its links travel in one call, which PostgREST runs as one transaction. Split
    // into two requests, a failure between them could leave a zone saved without its areas.
    const QJsonObject params{
        {QStringLiteral("p_zone_id"), zoneId ? QJsonValue(*zoneId) : QJsonValue()},
        {QStringLiteral("p_company_id"), idOrNull(companyId)},
        {QStringLiteral("p_device_id"), idOrNull(deviceId)},
        {QStringLiteral("p_zone_number"), values.zoneNumber},
        {QStringLiteral("p_name"), values.name.trimmed()},
        {QStringLiteral("p_zone_type"), model_fields::trimmedTextOrNull(values.zoneType)},
        {QStringLiteral("p_notes"), model_fields::trimmedTextOrNull(values.notes)},
        {QStringLiteral("p_area_ids"), areaIds},
    };
    auto saving = m_client.rpc(QStringLiteral("save_alarm_zone"), params).execute();
    const QJsonValue id = co_await std::move(saving);
    // The function is expected to answer with an id as text. Null or anything else counts as
    // nothing saved, since the call itself can succeed without touching a zone.
    if (!id.isString())
        throw AppException(kZoneNotFound);
}

QCoro::Task<> AlarmConfigurationService::deleteZone(QString zoneId)
{
    // Works like deleteArea: the filter is the id alone, and an empty answer means that no such
    // zone exists or that this user may not delete it.
    auto deleting = m_client.from(QStringLiteral("alarm_zones"))
                        .remove()
                        .eq(QStringLiteral("id"), zoneId)
                        .select(QStringLiteral("id"))
                        .rows();
    const QList<QJsonObject> touched = co_await std::move(deleting);
    if (touched.isEmpty())
        throw AppException(kZoneNotFound);
}
