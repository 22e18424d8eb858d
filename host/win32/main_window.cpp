#include "main_window.h"

#include "native_plugins.h"

MainWindow::MainWindow(const morvane::runtime::RuntimeProject &project) : m_project(project)
{
}

MainWindow::~MainWindow()
{
    m_controller.reset();
}

bool MainWindow::OnOpened()
{
    if (!Win32Window::OnOpened())
        return false;
    const RECT frame = ClientArea();
    m_controller = morvane::runtime::CreateRuntimeViewController(frame.right - frame.left, frame.bottom - frame.top,
                                                                 m_project);
    if (!m_controller->engine() || !m_controller->view())
        return false;
    RegisterNativePlugins(m_controller->engine());
    EmbedContent(m_controller->view()->GetNativeWindow());
    // Hidden until the runtime has drawn: no empty frame is ever shown.
    m_controller->engine()->SetNextFrameCallback([this] { this->Reveal(); });
    // A frame must be pending even if the first one was drawn before the callback was set.
    m_controller->ForceRedraw();
    return true;
}

void MainWindow::OnClosing()
{
    if (m_controller)
        m_controller.reset();
    Win32Window::OnClosing();
}

LRESULT MainWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (m_controller) {
        if (const std::optional<LRESULT> result = m_controller->HandleTopLevelWindowProc(window, message, wparam, lparam))
            return *result;
    }
    if (message == WM_FONTCHANGE && m_controller)
        m_controller->engine()->ReloadSystemFonts();
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}
