#pragma once

#include <windows.h>

#include <string>

// The top-level window: class, DPI scaling, system frame theme, embedded content, quit on close.
class Win32Window
{
public:
    struct Point
    {
        unsigned int x;
        unsigned int y;
    };
    struct Size
    {
        unsigned int width;
        unsigned int height;
    };

    Win32Window();
    virtual ~Win32Window();

    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Origin and size in logical pixels; scaled by the DPI of the monitor at the origin.
    bool OpenWindow(const std::wstring &title, const Point &origin, const Size &size);
    void TeardownWindow();
    bool Reveal();
    void EmbedContent(HWND content);
    void SetExitOnClose(bool exitOnClose);
    RECT ClientArea();
    HWND GetHandle() const { return m_window; }

    static constexpr const wchar_t *kWindowClassName = L"MORVANE_WIN32_WINDOW";

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnOpened();
    virtual void OnClosing();

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static void ApplySystemTheme(HWND window);
    static void UnregisterClassIfUnused();

    bool m_exitOnClose = false;
    HWND m_window = nullptr;
    HWND m_content = nullptr;
};
