#pragma once

#include "models/company/company.h"
#include "services/materials/material_request_service.h"
#include "widgets/lists/list_page.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class BackendClient;
class QPushButton;

// "Richiesta materiale": the company's newest material requests as expandable cards, with a new
// request, edit, re-send of the initial e-mail and completion under each one's conditions, and
// the e-mail settings for owners and administrators. Its texts are shown as written (Italian only).
class MaterialRequestsPage final : public ListPage
{
    Q_OBJECT

public:
    // The dialog the page opens for a new (none) or stored request; completes when it has closed.
    using DialogOpener = std::function<QCoro::Task<>(Company company, std::optional<MaterialRequest> row, QWidget *parent)>;

    // `client` defaults to the process-wide backend client.
    explicit MaterialRequestsPage(const SessionContext &context, QWidget *parent = nullptr,
                                  BackendClient *client = nullptr);

    // "retry" or "complete" on one request; a second call while one runs on it does nothing.
    QCoro::Task<> action(QString id, QString action);
    QCoro::Task<> newRequest(std::optional<MaterialRequest> row);
    QCoro::Task<> openEmailSettings();
    void setDialogOpener(DialogOpener opener) { m_openDialog = std::move(opener); }

    // The card's three subtitle lines.
    static QStringList subtitleLines(const MaterialRequest &row);
    bool canEdit(const MaterialRequest &row) const;
    bool canRetry(const MaterialRequest &row) const;
    bool canComplete(const MaterialRequest &row) const;

    const QList<MaterialRequest> &rows() const { return m_rows; }
    const QSet<QString> &busy() const { return m_busy; }
    QPushButton *newButton() const;
    // The card of a request while it is on screen, and its expansion.
    QWidget *card(const QString &id) const;
    void setExpanded(const QString &id, bool expanded);

protected:
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    QWidget *rowWidget(int row, QWidget *parent) override;
    void fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options) override;
    bool showsActionButton() const override { return true; }
    void pressActionButton() override { newRequest(std::nullopt); }
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static Setup setupFor();
    void showMessage(const QString &text);

    std::shared_ptr<MaterialRequestService> m_service;
    QString m_userId;
    DialogOpener m_openDialog;

    QList<MaterialRequest> m_rows;
    QSet<QString> m_busy;
    QSet<QString> m_expanded;
};
