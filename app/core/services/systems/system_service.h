#pragma once

#include "backend_client/postgrest_builder.h"
#include "models/systems/security_system.h"
#include "models/systems/system_list_row.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class BackendClient;

// Lists a customer's systems, creates a system and updates one. Holds the client only.
class SystemService final
{
public:
    // What a create or an update writes: the raw field texts; the service trims them and
    // stores the blank optional ones as null.
    struct SystemArgs
    {
        QString companyId{};
        QString customerId{};
        QString systemType{};
        QString name{};
        QString brand{};
        QString model{};
        QString serialNumber{};
        QString address{};
        QString city{};
        QString province{};
        QString postalCode{};
        QString notes{};
    };

    struct UpdateArgs : SystemArgs
    {
        QString systemId{};
    };

    static constexpr int kPageSize = 1000;

    explicit SystemService(BackendClient &client);

    // The customer's active systems, newest first (then by id), read in pages of 1000.
    QCoro::Task<QList<SecuritySystem>> getSystems(QString customerId);
    // The active systems `query` selects, in that order, read in pages of 1000.
    static QCoro::Task<QList<SecuritySystem>> readActiveNewestFirst(PostgrestBuilder query);

    // Every active system of the company as plain rows with the embedded customer (`customers`,
    // null when it cannot be read), newest first (then by id), read in pages of 1000: the list
    // page keeps rows and makes records only of the system it opens.
    QCoro::Task<QList<QJsonObject>> getCompanySystemRows(QString companyId);
    // The same rows, each read for the list.
    QCoro::Task<QList<SystemListRow>> getSystemList(QString companyId);

    // Inserts one system for the signed-in user ("Utente non autenticato" without one).
    QCoro::Task<> createSystem(SystemArgs args);

    // Writes the system's customer, type and data. Fails with "Impianto non trovato o non
    // modificabile." when the backend changed no row (another company's id, no right).
    QCoro::Task<> updateSystem(UpdateArgs args);

private:
    BackendClient &m_client;
};
