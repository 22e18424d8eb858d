#pragma once

#include "models/materials/material_request.h"

#include "services/materials/material_request_service.h"
#include "screen/task_scope.h"

#include <QFrame>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class BackendClient;
class QPushButton;
class QVBoxLayout;
class Text;

// The card an intervention's dialog shows for an existing intervention: the material requests
// linked to it, each with a button that hands its item summary to the dialog's materials used,
// and "Collega richiesta materiale", which offers the unlinked requests of the intervention's
// customer or without customer and links the chosen one. Its texts are shown as written.
class InterventionMaterialRequests final : public QFrame
{
    Q_OBJECT

public:
    using CopyHandler = std::function<void(const QString &summary)>;
    // Offers the requests and completes with the chosen one, none when cancelled.
    using Chooser = std::function<QCoro::Task<std::optional<MaterialRequest>>(QList<MaterialRequest> requests, QWidget *parent)>;

    // `client` defaults to the process-wide backend client.
    InterventionMaterialRequests(QString companyId, QString interventionId, QString customerId,
                                 CopyHandler onCopyToMaterialsUsed, QWidget *parent = nullptr,
                                 BackendClient *client = nullptr);
    ~InterventionMaterialRequests() override;

    // One line per item: "2 × Sirena: da esterno".
    static QString summary(const MaterialRequest &request);

    QCoro::Task<> load();
    QCoro::Task<> link();
    // The dialog "Collega richiesta materiale"; replaced in tests to choose without a modal loop.
    static QCoro::Task<std::optional<MaterialRequest>> choose(QList<MaterialRequest> requests, QWidget *parent);
    void setChooser(Chooser chooser) { m_choose = std::move(chooser); }

    const QList<MaterialRequest> &requests() const { return m_requests; }
    bool isLinking() const { return m_linking; }
    const std::optional<QString> &message() const { return m_message; }
    QPushButton *linkButton() const { return m_linkButton; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void redraw();

    QString m_companyId;
    QString m_interventionId;
    QString m_customerId;
    CopyHandler m_onCopy;
    std::shared_ptr<MaterialRequestService> m_service;
    Chooser m_choose;

    QList<MaterialRequest> m_requests;
    bool m_linking = false;
    std::optional<QString> m_message;
    bool m_loadedOnce = false;

    QVBoxLayout *m_entries = nullptr;
    Text *m_messageText = nullptr;
    QPushButton *m_linkButton = nullptr;

private:
    TaskScope m_scope; // last: ends the running work first
};
