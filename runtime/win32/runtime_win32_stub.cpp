// A stand-in for the UI runtime in the cross-built tests: it creates a plain child window as
// its view, "draws" a frame when asked, and writes what the host did to a trace file
// (MORVANE_RUNTIME_STUB_TRACE). MORVANE_RUNTIME_STUB_FAIL=engine|view makes it fail to start;
// MORVANE_RUNTIME_STUB_DPI sets the DPI it reports for every monitor.
#include "runtime_win32.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace morvane::runtime {

namespace {

// A frame here is a posted message: ForceRedraw queues kFrameMessage to the view window, and
// viewProc handles it once the thread's message loop runs, taking the pending callback from the
// engine and calling it. The view window finds its engine through GWLP_USERDATA, so the controller
// keeps the engine alive for as long as the view.
constexpr UINT kFrameMessage = WM_APP + 1;
constexpr wchar_t kViewClass[] = L"MorvaneRuntimeStubView";

std::wstring environment(const wchar_t *name)
{
    wchar_t buffer[1024];
    const DWORD size = GetEnvironmentVariableW(name, buffer, 1024);
    // When the value does not fit, the API returns the size it needs, so 1024 or more means the
    // buffer is unusable. Unset, empty and overlong variables all come back as an empty string.
    return size > 0 && size < 1024 ? std::wstring(buffer, size) : std::wstring();
}

void trace(const std::string &line)
{
    const std::wstring path = environment(L"MORVANE_RUNTIME_STUB_TRACE");
    if (path.empty())
        return;
    // Opened and closed for each line, so earlier lines are already in the file if the process
    // dies; binary append keeps the line ends as a bare \n.
    FILE *file = _wfopen(path.c_str(), L"ab");
    if (!file)
        return;
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, because a negative char would index before the digits: byte 0xC3 gives "c3".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string narrow(const std::wstring &text)
{
    std::string out;
    // Works per UTF-16 unit, so a character outside the BMP becomes two question marks.
    for (wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

class StubRegistrar final : public PluginRegistrar
{
public:
    void AddPlugin(const std::string &pluginName) override { trace("plugin " + pluginName); }
};

class StubEngine final : public RuntimeEngine
{
public:
    PluginRegistrar *GetRegistrarForPlugin(const std::string &registrationName) override
    {
        trace("registrar " + registrationName);
        return &m_registrar;
    }
    void ReloadSystemFonts() override { trace("fonts reloaded"); }
    void SetNextFrameCallback(std::function<void()> callback) override
    {
        trace("next frame callback set");
        m_nextFrame = std::move(callback);
    }
    // Empties the slot before the callback runs, so it runs once and may itself set a callback for
    // a later frame.
    std::function<void()> takeNextFrame() { return std::exchange(m_nextFrame, nullptr); }

private:
    StubRegistrar m_registrar;
    std::function<void()> m_nextFrame;
};

bool topLevelVisible(HWND view)
{
    const HWND root = GetAncestor(view, GA_ROOT);
    // While the view is parked its root is the hidden popup, giving false; a window that is its
    // own root does not count either.
    return root && root != view && IsWindowVisible(root);
}

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == kFrameMessage) {
        auto *engine = reinterpret_cast<StubEngine *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        trace(std::string("frame drawn, window visible=") + (topLevelVisible(window) ? "1" : "0"));
        // Null for the parking window, which shares this procedure but is never given an engine.
        if (engine) {
            if (auto callback = engine->takeNextFrame()) {
                callback();
                // Paired with the line above: 0 then 1 shows that the callback made the host
                // window visible.
                trace(std::string("after first frame, window visible=") + (topLevelVisible(window) ? "1" : "0"));
            }
        }
        return 0;
    }
    if (message == WM_SIZE)
        trace("view size " + std::to_string(LOWORD(lparam)) + "x" + std::to_string(HIWORD(lparam)));
    if (message == WM_SETFOCUS)
        trace("view focused");
    return DefWindowProcW(window, message, wparam, lparam);
}

class StubView final : public RuntimeView
{
public:
    StubView(int width, int height, StubEngine *engine)
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = viewProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kViewClass;
        RegisterClassW(&windowClass);
        // Parked under a hidden window of its own until the host embeds it.
        m_parking = CreateWindowExW(0, kViewClass, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
        // WS_VISIBLE on the child lets it appear as soon as it is moved under a visible parent.
        m_window = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, m_parking, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(engine));
    }
    ~StubView() override
    {
        // Destroyed explicitly, since a view moved to another parent no longer goes with the
        // parking window.
        DestroyWindow(m_window);
        DestroyWindow(m_parking);
    }
    HWND GetNativeWindow() override { return m_window; }

private:
    HWND m_parking = nullptr;
    HWND m_window = nullptr;
};

class StubController final : public RuntimeViewController
{
public:
    StubController(int width, int height, const RuntimeProject &project)
    {
        const std::wstring fail = environment(L"MORVANE_RUNTIME_STUB_FAIL");
        trace("controller " + std::to_string(width) + "x" + std::to_string(height) + " code="
              + narrow(project.applicationCodePath) + " assets=" + narrow(project.assetBundlePath)
              + " icu=" + narrow(project.icuDataPath) + " entry=" + project.entryPointName
              + " arguments=" + std::to_string(project.entryPointArguments.size()));
        // Hex keeps the exact bytes and holds any argument to one trace line; "è" in UTF-8 gives
        // c3a8 and length=2.
        for (const std::string &argument : project.entryPointArguments)
            trace("argument " + hex(argument) + " length=" + std::to_string(argument.size()));
        // "engine" leaves both pointers null, while "view" leaves an engine without a view, so the
        // two failures can be told apart.
        if (fail == L"engine")
            return;
        m_engine = std::make_unique<StubEngine>();
        if (fail != L"view")
            m_view = std::make_unique<StubView>(width, height, m_engine.get());
    }
    ~StubController() override
    {
        // Reset by hand so the window is gone, with anything it traces, before the release line is
        // written.
        m_view.reset();
        trace("controller released");
    }
    RuntimeEngine *engine() override { return m_engine.get(); }
    RuntimeView *view() override { return m_view.get(); }
    std::optional<LRESULT> HandleTopLevelWindowProc(HWND, UINT message, WPARAM, LPARAM) override
    {
        if (message == WM_DPICHANGED)
            trace("runtime saw dpi change");
        // An empty result marks the message as unhandled, even the traced DPI change.
        return std::nullopt;
    }
    void ForceRedraw() override
    {
        trace("redraw forced");
        // Posted, not sent: this returns before the frame is drawn, and without a view only the
        // trace line remains.
        if (m_view)
            PostMessageW(m_view->GetNativeWindow(), kFrameMessage, 0, 0);
    }

private:
    std::unique_ptr<StubEngine> m_engine;
    std::unique_ptr<StubView> m_view;
};

} // namespace

std::unique_ptr<RuntimeViewController> CreateRuntimeViewController(int width, int height, const RuntimeProject &project)
{
    return std::make_unique<StubController>(width, height, project);
}

UINT RuntimeGetDpiForMonitor(HMONITOR)
{
    const std::wstring dpi = environment(L"MORVANE_RUNTIME_STUB_DPI");
    // Read as decimal, so "144" reports 144 for every monitor; text with no leading number gives
    // 0, not 96.
    return dpi.empty() ? 96u : static_cast<UINT>(std::wcstoul(dpi.c_str(), nullptr, 10));
}

void RuntimeResyncOutputStreams()
{
    trace("output streams resynchronised");
}

} // namespace morvane::runtime
