#pragma once

#include "runtime_engine.h"

#include <QPoint>
#include <QSize>
#include <QWidget>

#include <memory>

// The host's one top-level window: it starts the runtime, registers the plug-ins, embeds the
// application's view and stays hidden until the application's first frame is ready to draw.
class MainWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit MainWindow(morvane::runtime::RuntimeProject project);
    ~MainWindow() override;

    // Origin and size in logical pixels at 96 DPI; Qt scales them by the screen's DPI.
    // False when the runtime gives no engine or no view.
    bool OpenWindow(const QString &title, QPoint origin, QSize size);
    void SetExitOnClose(bool exitOnClose);

    morvane::runtime::RuntimeEngine *engine() const { return m_engine.get(); }
    const QString &errorText() const { return m_error; }

signals:
    // The window has been shown with the runtime's first frame drawn.
    void revealed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void OnClosing();
    void Reveal();

    morvane::runtime::RuntimeProject m_project;
    std::unique_ptr<morvane::runtime::RuntimeEngine> m_engine;
    QString m_error;
};
