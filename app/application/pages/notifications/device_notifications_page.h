#pragma once

#include "models/company/company.h"
#include "screen/task_scope.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QProgressBar;
class QVBoxLayout;
class SwitchToggle;
class Text;
class UnifiedSectionActions;

// "Notifiche del dispositivo": turns this computer's notices of one company on or off and
// chooses, per category, which notices it receives. Everything goes through the push service.
class DeviceNotificationsPage final : public QWidget
{
    Q_OBJECT

public:
    explicit DeviceNotificationsPage(Company company, QWidget *parent = nullptr);
    ~DeviceNotificationsPage() override;

    QCoro::Task<> load();
    QCoro::Task<> toggle(bool on);
    QCoro::Task<> changeCategory(QString category, bool on);

    bool isLoading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    // The choices as the relay last gave them; none while notices are off or unread.
    std::optional<QHash<QString, bool>> choices() const { return m_choices; }

private:
    void redraw();
    // Runs `work` with the switches held still; a failure shows `failureText`, a refusal of the
    // device's registration its own text where `refusalShown`.
    QCoro::Task<> whileLoading(std::function<QCoro::Task<>()> work, QString failureText, bool refusalShown);

    Company m_company;
    std::optional<QHash<QString, bool>> m_choices;
    bool m_loading = true;
    std::optional<QString> m_error;
    UnifiedSectionActions *m_toolbar = nullptr;
    SwitchToggle *m_deviceSwitch = nullptr;
    QWidget *m_categoryBox = nullptr;
    QHash<QString, SwitchToggle *> m_categorySwitches;
    QProgressBar *m_progress = nullptr;
    Text *m_errorText = nullptr;

private:
    TaskScope m_scope; // last: ends the running work first
};
