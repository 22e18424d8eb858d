#pragma once

#include "models/materials/material_request.h"

#include "utils/ordered_json.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;

// One material of a request as the dialog sends it.
struct MaterialRequestItem
{
    QString material;
    QString description;
    double quantity = 0;
};

// What the material-requests function answered, sorted the way the pages tell it apart.
struct MaterialRequestAnswer
{
    enum class Kind
    {
        Success,
        Refused,    // a failure status with a JSON object body
        Unreadable, // no answer, or a failure whose body is not a JSON object
    };
    Kind kind = Kind::Unreadable;
    std::optional<QString> error; // the answer's `error` text, when it carries one
    bool saved = false;           // the request is stored although the send did not complete
};

// Reads material requests and sends every change through the material-requests function.
class MaterialRequestService final
{
public:
    static constexpr int kPageLimit = 200;
    static constexpr int kLinkableLimit = 200;

    explicit MaterialRequestService(BackendClient &client);

    // The company's newest requests, at most 200.
    QCoro::Task<QList<MaterialRequest>> getRequests(QString companyId);
    // The requests linked to an intervention, newest first.
    QCoro::Task<QList<MaterialRequest>> getLinkedRequests(QString companyId, QString interventionId);
    // Unlinked requests without customer or of the customer, newest first, at most 200. A customer
    // id that is not a UUID fails before anything is read.
    QCoro::Task<QList<MaterialRequest>> getLinkableRequests(QString companyId, QString customerId);
    QCoro::Task<> linkRequest(QString requestId, QString interventionId);

    // Posts a body already written in its action's key order. Never throws.
    QCoro::Task<MaterialRequestAnswer> send(QByteArray body);

    // The dialog's bodies: "submit" / "retry" for a new request.
    static QByteArray newRequestBody(const QString &id, const QString &companyId, const QString &action,
                                     const QList<MaterialRequestItem> &items, const QString &notes,
                                     const std::optional<QString> &customerId);
    // "update", with the stored values as the dialog received them.
    static QByteArray updateBody(const QString &id, const QString &companyId, const QJsonValue &previousItems,
                                 const QJsonValue &previousNotes, const QJsonValue &previousCustomerId,
                                 const QList<MaterialRequestItem> &items, const QString &notes,
                                 const std::optional<QString> &customerId);
    // The page's "retry" and "complete".
    static QByteArray actionBody(const QString &companyId, const QString &id, const QString &action);

private:
    BackendClient &m_client;
};
