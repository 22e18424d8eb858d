#pragma once

#include "models/configuration/windows_update_info.h"
#include "screen/pass_through_container.h"
#include "screen/task_scope.h"
#include "services/update/windows_update_service.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

class QProgressBar;
class QPushButton;
class QShowEvent;
class QWidget;
class Text;

// The update dialog: mandatory updates cannot be put off or dismissed.
class WindowsUpdateDialog final : public QDialog
{
    Q_OBJECT

public:
    WindowsUpdateDialog(WindowsUpdateInfo info, std::shared_ptr<WindowsUpdateService> service, QWidget *parent = nullptr);

    bool isBusy() const { return m_busy; }
    const WindowsUpdateInfo &info() const { return m_info; }

    // "Aggiorna ora": downloads and hands over to the updater; a failure shows a snack bar
    // while the dialog is still open and is dropped otherwise.
    QCoro::Task<> install();

public slots:
    // Escape, the close button: only an optional update may be dismissed.
    void reject() override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void setBusy(bool busy);
    void retranslate();

    WindowsUpdateInfo m_info;
    // Shared with the gate: a download may outlast both.
    std::shared_ptr<WindowsUpdateService> m_service;
    bool m_busy = false;
    QWidget *m_busyArea;
    QProgressBar *m_progress;
    QPushButton *m_laterButton;
    QPushButton *m_installButton;
    TaskScope m_scope;
};

// The outermost element of the root screen chain: shows its child unchanged and, once per
// start after the first frame, offers a newer version when the release manifest has one.
class WindowsUpdateGate final : public PassThroughContainer
{
    Q_OBJECT

public:
    explicit WindowsUpdateGate(QWidget *child = nullptr, QWidget *parent = nullptr,
                               std::shared_ptr<WindowsUpdateService> service = nullptr);
    ~WindowsUpdateGate() override;

    bool checkScheduled() const { return m_checkScheduled; }
    WindowsUpdateService &service() const { return *m_service; }
    // The update dialog while it is open.
    WindowsUpdateDialog *dialog() const { return m_dialog; }

    QCoro::Task<> _check();

signals:
    // The check has ended: no update, a failure, or the dialog has closed.
    void checkFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Shared: the check's own coroutine goes on after its wait, also when the gate has gone.
    std::shared_ptr<WindowsUpdateService> m_service;
    bool m_checkScheduled = false;
    QPointer<WindowsUpdateDialog> m_dialog;
    TaskScope m_scope;
};
