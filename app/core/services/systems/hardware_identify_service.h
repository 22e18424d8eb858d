#pragma once

#include "models/systems/hardware_identification.h"
#include "models/systems/security_system.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class BackendClient;

// Asks the backend's `identify-hardware` function to recognise a piece of equipment from a
// label photo, a scanned or typed code, or both.
class HardwareIdentifyService final
{
public:
    // The recognition may search the web, but a technician is not left waiting for ever: past
    // this, on the client's clock, the call fails with a message of its own.
    static constexpr std::chrono::milliseconds kTimeout{90000};

    explicit HardwareIdentifyService(BackendClient &client);

    // "image_base64" only with a photo, "mime_type" always "image/jpeg", "scanned_code" trimmed
    // and only when not blank.
    static QJsonObject requestBody(const std::optional<QByteArray> &imageBytes,
                                   const std::optional<QString> &scannedCode);

    // Fails with "Risposta Identify non valida" when the answer is no JSON object, with the
    // answer's "error" when set, with "Morvane Identify non ha restituito dati strutturati" when
    // it holds no "result" object, and with "Morvane Identify non ha risposto entro 90
    // secondi." past kTimeout; the backend client's failures reach the caller unchanged.
    QCoro::Task<HardwareIdentification> identify(std::optional<QByteArray> imageBytes,
                                                 std::optional<QString> scannedCode);

    // The systems a device found without one may go into: the customer's active systems in the
    // company, newest first (then by id), read in pages of 1000.
    QCoro::Task<QList<SecuritySystem>> getAssociableSystems(QString companyId, QString customerId);

    static constexpr int kPageSize = 1000;

private:
    BackendClient &m_client;
};
