#pragma once

#include "models/company/company.h"
#include "services/materials/material_request_service.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class BackendClient;
class MemberFeatureGate;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class Text;
class UnifiedSectionActions;

// "Richiesta materiale": the company's newest material requests as expandable cards, with a new
// request, edit, re-send of the initial e-mail and completion under each one's conditions, and
// the e-mail settings for owners and administrators. Its texts are shown as written (Italian only).
class MaterialRequestsPage final : public QWidget
{
    Q_OBJECT

public:
    // The dialog the page opens for a new (none) or stored request; completes when it has closed.
    using DialogOpener = std::function<QCoro::Task<>(Company company, std::optional<QJsonObject> row, QWidget *parent)>;

    // `client` defaults to the process-wide backend client.
    explicit MaterialRequestsPage(Company company, QWidget *parent = nullptr, BackendClient *client = nullptr);
    ~MaterialRequestsPage() override;

    QCoro::Task<> load();
    // "retry" or "complete" on one request; a second call while one runs on it does nothing.
    QCoro::Task<> action(QString id, QString action);
    QCoro::Task<> newRequest(std::optional<QJsonObject> row);
    QCoro::Task<> openEmailSettings();
    void setDialogOpener(DialogOpener opener) { m_openDialog = std::move(opener); }

    // The card's three subtitle lines.
    static QStringList subtitleLines(const QJsonObject &row);
    bool canEdit(const QJsonObject &row) const;
    bool canRetry(const QJsonObject &row) const;
    bool canComplete(const QJsonObject &row) const;

    const Company &company() const { return m_company; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const QList<QJsonObject> &rows() const { return m_rows; }
    const QSet<QString> &busy() const { return m_busy; }
    MemberFeatureGate *gate() const { return m_gate; }
    UnifiedSectionActions *toolbar() const { return m_toolbar; }
    QPushButton *newButton() const { return m_newButton; }
    // The card of a request while it is on screen, and its expansion.
    QWidget *card(const QString &id) const;
    void setExpanded(const QString &id, bool expanded);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildAuthorized(QWidget *parent);
    void redraw();
    QWidget *buildCard(const QJsonObject &row);
    void placeNewButton();
    void showSnackBar(const QString &text);

    Company m_company;
    BackendClient *m_client;
    std::shared_ptr<MaterialRequestService> m_service;
    QString m_userId;
    DialogOpener m_openDialog;

    QList<QJsonObject> m_rows;
    bool m_loading = true;
    std::optional<QString> m_error;
    QSet<QString> m_busy;
    QSet<QString> m_expanded;
    quint64 m_loadGeneration = 0;

    MemberFeatureGate *m_gate = nullptr;
    QPointer<QWidget> m_body;
    QPointer<UnifiedSectionActions> m_toolbar;
    QPointer<QStackedLayout> m_stack;
    QPointer<QWidget> m_progressView;
    QPointer<Text> m_messageView;
    QPointer<QWidget> m_listView;
    QPointer<QVBoxLayout> m_listLayout;
    QPointer<QPushButton> m_newButton;
};
