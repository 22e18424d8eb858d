// The Windows host under wine, over the stub runtime: argument conversion, window placement,
// start-up order, first-frame reveal, resizing, font reload, close and exit codes.
#include "common/window_placement.h"
#include "utils.h"
#include "win32_window.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Holds the number of failed checks so far. A failed check does not stop the run; wmain turns this
// count into the exit code at the end.
int failures = 0;

// Callers put the measured values into the message, so a log line shows what was found whether the
// check passed or not.
void check(bool condition, const std::string &what)
{
    if (!condition)
        ++failures;
    std::printf("%s: %s\n", condition ? "ok" : "FAIL", what.c_str());
}

// Returns the raw bytes, or an empty string when the file cannot be opened. Polling callers can
// therefore ask before the trace file exists.
std::string readText(const std::wstring &path)
{
    // FILE_SHARE_WRITE matters here: without it the open fails while another process holds the
    // file open for writing, as the host may while its trace is polled.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    // ReadFile reports the end of a file as success with zero bytes, so the byte count has to end
    // the loop too.
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

// Splits at line feeds and drops them. A trailing line feed adds no empty entry, so "a\nb\n" gives
// two lines, while an empty line in the middle is kept.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // On a last line without a line feed, end is npos; the length is then too large and substr
        // cuts it to what is left.
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

// Every expected line occurs, in this order, among the trace's lines.
bool inOrder(const std::vector<std::string> &trace, const std::vector<std::string> &expected, std::string &missing)
{
    // The position moves forward and never back. With the trace a, b, c, expecting a, c succeeds,
    // while expecting c, a reports a as missing. Extra lines in between are allowed.
    std::size_t at = 0;
    for (const std::string &line : expected) {
        while (at < trace.size() && trace[at] != line)
            ++at;
        if (at == trace.size()) {
            missing = line;
            return false;
        }
        // Steps past the match, so a line expected twice must occur twice, as the empty arguments
        // in checkWindow do.
        ++at;
    }
    return true;
}

bool contains(const std::vector<std::string> &trace, const std::string &line)
{
    for (const std::string &entry : trace)
        if (entry == line)
            return true;
    return false;
}

// The caller owns the process handle and the trace file: it closes the one and deletes the other.
// The thread handle is already closed when startHost returns.
struct HostRun
{
    PROCESS_INFORMATION info{};
    std::wstring trace;
};

// The stub's settings go into this process's own environment, which the child inherits because
// CreateProcessW gets no environment block. The arguments are appended straight after the quoted
// program path, so a non-empty string must begin with a space.
HostRun startHost(const std::wstring &bin, const std::wstring &arguments, const wchar_t *dpi, const wchar_t *fail)
{
    HostRun run;
    run.trace = bin + L"\\host-trace-" + std::to_wstring(GetTickCount64()) + L".txt";
    DeleteFileW(run.trace.c_str());
    SetEnvironmentVariableW(L"MORVANE_RUNTIME_STUB_TRACE", run.trace.c_str());
    SetEnvironmentVariableW(L"MORVANE_RUNTIME_STUB_DPI", dpi);
    SetEnvironmentVariableW(L"MORVANE_RUNTIME_STUB_FAIL", fail);
    const std::wstring program = bin + L"\\Morvane.exe";
    // CreateProcessW may write into its command line, so it needs a modifiable buffer and not a
    // constant string.
    std::wstring line = L"\"" + program + L"\"" + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, bin.c_str(), &startup, &run.info);
    CloseHandle(run.info.hThread);
    return run;
}

// Carries the wanted process id into findWindow and the matching window back out.
struct Found
{
    DWORD pid;
    HWND window;
};

// Returning FALSE ends the enumeration at the first match. The class name is compared as well
// because a process can own other top-level windows.
BOOL CALLBACK findWindow(HWND window, LPARAM data)
{
    auto *found = reinterpret_cast<Found *>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (pid == found->pid && std::wstring(name) == Win32Window::kWindowClassName) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

// Polls for about 15 seconds (300 rounds of 50 ms). Finding the window is not enough: the host
// creates it hidden and shows it after the first frame, so visibility is tested too.
HWND waitForVisibleWindow(DWORD pid)
{
    for (int i = 0; i < 300; ++i) {
        Found found{pid, nullptr};
        EnumWindows(findWindow, reinterpret_cast<LPARAM>(&found));
        if (found.window && IsWindowVisible(found.window))
            return found.window;
        Sleep(50);
    }
    return nullptr;
}

// A process still running after 20 seconds yields 0xFFFFFFFF, which matches neither of the exit
// codes expected here, 0 and 1.
DWORD waitForExit(HANDLE process)
{
    DWORD code = 0xFFFFFFFFu;
    if (WaitForSingleObject(process, 20000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &code);
    return code;
}

// Reads the whole trace again in each round, for about 5 seconds, because the host writes it while
// this process waits.
bool waitForTraceLine(const std::wstring &trace, const std::string &line)
{
    for (int i = 0; i < 100; ++i) {
        if (contains(lines(readText(trace)), line))
            return true;
        Sleep(50);
    }
    return false;
}

void utf16ToUtf8Cases()
{
    struct Case
    {
        const char *name;
        std::wstring input;
        std::string expected;
    };
    // This makes 32,768 units. A limit of 32,767 keeps the high surrogate and drops the low one,
    // and the broken pair must make the whole result empty.
    std::wstring pairAtCut(32766, L'x');
    pairAtCut += L"\xD834\xDD1E"; // the cut leaves the high surrogate alone
    std::wstring longAscii(40000, L'a');
    std::wstring cutBeforeAccent(32767, L'b');
    cutBeforeAccent += L"\u00e9";
    // A lone surrogate empties the whole result instead of being replaced. It is joined on as a
    // separate wchar_t because in one literal the hex escape would swallow the following b as
    // another digit.
    const std::vector<Case> cases{
        {"empty", L"", ""},
        {"ASCII", L"--flag", "--flag"},
        {"accented, euro and a pair", L"\u00e0\u20ac\xD834\xDD1E", "\xC3\xA0\xE2\x82\xAC\xF0\x9D\x84\x9E"},
        {"unpaired high surrogate", std::wstring(L"a") + wchar_t(0xD800) + L"b", ""},
        {"unpaired low surrogate", std::wstring(1, wchar_t(0xDC00)), ""},
        {"longer than 32,767 units", longAscii, std::string(32767, 'a')},
        {"units past the cut dropped", cutBeforeAccent, std::string(32767, 'b')},
        {"cut through a surrogate pair", pairAtCut, ""},
    };
    for (const Case &c : cases) {
        const std::string result = Utf16ToUtf8(c.input.c_str());
        check(result == c.expected, std::string("Utf16ToUtf8 ") + c.name + " (" + std::to_string(result.size()) + " bytes)");
    }
    check(Utf16ToUtf8(nullptr).empty(), "Utf16ToUtf8 null");
}

// The scale is DPI / 96, and fractions are dropped: at 168 DPI the factor is 1.75, so 10 becomes
// 17.5 and then 17, while 1280 becomes 2240.
void placementCases()
{
    struct Case
    {
        double dpi;
        morvane::host::WindowPlacement expected;
    };
    const std::vector<Case> cases{{96, {10, 10, 1280, 720}}, {144, {15, 15, 1920, 1080}},
                                  {120, {12, 12, 1600, 900}}, {168, {17, 17, 2240, 1260}}};
    for (const Case &c : cases) {
        const auto p = morvane::host::scalePlacement(morvane::host::kMainWindowPlacement, c.dpi);
        check(p.x == c.expected.x && p.y == c.expected.y && p.width == c.expected.width && p.height == c.expected.height,
              "placement at " + std::to_string(int(c.dpi)) + " DPI");
    }
}

// Runs one host from start to close. In expected, right and bottom hold the width and height, not
// the edges. The order of the steps here fixes the order of the trace lines compared at the end.
void checkWindow(const std::wstring &bin, const wchar_t *dpi, RECT expected)
{
    const std::string label = " at DPI " + Utf16ToUtf8(dpi);
    // The second argument holds an unpaired surrogate, the first is empty.
    HostRun run = startHost(bin, std::wstring(L" \"\" h\u00e9llo a") + wchar_t(0xD800) + L"z", dpi, L"");
    const HWND window = waitForVisibleWindow(run.info.dwProcessId);
    check(window != nullptr, "window shown" + label);
    // The later steps need a window, so the process is ended here; otherwise it could outlive the
    // test.
    if (!window) {
        TerminateProcess(run.info.hProcess, 99);
        CloseHandle(run.info.hProcess);
        return;
    }
    RECT frame{};
    GetWindowRect(window, &frame);
    check(frame.left == expected.left && frame.top == expected.top && frame.right - frame.left == expected.right
              && frame.bottom - frame.top == expected.bottom,
          "window placement" + label + ": " + std::to_string(frame.left) + "," + std::to_string(frame.top) + " "
              + std::to_string(frame.right - frame.left) + "x" + std::to_string(frame.bottom - frame.top));
    wchar_t title[32] = {};
    GetWindowTextW(window, title, 32);
    check(std::wstring(title) == L"Morvane", "title" + label);
    RECT client{};
    GetClientRect(window, &client);
    // Taken before the resize below, because the trace's controller line carries the size at
    // start-up.
    const std::string clientSize = std::to_string(client.right) + "x" + std::to_string(client.bottom);

    SendMessageW(window, WM_FONTCHANGE, 0, 0);
    check(waitForTraceLine(run.trace, "fonts reloaded"), "WM_FONTCHANGE reloads the runtime's fonts" + label);

    // SWP_NOMOVE makes the two zeros meaningless. 900 x 600 is the outer size, so the client area
    // is read again to learn the size the view should get.
    SetWindowPos(window, nullptr, 0, 0, 900, 600, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(window, &client);
    const std::string resized = "view size " + std::to_string(client.right) + "x" + std::to_string(client.bottom);
    check(waitForTraceLine(run.trace, resized), "resizing fits the view to the client area" + label + " (" + resized + ")");

    PostMessageW(window, WM_CLOSE, 0, 0);
    const DWORD code = waitForExit(run.info.hProcess);
    CloseHandle(run.info.hProcess);
    check(code == 0, "closing the window exits with 0" + label + ", got " + std::to_string(code));

    // Read after the process has ended, so that the lines written during shutdown, such as
    // "controller released", are included.
    const std::vector<std::string> trace = lines(readText(run.trace));
    // The three arguments are the empty one, "héllo" and the one with the lone surrogate, which
    // converts to nothing. The é takes two bytes (c3 a9), hence length 6 for five letters. An
    // empty argument leaves a double space where its hex bytes would stand.
    std::vector<std::string> expectedOrder{
        "controller " + clientSize + " code=data\\app.so assets=data\\assets icu=data\\icudtl.dat entry= arguments=3",
        "argument  length=0", "argument 68c3a96c6c6f length=6", "argument  length=0"};
    for (const char *plugin : {"app_links", "file_selector", "firebase_core", "web_view", "secure_storage", "passkeys",
                               "permission_handler", "printing", "url_launcher"}) {
        expectedOrder.push_back(std::string("registrar ") + plugin);
        expectedOrder.push_back(std::string("plugin ") + plugin);
    }
    // The first frame must be drawn while the window is still hidden, and the window shown after
    // it. The font line comes from the WM_FONTCHANGE sent above.
    for (const char *step : {"next frame callback set", "redraw forced", "frame drawn, window visible=0",
                             "after first frame, window visible=1", "fonts reloaded", "controller released"})
        expectedOrder.push_back(step);
    std::string missing;
    check(inOrder(trace, expectedOrder, missing), "start-up order" + label + (missing.empty() ? "" : ", missing: " + missing));
    DeleteFileW(run.trace.c_str());
}

// The host must end by itself, with no window to close. The first letter of fail picks the word
// for the label.
void checkFailure(const std::wstring &bin, const wchar_t *fail)
{
    const std::string label = std::string(" when the runtime gives no ") + (fail[0] == L'e' ? "engine" : "view");
    HostRun run = startHost(bin, L"", L"96", fail);
    const DWORD code = waitForExit(run.info.hProcess);
    CloseHandle(run.info.hProcess);
    check(code == 1, "exit 1" + label + ", got " + std::to_string(code));
    const std::vector<std::string> trace = lines(readText(run.trace));
    // The trace must not be empty, since an empty one would pass both tests for absent lines
    // without proving anything.
    check(!trace.empty() && !contains(trace, "registrar app_links") && !contains(trace, "frame drawn, window visible=0"),
          "no plug-in registered and nothing drawn" + label);
    DeleteFileW(run.trace.c_str());
}

// The queried pointer leads into block, so the text is copied out. A missing entry gives an empty
// string, which equals none of the expected values.
std::wstring versionString(const std::vector<char> &block, const wchar_t *name)
{
    void *value = nullptr;
    UINT size = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
    if (!VerQueryValueW(block.data(), key.c_str(), &value, &size) || size == 0)
        return {};
    return std::wstring(static_cast<const wchar_t *>(value));
}

void resourceChecks(const std::wstring &bin)
{
    const std::wstring program = bin + L"\\Morvane.exe";
    DWORD handle = 0;
    std::vector<char> block(GetFileVersionInfoSizeW(program.c_str(), &handle));
    check(!block.empty() && GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(block.size()), block.data()),
          "version block present");
    if (!block.empty()) {
        VS_FIXEDFILEINFO *fixed = nullptr;
        UINT size = 0;
        // Each DWORD packs two 16-bit numbers: 0x00010000 is 1 and 0, and 0x00300000 is 48 and 0,
        // which together read 1.0.48.0.
        check(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &size) && fixed
                  && fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0x00300000
                  && fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 0x00300000,
              "numeric file and product version 1.0.48.0");
        const struct
        {
            const wchar_t *name;
            const wchar_t *value;
        } strings[] = {{L"FileVersion", L"1.0.48"},         {L"ProductVersion", L"1.0.48"},
                       {L"FileDescription", L"Morvane Beta"}, {L"ProductName", L"Morvane Beta"},
                       {L"CompanyName", L"Morvane"},          {L"InternalName", L"Morvane"},
                       {L"OriginalFilename", L"Morvane.exe"}};
        for (const auto &entry : strings)
            check(versionString(block, entry.name) == entry.value, "version string " + Utf16ToUtf8(entry.name));
    }

    // Loading as data maps the file without running any of its code.
    const HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    check(module != nullptr, "executable loads as data");
    if (!module)
        return;
    // Icon group 101: a directory of 6-byte header and 14-byte entries.
    const HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14));
    const auto *directory = group ? static_cast<const BYTE *>(LockResource(LoadResource(module, group))) : nullptr;
    std::string sizes;
    if (directory) {
        // The count and the bit depths are little-endian 16-bit values, put together byte by byte.
        // Byte 0 of an entry is the width, so a 16-pixel icon of 32 bits adds "16/32 ".
        const int count = directory[4] | (directory[5] << 8);
        for (int i = 0; i < count; ++i) {
            const BYTE *entry = directory + 6 + 14 * i;
            sizes += std::to_string(entry[0]) + "/" + std::to_string(entry[6] | (entry[7] << 8)) + " ";
        }
    }
    check(sizes == "16/32 24/32 32/32 48/32 64/32 128/32 ", "icon group 101 sizes/bits: " + sizes);
    const HRSRC manifestResource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    std::string manifest;
    // The resource is not null-terminated, so its length comes from SizeofResource. Without a
    // manifest the string stays empty and the three searches below fail.
    if (manifestResource)
        manifest.assign(static_cast<const char *>(LockResource(LoadResource(module, manifestResource))),
                        SizeofResource(module, manifestResource));
    for (const char *needle : {"level=\"asInvoker\" uiAccess=\"false\"", ">PerMonitorV2<",
                               "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        check(manifest.find(needle) != std::string::npos, std::string("manifest holds ") + needle);
    FreeLibrary(module);
}

} // namespace

int wmain()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring bin(self);
    // Keeps the folder of this test without the trailing backslash; Morvane.exe is looked for in
    // the same folder.
    bin.resize(bin.rfind(L'\\'));

    utf16ToUtf8Cases();
    placementCases();
    resourceChecks(bin);
    checkWindow(bin, L"96", RECT{10, 10, 1280, 720});
    checkWindow(bin, L"144", RECT{15, 15, 1920, 1080});
    checkFailure(bin, L"engine");
    checkFailure(bin, L"view");

    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
