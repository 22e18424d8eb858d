#pragma once

// What the Windows host needs from the UI runtime. The runtime ships as its own library
// beside the host; a stub of it (runtime_win32_stub.cpp) serves the cross-built tests.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef MORVANE_RUNTIME_BUILDING
#define MORVANE_RUNTIME_API __declspec(dllexport)
#else
#define MORVANE_RUNTIME_API __declspec(dllimport)
#endif

namespace morvane::runtime {

// What the runtime is started on. The paths are relative to the host executable's folder.
struct RuntimeProject
{
    explicit RuntimeProject(const std::wstring &dataFolder)
        : assetBundlePath(dataFolder + L"\\assets"),
          icuDataPath(dataFolder + L"\\icudtl.dat"),
          applicationCodePath(dataFolder + L"\\app.so")
    {
    }

    std::wstring assetBundlePath;
    std::wstring icuDataPath;
    std::wstring applicationCodePath;
    std::string entryPointName;                   // empty: the default entry point
    std::vector<std::string> entryPointArguments; // UTF-8
};

// Handed to one plug-in, under its registration name.
class PluginRegistrar
{
public:
    virtual ~PluginRegistrar() = default;
    virtual void AddPlugin(const std::string &pluginName) = 0;
};

class RuntimeEngine
{
public:
    virtual ~RuntimeEngine() = default;
    virtual PluginRegistrar *GetRegistrarForPlugin(const std::string &registrationName) = 0;
    virtual void ReloadSystemFonts() = 0;
    // Runs once, after the next frame has been drawn.
    virtual void SetNextFrameCallback(std::function<void()> callback) = 0;
};

class RuntimeView
{
public:
    virtual ~RuntimeView() = default;
    virtual HWND GetNativeWindow() = 0;
};

class RuntimeViewController
{
public:
    virtual ~RuntimeViewController() = default;
    // Null when the runtime could not start.
    virtual RuntimeEngine *engine() = 0;
    virtual RuntimeView *view() = 0;
    // The runtime's first chance at a message of the top-level window.
    virtual std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) = 0;
    virtual void ForceRedraw() = 0;
};

// Starts the engine on the project with a view of the given size (physical pixels).
MORVANE_RUNTIME_API std::unique_ptr<RuntimeViewController> CreateRuntimeViewController(int width, int height,
                                                                                       const RuntimeProject &project);
MORVANE_RUNTIME_API UINT RuntimeGetDpiForMonitor(HMONITOR monitor);
MORVANE_RUNTIME_API void RuntimeResyncOutputStreams();

} // namespace morvane::runtime
