#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class BackendClient;
class PlatformAccessService;
class QScrollArea;

// Every company's registered server as the platform operators see it: state, company, machine,
// version and heartbeat; an operator disables or deletes one. The backend decides what an operator
// may do. Its texts are shown as written, in Italian.
class DeveloperServerManagementPage final : public QWidget
{
    Q_OBJECT

public:
    // `client` defaults to the process-wide backend client.
    explicit DeveloperServerManagementPage(QWidget *parent = nullptr, BackendClient *client = nullptr);

    static bool isDisabled(const QJsonObject &row);
    // A heartbeat under 180 s old by `now` (one in the future counts as online).
    static bool isOnline(const QJsonObject &row, const QDateTime &now);
    static QString stateLabel(const QJsonObject &row, const QDateTime &now);
    static QString versionText(const QJsonObject &row);

    bool isLoading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const QList<QJsonObject> &rows() const { return m_rows; }

    QCoro::Task<> load();
    QCoro::Task<> disable(QJsonObject row);
    QCoro::Task<> remove(QJsonObject row);

private:
    void rebuild();
    QWidget *buildHeader();
    QWidget *buildNotice(const QString &objectName, const QString &icon, const QString &title, const QString &text,
                         bool withRefresh);
    QWidget *buildServerCard(const QJsonObject &row);

    std::shared_ptr<PlatformAccessService> m_service;
    QScrollArea *m_scroll = nullptr;
    bool m_loading = true;
    std::optional<QString> m_error;
    QList<QJsonObject> m_rows;
    // Only the latest started read lands.
    quint64 m_generation = 0;
};
