/*
 * Wraps one native top-level window in an object. OpenWindow registers the window class when
 * needed, works out a placement and creates the window; during creation WindowProc stores the
 * object in the window's user data and from then on routes messages to the virtual HandleMessage.
 * Subclasses hook in through OnOpened, which runs while the window exists but is still hidden, and
 * OnClosing, which can run more than once and must tolerate that. The object count and the
 * registration flag are shared by all instances.
 */
#include "win32_window.h"

#include "../common/window_placement.h"
#include "resource.h"
#include "runtime_win32.h"

#include <dwmapi.h>

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD kUseImmersiveDarkMode = 20;
constexpr UINT kDpiChanged = 0x02E0;
constexpr UINT kDwmColorizationColorChanged = 0x0320;

// Window objects alive and whether the class is registered; used from the UI thread only.
int LiveWindowCount = 0;
bool ClassRegistered = false;

using EnableNonClientDpiScaling = BOOL(WINAPI *)(HWND);

// Lets Windows scale the title bar and frame with the DPI. The function is looked up at run time
// because older systems lack it; there the call does nothing.
void EnableFullDpiSupportIfAvailable(HWND window)
{
    const HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32)
        return;
    auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
        reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    FreeLibrary(user32);
}

} // namespace

Win32Window::Win32Window()
{
    ++LiveWindowCount;
}

Win32Window::~Win32Window()
{
    // Lowered before the teardown, so that the last object sees zero there and unregisters the
    // class. Virtual calls made from this destructor reach only this class's OnClosing, so a
    // subclass must release its own resources in its own destructor.
    --LiveWindowCount;
    TeardownWindow();
}

bool Win32Window::OpenWindow(const std::wstring &title, const Point &origin, const Size &size)
{
    // An earlier window of this object goes first. The class stays registered, as this object
    // still counts as alive.
    TeardownWindow();
    if (!ClassRegistered) {
        WNDCLASSW windowClass{};
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.lpszClassName = kWindowClassName;
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
        windowClass.lpfnWndProc = Win32Window::WindowProc;
        RegisterClassW(&windowClass);
        ClassRegistered = true;
    }
    const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    const HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    const UINT dpi = morvane::runtime::RuntimeGetDpiForMonitor(monitor);
    morvane::host::WindowPlacement placement = morvane::host::scalePlacement(
        {static_cast<int>(origin.x), static_cast<int>(origin.y), static_cast<int>(size.width),
         static_cast<int>(size.height)},
        dpi);
    // GetMonitorInfoW fails unless cbSize is set. On failure the scaled placement is used without
    // being fitted to the work area.
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT &work = info.rcWork;
        placement = morvane::host::fitPlacement(
            placement, {work.left, work.top, work.right - work.left, work.bottom - work.top});
    }
    // Without WS_VISIBLE the window stays hidden until Reveal. The last argument reaches
    // WM_NCCREATE as lpCreateParams.
    const HWND window = CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, placement.x,
                                        placement.y, placement.width, placement.height, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    ApplySystemTheme(window);
    return OnOpened();
}

LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // This arrives before CreateWindowExW returns, so m_window is already valid for the messages
    // that follow during creation. Messages that come even earlier find no stored object and take
    // the default path.
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        EnableFullDpiSupportIfAvailable(window);
        static_cast<Win32Window *>(create->lpCreateParams)->m_window = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // Cleared first, so that a later TeardownWindow does not destroy the same handle again.
        m_window = nullptr;
        OnClosing();
        if (m_window) {
            DestroyWindow(m_window);
            m_window = nullptr;
        }
        UnregisterClassIfUnused();
        if (m_exitOnClose)
            PostQuitMessage(0);
        return 0;
    case kDpiChanged: {
        // The suggested rectangle for the new DPI comes as edges, while SetWindowPos takes a size:
        // left 100 and right 1380 give a width of 1280.
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE: {
        const RECT area = ClientArea();
        if (m_content)
            MoveWindow(m_content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
        return 0;
    }
    case WM_ACTIVATE:
        if (m_content)
            SetFocus(m_content);
        return 0;
    case kDwmColorizationColorChanged:
        ApplySystemTheme(window);
        return 0;
    default:
        return DefWindowProcW(m_window, message, wparam, lparam);
    }
}

bool Win32Window::OnOpened()
{
    return true;
}

void Win32Window::OnClosing()
{
}

// DestroyWindow sends WM_DESTROY before it returns, so HandleMessage runs inside this call and
// OnClosing is called a second time.
void Win32Window::TeardownWindow()
{
    OnClosing();
    if (m_window) {
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    UnregisterClassIfUnused();
}

void Win32Window::UnregisterClassIfUnused()
{
    if (LiveWindowCount == 0) {
        UnregisterClassW(kWindowClassName, nullptr);
        ClassRegistered = false;
    }
}

bool Win32Window::Reveal()
{
    // ShowWindow reports the earlier visibility, not success: false means that the window was
    // hidden before this call.
    return ShowWindow(m_window, SW_SHOWNORMAL) != 0;
}

void Win32Window::EmbedContent(HWND content)
{
    m_content = content;
    // Parent first: MoveWindow reads its coordinates relative to the parent's client area.
    SetParent(content, m_window);
    const RECT area = ClientArea();
    MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    SetFocus(content);
}

void Win32Window::SetExitOnClose(bool exitOnClose)
{
    m_exitOnClose = exitOnClose;
}

RECT Win32Window::ClientArea()
{
    RECT area{};
    GetClientRect(m_window, &area);
    return area;
}

void Win32Window::ApplySystemTheme(HWND window)
{
    DWORD lightTheme = 0;
    DWORD size = sizeof lightTheme;
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightTheme, &size);
    if (status != ERROR_SUCCESS)
        return;
    // The value 0 means that apps use the dark theme, so it turns the dark frame on. A missing
    // value returns above and leaves the frame as it is.
    const BOOL dark = lightTheme == 0;
    DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof dark);
}
