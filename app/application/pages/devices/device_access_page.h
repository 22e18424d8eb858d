#pragma once

#include "models/company/company.h"
#include "services/devices/app_device_access_service.h"
#include "screen/task_scope.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLineEdit;
class QProgressBar;
class QVBoxLayout;
class Text;
class Timer;
class UnifiedSectionActions;

// Where owners and administrators approve, deny, revoke and delete the devices
// of the company's members; any other member sees this device's state. The
// list reloads every 15 seconds.
class DeviceAccessPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kReloadIntervalMs = 15000;

    explicit DeviceAccessPage(Company company, QWidget *parent = nullptr);
    ~DeviceAccessPage() override;

    const Company &company() const { return m_company; }
    QString title() const { return QStringLiteral("Autorizzazioni"); }
    bool canAdminister() const;
    bool isBusy() const { return m_busy; }
    const QList<AppDeviceRecord> &devices() const { return m_devices; }
    const std::optional<QString> &error() const { return m_error; }
    // The records as listed: search applied, pending first.
    QList<AppDeviceRecord> shownDevices() const;

    static QString stateLabel(const QString &state);

    QCoro::Task<> load();
    QCoro::Task<> decide(AppDeviceRecord device, QString newState);
    void setSearchShown(bool shown);
    void setSearchText(const QString &text);

private:
    void redraw();
    QWidget *buildCard(const AppDeviceRecord &device);
    void openVault();

    Company m_company;
    // Shared with the calls in flight: the page may go before they end.
    std::shared_ptr<AppDeviceAccessService> m_service = std::make_shared<AppDeviceAccessService>();
    QString m_searchText;
    bool m_searchShown = false;
    QList<AppDeviceRecord> m_devices;
    std::optional<QString> m_error;
    bool m_busy = false;
    std::unique_ptr<Timer> m_timer;

    UnifiedSectionActions *m_toolbar;
    QProgressBar *m_progress;
    QLineEdit *m_search;
    Text *m_errorText;
    QVBoxLayout *m_list;

private:
    TaskScope m_scope; // last: ends the running work first
};
