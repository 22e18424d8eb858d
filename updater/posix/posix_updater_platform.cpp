/*
 * Does the updater's system work on Linux: clock, log writes, path checks, and starting and
 * watching processes. Both programs are started through the spawn helper. The installer, and a
 * running process looked up by id, are each wrapped in a PosixProcess, which waits on a pidfd.
 * Only the installer is wrapped as a child to be reaped, so only it can yield an exit code, and
 * only after a wait has ended.
 */
#include "posix_updater_platform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace morvane::updater {

namespace {

// Through syscall() a failure gives -1 with the reason in errno, which openProcess reads straight
// afterwards.
int openPidFd(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Owns the pidfd and closes it on destruction. A negative descriptor is accepted and makes wait()
// report kWaitFailed.
class PosixProcess final : public WaitableProcess
{
public:
    // A child of ours is also reaped, so its exit status can be read.
    PosixProcess(pid_t pid, int pidFd, bool child) : m_pid(pid), m_pidFd(pidFd), m_child(child) {}
    ~PosixProcess() override
    {
        if (m_pidFd >= 0)
            close(m_pidFd);
    }

    std::uint32_t wait(std::uint32_t timeoutMs) override
    {
        if (m_pidFd < 0)
            return kWaitFailed;
        pollfd entry{m_pidFd, POLLIN, 0};
        // poll takes a signed int and treats a negative value as no limit, so long timeouts are
        // capped: 3000000000 becomes 2147483647 instead of turning negative.
        const int timeout = timeoutMs == kWaitForever ? -1 : static_cast<int>(std::min<std::uint32_t>(timeoutMs, INT_MAX));
        int ready;
        do {
            ready = poll(&entry, 1, timeout);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0)
            return kWaitTimedOut;
        if (ready < 0)
            return kWaitFailed;
        // A readable pidfd means the process has ended, so its status can be collected now. That
        // works once per child; m_reaped lets later waits skip it and keep the stored status.
        if (m_child && !m_reaped) {
            int status = 0;
            pid_t done;
            do {
                done = waitpid(m_pid, &status, 0);
            } while (done < 0 && errno == EINTR);
            if (done == m_pid) {
                m_reaped = true;
                m_status = status;
            }
        }
        return kWaitEnded;
    }

    // Needs an earlier wait() that reaped the child. For a process opened by id it returns false
    // and leaves code untouched.
    bool exitCode(std::uint32_t &code) override
    {
        if (!m_reaped)
            return false;
        // An exit with status 3 gives 3; an end by signal 9 gives 128 + 9 = 137.
        if (WIFEXITED(m_status))
            code = static_cast<std::uint32_t>(WEXITSTATUS(m_status));
        else if (WIFSIGNALED(m_status))
            code = 128u + static_cast<std::uint32_t>(WTERMSIG(m_status)); // as shells report it
        else
            return false;
        return true;
    }

private:
    pid_t m_pid;
    int m_pidFd;
    bool m_child;
    bool m_reaped = false;
    int m_status = 0;
};

// Returns 0 on success, otherwise the error number, which posix_spawn returns directly instead of
// setting errno. Use pid only after a 0.
std::uint32_t spawn(const std::string &program, const std::vector<std::string> &arguments, bool detach, pid_t &pid)
{
    // The pointers borrow the caller's strings, which outlive the call, and the list must end with
    // a null pointer.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own takes the program off the updater's controlling terminal, so a hangup
    // there does not reach it.
    if (detach)
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const int result = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return static_cast<std::uint32_t>(result);
}

} // namespace

LocalTime PosixUpdaterPlatform::localTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    LocalTime time;
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    time.year = static_cast<unsigned>(local.tm_year + 1900);
    time.month = static_cast<unsigned>(local.tm_mon + 1);
    time.day = static_cast<unsigned>(local.tm_mday);
    time.hour = static_cast<unsigned>(local.tm_hour);
    time.minute = static_cast<unsigned>(local.tm_min);
    time.second = static_cast<unsigned>(local.tm_sec);
    time.milliseconds = static_cast<unsigned>(now.tv_nsec / 1000000);
    return time;
}

void PosixUpdaterPlatform::appendToFile(const NativeString &path, const std::string &bytes)
{
    // Opened and closed per line: each line is on disk before the next step starts.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    // write may take only part of the data: if 4 of 10 bytes go out, the next round sends the
    // remaining 6 from offset 4.
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    close(fd);
}

bool PosixUpdaterPlatform::pathExists(const NativeString &path)
{
    // stat follows symbolic links, so a link whose target is gone counts as missing.
    struct stat status{};
    return stat(path.c_str(), &status) == 0;
}

std::unique_ptr<WaitableProcess> PosixUpdaterPlatform::openProcess(std::uint32_t pid, std::uint32_t &error)
{
    // Larger values are no process id here; passing them on would address process groups.
    if (pid > static_cast<std::uint32_t>(INT_MAX)) {
        error = kNoSuchProcess;
        return nullptr;
    }
    const int fd = openPidFd(static_cast<pid_t>(pid));
    if (fd < 0) {
        error = errno == ESRCH ? kNoSuchProcess : static_cast<std::uint32_t>(errno);
        return nullptr;
    }
    return std::make_unique<PosixProcess>(static_cast<pid_t>(pid), fd, false);
}

InstallerStart PosixUpdaterPlatform::startInstaller(const NativeString &installer, const NativeString &installerLog)
{
    InstallerStart start;
    pid_t pid = 0;
    // No shell is involved, so a log path containing spaces still arrives as one argument.
    const std::uint32_t result = spawn(installer, {"/SILENT", "/NORESTART", "/LOG=" + installerLog}, false, pid);
    if (result != 0) {
        start.error = result;
        return start;
    }
    // From here the installer counts as started even if no pidfd can be opened; the process object
    // then exists, but its wait() fails.
    start.started = true;
    const int fd = openPidFd(pid);
    start.process = std::make_unique<PosixProcess>(pid, fd, true);
    return start;
}

bool PosixUpdaterPlatform::startApplication(const NativeString &path, std::uint32_t &error)
{
    pid_t pid = 0;
    error = spawn(path, {}, true, pid);
    return error == 0;
}

void PosixUpdaterPlatform::pause(std::uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace morvane::updater
