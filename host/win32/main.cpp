/*
 * Starts the host in order: console, COM, window, message loop, then teardown. A failed opening
 * ends the process before the loop.
 */
#include "main_window.h"
#include "runtime_win32.h"
#include "utils.h"

#include <objbase.h>
#include <windows.h>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    // Show output when started from a console or under a debugger.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        CreateDebugConsole();

    // Single-threaded apartment, because this thread owns the window and pumps its messages.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    morvane::runtime::RuntimeProject project(L"data");
    project.entryPointArguments = GetUtf8Arguments();

    auto *window = new MainWindow(project);
    if (!window->OpenWindow(L"Morvane", Win32Window::Point{10, 10}, Win32Window::Size{1280, 720})) {
        delete window;
        return EXIT_FAILURE;
    }
    window->SetExitOnClose(true);

    MSG message;
    // GetMessageW returns 0 on WM_QUIT, which WM_DESTROY posts once exit-on-close is set.
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    delete window;
    return EXIT_SUCCESS;
}
