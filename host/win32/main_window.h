/*
 * Joins the Win32 frame to the UI runtime: opening creates the controller and embeds its view,
 * messages reach the controller before the base class, and closing releases it.
 */
#pragma once

#include "runtime_win32.h"
#include "win32_window.h"

#include <memory>

// The top-level window that hosts the UI runtime's view.
class MainWindow : public Win32Window
{
public:
    explicit MainWindow(const morvane::runtime::RuntimeProject &project);
    ~MainWindow() override;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnOpened() override;
    void OnClosing() override;

private:
    morvane::runtime::RuntimeProject m_project;
    std::unique_ptr<morvane::runtime::RuntimeViewController> m_controller;
};
