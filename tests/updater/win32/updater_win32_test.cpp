// The updater's Windows layer under wine: waiting for a process, running the installer through
// the shell with its exit code, restarting the host, and the bytes of the log.
#include "updater.h"
#include "win32_updater_platform.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace morvane::updater;

namespace {

// Raised by check and read at the end of wmain, where a count above zero becomes exit status 1.
int failures = 0;

// A failed check is printed and counted, but the run goes on. Code after a check therefore cannot
// rely on its condition, which is why later conditions test the number of lines again before they
// index into them.
void check(bool condition, const std::string &what)
{
    if (!condition) {
        ++failures;
        std::printf("FAIL: %s\n", what.c_str());
    } else {
        std::printf("ok: %s\n", what.c_str());
    }
}

std::string utf8(const std::wstring &text)
{
    return toUtf8(text);
}

// Gives an empty text both for an empty file and for one that cannot be opened. The fake process
// opens its ".args" file without sharing, so a read during its write also comes back empty; the
// polling loop near the end treats all these cases as "not there yet".
std::string readBytes(const std::wstring &path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    // At the end of the file ReadFile succeeds with zero bytes, so the byte count ends the loop
    // and the return value covers a read error.
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

// Answers for folders as well as files; the missing-folder case below relies on that.
bool exists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A plain range test is defined for negative values too, which the bytes of UTF-8 text are where
// char is signed.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The messages of the log, or a description of the first broken line frame.
std::vector<std::string> messages(const std::wstring &path, std::string &problem)
{
    // The text in problem is written when a fault is found and otherwise left alone, so a caller
    // passes an empty string and tests it for emptiness afterwards.
    const std::string bytes = readBytes(path);
    std::vector<std::string> result;
    // Searching backwards from position 0 can match at the very start and nowhere else, so this is
    // a prefix test.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        problem = "byte order mark";
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            problem = "line without CR LF";
            break;
        }
        const std::string line = bytes.substr(start, end - start);
        // A "d" stands for any digit and every other character for itself. The frame is 26
        // characters long: "[" at 0, the date at 1 to 10, the time at 12 to 23, "]" at 24 and a
        // blank at 25.
        const char *pattern = "[dddd-dd-dd dd:dd:dd.ddd] ";
        // The length is tested first so that the loop cannot index past the end of a short line;
        // the loop then stops at the first character that does not fit.
        bool framed = line.size() >= 26;
        for (std::size_t i = 0; framed && i < 26; ++i)
            framed = pattern[i] == 'd' ? isDigit(line[i]) : line[i] == pattern[i];
        if (!framed)
            problem = "bad frame: " + line;
        // The line was cut at CR LF, so a line feed still inside it was written without its
        // carriage return.
        if (line.find('\n') != std::string::npos)
            problem = "bare line feed";
        // A line with a bad frame is kept whole, so that the failure text shows what was really
        // written.
        result.push_back(framed ? line.substr(26) : line);
        // Skips the CR LF itself. After the last complete line start equals the size, so a
        // properly ended file yields no extra empty message.
        start = end + 2;
    }
    return result;
}

std::string join(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &line : lines)
        out += line + " | ";
    return out;
}

// Replaces the pause alone and inherits the rest, so processes, shell and files are the real ones
// while a pause returns at once and leaves its length behind for a check.
class RecordingPlatform final : public Win32UpdaterPlatform
{
public:
    void pause(std::uint32_t milliseconds) override { pauses.push_back(milliseconds); }
    std::vector<std::uint32_t> pauses;
};

// The process handle belongs to whoever called start and has to be closed there. A null handle
// means that the process did not start.
struct Started
{
    HANDLE process = nullptr;
    DWORD pid = 0;
};

Started start(const std::wstring &program, const std::wstring &arguments)
{
    // The program is quoted because the test folder's name has blanks in it. The text is not const
    // because CreateProcessW may write into the command line it is given.
    std::wstring line = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return {};
    CloseHandle(info.hThread);
    return {info.hProcess, info.dwProcessId};
}

// Gives the id of a process that has already ended, for the cases where the updater is told to
// wait for an application that is gone.
DWORD endedPid(const std::wstring &fake)
{
    const Started ended = start(fake, L"");
    WaitForSingleObject(ended.process, INFINITE);
    CloseHandle(ended.process);
    // wine may keep the process object a moment after its last handle is closed.
    for (int i = 0; i < 100; ++i) {
        // OpenProcess fails once the id names no process any more. Each probe closes its handle,
        // since an open one would itself keep the process object alive. The loop gives up after
        // 100 rounds of 20 ms, about two seconds.
        const HANDLE still = OpenProcess(SYNCHRONIZE, FALSE, ended.pid);
        if (!still)
            break;
        CloseHandle(still);
        Sleep(20);
    }
    return ended.pid;
}

// Returns 0xFFFFFFFF if the program does not start. If it still runs after 30 seconds the code
// read is STILL_ACTIVE (259), which equals none of the expected codes 0, 2 and 7, so a hang shows
// up as a failed check.
DWORD runAndWait(const std::wstring &program, const std::wstring &arguments)
{
    const Started started = start(program, arguments);
    if (!started.process)
        return 0xFFFFFFFFu;
    WaitForSingleObject(started.process, 30000);
    DWORD code = 0xFFFFFFFFu;
    GetExitCodeProcess(started.process, &code);
    CloseHandle(started.process);
    return code;
}

} // namespace

int wmain()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring bin(self);
    // Cuts off the file name and its backslash. The fake process and the updater are looked for in
    // the folder of the test program.
    bin.resize(bin.rfind(L'\\'));
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The blanks, the accent and the Cyrillic letters in the folder's name put quoting and text
    // conversion to work for each path made from it. The process id keeps runs at the same time
    // apart.
    const std::wstring dir = std::wstring(temp) + L"morvane updater " + std::to_wstring(GetCurrentProcessId())
                             + L" Città Обновление";
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring fake = bin + L"\\fake_process.exe";
    const std::wstring installer0 = dir + L"\\installer-0.exe";
    const std::wstring installer7 = dir + L"\\installer-7.exe";
    const std::wstring host = dir + L"\\Morvane-0.exe";
    // The fake takes its exit code from its file name, so a copy is made per result:
    // "installer-7.exe" exits with 7, "Morvane-0.exe" with 0. Each copy also leaves its command
    // line beside itself.
    for (const std::wstring &copy : {installer0, installer7, host})
        CopyFileW(fake.c_str(), copy.c_str(), FALSE);
    // Shared by the blocks below. Lines are added to what is there, so a case deletes the file
    // first when it compares the whole content.
    const std::wstring log = dir + L"\\update.log";

    // Log bytes.
    {
        RecordingPlatform platform;
        MORVANEUpdater updater(platform);
        const std::wstring path = dir + L"\\Журнал è.log";
        DeleteFileW(path.c_str()); // wine reuses process ids, so the folder may be an earlier run's
        updater.WriteLogLine(path, L"Installer: C:\\Città\\Обновление.exe");
        // The value 0xD800 is half of a surrogate pair and has no UTF-8 form of its own.
        updater.WriteLogLine(path, std::wstring(L"x") + wchar_t(0xD800) + L"y");
        const std::string bytes = readBytes(path);
        check(bytes.size() > 2 && bytes[0] == '[' && bytes[24] == ']' && bytes[25] == ' ', "line begins with bracketed timestamp");
        std::string problem;
        const std::vector<std::string> lines = messages(path, problem);
        check(problem.empty(), "log frame: " + problem);
        check(lines.size() == 2 && lines[0] == "Installer: C:\\Citt\xC3\xA0\\\xD0\x9E\xD0\xB1\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5.exe",
              "non-ASCII path written as UTF-8: " + join(lines));
        check(lines.size() == 2 && lines[1] == "x\xEF\xBF\xBDy", "unpaired surrogate written as U+FFFD");
        updater.WriteLogLine(dir + L"\\missing\\update.log", L"x");
        check(!exists(dir + L"\\missing"), "log in a missing folder: dropped, nothing created");
    }

    // Waiting for the application.
    {
        RecordingPlatform platform;
        // The first number is the limit of the wait in milliseconds. The sleeper lives 1500 ms, so
        // a limit of 300 runs out while about 1200 ms of its life remain for the second wait.
        MORVANEUpdater updater(platform, UpdaterTiming{300, 700, 800});
        const Started sleeper = start(fake, L"--sleep 1500");
        check(sleeper.process != nullptr, "sleeper started");
        DeleteFileW(log.c_str());
        check(!updater.WaitForApplication(sleeper.pid, log), "alive past the limit: wait fails");
        std::string problem;
        const std::vector<std::string> timedOut = messages(log, problem);
        // Code 258 is WAIT_TIMEOUT, the result of a wait whose time ran out.
        check(timedOut == std::vector<std::string>{"Attesa chiusura completa di MORVANE PID=" + std::to_string(sleeper.pid),
                                                   "Timeout/errore attesa MORVANE. Codice=258"},
              "time-out lines: " + join(timedOut));

        // Waits for the same sleeper, which then ends well inside the 20 second limit.
        MORVANEUpdater patient(platform, UpdaterTiming{20000, 700, 800});
        DeleteFileW(log.c_str());
        check(patient.WaitForApplication(sleeper.pid, log), "ends within the limit: wait succeeds");
        const std::vector<std::string> ended = messages(log, problem);
        check(ended.size() == 2 && ended[1] == "MORVANE terminato; file applicazione rilasciati.", "ended lines: " + join(ended));
        // Both updaters record into the same platform, so the single entry also shows that the
        // wait that timed out made no pause.
        check(platform.pauses == std::vector<std::uint32_t>{700}, "pause of 700 ms after the application ended");
        // Held until here because an open handle keeps the process id from being given to another
        // process during the waits.
        CloseHandle(sleeper.process);

        DeleteFileW(log.c_str());
        check(patient.WaitForApplication(endedPid(fake), log), "already ended: the run goes on");
        const std::vector<std::string> gone = messages(log, problem);
        check(gone == std::vector<std::string>{"Processo MORVANE già terminato."}, "already ended line: " + join(gone));
    }

    // The switches split back by the system's own rules: the log path is one whole argument.
    for (const std::wstring &value : {std::wstring(L"C:\\tmp dir\\setup.log"), std::wstring(L"x\" /DIR=\"C:\\evil"),
                                     std::wstring(L"C:\\logs\\"), std::wstring(L"a\\\"b")}) {
        // A log path ending in a backslash is the tricky value: put straight before the closing
        // quote, that backslash would turn the quote into a literal one. Four arguments are
        // expected: the program, /SILENT, /NORESTART and /LOG= with the value unchanged.
        const std::wstring line = L"setup.exe " + installerParameters(value);
        int count = 0;
        LPWSTR *arguments = CommandLineToArgvW(line.c_str(), &count);
        check(arguments && count == 4 && std::wstring(arguments[3]) == L"/LOG=" + value,
              "installer log path stays one argument: " + utf8(value));
        LocalFree(arguments);
    }

    // The installer through the shell, with its exit code and switches.
    {
        RecordingPlatform platform;
        MORVANEUpdater updater(platform);
        DeleteFileW(log.c_str());
        const std::uint32_t code = updater.RunInstaller(installer7, L"C:\\tmp dir\\setup è.log", log);
        check(code == 7, "installer exit code 7 returned: " + std::to_string(code));
        const std::string arguments = readBytes(installer7 + L".args");
        check(arguments.find("/SILENT /NORESTART /LOG=\"C:\\tmp dir\\setup \xC3\xA8.log\"") != std::string::npos,
              "installer switches: " + arguments);
        std::string problem;
        check(messages(log, problem) == std::vector<std::string>{"Richiesta elevazione UAC e avvio installer.",
                                                                 "Installer terminato. ExitCode=7"},
              "installer lines");
        DeleteFileW(log.c_str());
        // RunInstaller hands back the installer's exit code or the shell's start error through the
        // same number; the log line tells which it was. ERROR_FILE_NOT_FOUND is the 2 in the line
        // expected below.
        const std::uint32_t missing = updater.RunInstaller(dir + L"\\nothing.exe", L"x.log", log);
        check(missing == ERROR_FILE_NOT_FOUND, "missing installer: the shell's error " + std::to_string(missing));
        const std::vector<std::string> failed = messages(log, problem);
        check(failed.size() == 2 && failed[1] == "Avvio installer fallito. Win32=2", "start failure line: " + join(failed));
    }

    // The program itself: no version block, a manifest that never asks for elevation.
    {
        const std::wstring program = bin + L"\\morvane_updater.exe";
        DWORD handle = 0;
        // The size is also 0 when the file cannot be found. The manifest check below covers that
        // case, since its text stays empty when the program does not load.
        check(GetFileVersionInfoSizeW(program.c_str(), &handle) == 0, "no version block");
        // Maps the program as data, so that its resources can be read without running any of its
        // code.
        const HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        // Type 24 is RT_MANIFEST and type 14, asked for below, is RT_GROUP_ICON.
        const HRSRC manifest = module ? FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)) : nullptr;
        // The length comes from SizeofResource because resource data is not bound to end with a
        // zero.
        const std::string text = manifest ? std::string(static_cast<const char *>(LockResource(LoadResource(module, manifest))),
                                                        SizeofResource(module, manifest))
                                          : std::string();
        check(text.find("level=\"asInvoker\" uiAccess=\"false\"") != std::string::npos, "manifest asks for asInvoker");
        check(!module || !FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), "no icon");
        if (module)
            FreeLibrary(module);
    }
    {
        DeleteFileW(log.c_str());
        check(runAndWait(bin + L"\\morvane_updater.exe", L"") == 2, "no arguments: exit 2");
        check(!exists(log), "no arguments: no log");

        // A file left by an earlier run in the same folder would look like a restarted host.
        DeleteFileW((host + L".args").c_str());
        const std::wstring common = L" --app \"" + host + L"\" --log \"" + log + L"\" --inno-log \"" + dir + L"\\setup.log\"";
        const DWORD pid = endedPid(fake);
        DWORD code = runAndWait(bin + L"\\morvane_updater.exe",
                                L"--installer \"" + installer7 + L"\" --pid " + std::to_wstring(pid) + common);
        check(code == 7, "installer 7: updater exits 7, got " + std::to_string(code));
        // Leaves a host started by mistake some time to write its ".args" file before its absence
        // is checked.
        Sleep(300);
        check(!exists(host + L".args"), "installer 7: host not restarted");

        DeleteFileW(log.c_str());
        // The id is passed as one quoted argument with a leading blank; the updater has to accept
        // it and carry out the full run.
        code = runAndWait(bin + L"\\morvane_updater.exe",
                          L"--installer \"" + installer0 + L"\" --pid \" " + std::to_wstring(pid) + L"\"" + common);
        check(code == 0, "installer 0: updater exits 0, got " + std::to_string(code));
        // The host may still be starting when the updater exits, so its file is awaited for up to
        // 100 times 50 ms, five seconds.
        for (int i = 0; i < 100 && readBytes(host + L".args").empty(); ++i)
            Sleep(50);
        const std::string hostLine = readBytes(host + L".args");
        // The names chosen by this test contain single hyphens at most, so "--" would point to a
        // switch handed on to the host.
        check(!hostLine.empty() && hostLine.find("--") == std::string::npos, "host restarted without arguments: " + hostLine);
        std::string problem;
        const std::vector<std::string> lines = messages(log, problem);
        const std::vector<std::string> expected{"MORVANEUpdater.exe avviato.",
                                                "Installer: " + utf8(installer0),
                                                "Applicazione: " + utf8(host),
                                                "Processo MORVANE già terminato.",
                                                "Richiesta elevazione UAC e avvio installer.",
                                                "Installer terminato. ExitCode=0",
                                                "MORVANE riavviato."};
        check(problem.empty() && lines == expected, "full run log: " + join(lines) + problem);
    }

    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
