/*
 * Carries out an update in a fixed order: read the options, wait for the running application to
 * end, run the installer to its end, then start the application again. Every step reaches the
 * operating system through m_platform and writes its outcome to the log path taken from the
 * options, so no line can be logged before that path is known. A step that fails before or during
 * installation ends the run with its code, and the application is then not restarted.
 */
#include "updater.h"

namespace morvane::updater {

NativeString installerParameters(const NativeString &installerLog)
{
    // Quoted by the rules the installer splits its command line with, so a quote in the value
    // cannot end the path and add switches to an elevated run. A real path holds no quote and
    // ends in no backslash, and comes out as it stands.
    NativeString quoted = MORVANE_NATIVE("\"");
    // Length of the run of backslashes directly before the current character; those are already
    // copied to the result.
    std::size_t backslashes = 0;
    for (const NativeChar c : installerLog) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            // A run of n backslashes before a quote must become 2n + 1. With one backslash already
            // copied, two more are added, and the three read back as one backslash and a literal
            // quote.
            quoted.append(backslashes + 1, '\\');
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        quoted += c;
    }
    // Doubles a trailing run, since an odd backslash before the closing quote would make it a
    // literal one: a value ending in one backslash ends in two here.
    quoted.append(backslashes, '\\');
    quoted += '"';
    return MORVANE_NATIVE("/SILENT /NORESTART /LOG=") + quoted;
}

MORVANEUpdater::MORVANEUpdater(UpdaterPlatform &platform, UpdaterTiming timing)
    : m_platform(platform), m_timing(timing)
{
}

void MORVANEUpdater::WriteLogLine(const NativeString &logPath, const NativeString &message)
{
    m_platform.appendToFile(logPath, formatLogLine(m_platform.localTime(), toUtf8(message)));
}

bool MORVANEUpdater::WaitForApplication(std::uint32_t pid, const NativeString &logPath)
{
    std::uint32_t error = 0;
    const std::unique_ptr<WaitableProcess> process = m_platform.openProcess(pid, error);
    if (!process) {
        // The application may have ended before it could be opened, which is what this wait is
        // for, so it counts as success. Other errors leave its state unknown and stop the update.
        if (error == kNoSuchProcess) {
            WriteLogLine(logPath, MORVANE_NATIVE("Processo MORVANE già terminato."));
            return true;
        }
        WriteLogLine(logPath, MORVANE_NATIVE("Impossibile aprire il processo MORVANE. Win32=") + toNativeDecimal(error));
        return false;
    }
    WriteLogLine(logPath, MORVANE_NATIVE("Attesa chiusura completa di MORVANE PID=") + toNativeDecimal(pid));
    const std::uint32_t result = process->wait(m_timing.applicationWaitMs);
    if (result == kWaitEnded) {
        WriteLogLine(logPath, MORVANE_NATIVE("MORVANE terminato; file applicazione rilasciati."));
        // Reached only after a confirmed end; adds 700 ms by default before the installer can
        // start.
        m_platform.pause(m_timing.pauseAfterApplicationMs);
        return true;
    }
    WriteLogLine(logPath, MORVANE_NATIVE("Timeout/errore attesa MORVANE. Codice=") + toNativeDecimal(result));
    return false;
}

std::uint32_t MORVANEUpdater::RunInstaller(const NativeString &installer, const NativeString &installerLog,
                                           const NativeString &logPath)
{
    // Written before the start, which can block on the elevation prompt.
    WriteLogLine(logPath, MORVANE_NATIVE("Richiesta elevazione UAC e avvio installer."));
    InstallerStart start = m_platform.startInstaller(installer, installerLog);
    if (!start.started) {
        WriteLogLine(logPath, MORVANE_NATIVE("Avvio installer fallito. Win32=") + toNativeDecimal(start.error));
        return start.error;
    }
    // Stays 1 when there is no process to wait on, the wait fails or the exit code cannot be read,
    // so an unknown outcome is never reported as success.
    std::uint32_t code = 1;
    if (start.process && start.process->wait(kWaitForever) == kWaitEnded) {
        std::uint32_t exitCode = 1;
        if (start.process->exitCode(exitCode))
            code = exitCode;
    }
    start.process.reset();
    WriteLogLine(logPath, MORVANE_NATIVE("Installer terminato. ExitCode=") + toNativeDecimal(code));
    return code;
}

bool MORVANEUpdater::RestartApplication(const NativeString &application, const NativeString &logPath)
{
    std::uint32_t error = 0;
    if (m_platform.startApplication(application, error)) {
        WriteLogLine(logPath, MORVANE_NATIVE("MORVANE riavviato."));
        return true;
    }
    WriteLogLine(logPath, MORVANE_NATIVE("Riavvio MORVANE fallito. Win32=") + toNativeDecimal(error));
    return false;
}

std::uint32_t MORVANEUpdater::run(const std::vector<NativeString> &tokens)
{
    const UpdaterOptions options = ParseOptions(tokens);
    const auto installer = options.find(MORVANE_NATIVE("--installer"));
    const auto application = options.find(MORVANE_NATIVE("--app"));
    const auto pidText = options.find(MORVANE_NATIVE("--pid"));
    const auto log = options.find(MORVANE_NATIVE("--log"));
    const auto installerLog = options.find(MORVANE_NATIVE("--inno-log"));
    // Returns without logging, because the log path may be the option that is missing.
    if (installer == options.end() || application == options.end() || pidText == options.end()
        || log == options.end() || installerLog == options.end())
        return kExitMissingOption;
    const NativeString &logPath = log->second;

    const std::optional<std::uint32_t> pid = parseProcessId(pidText->second);
    if (!pid) {
        WriteLogLine(logPath, MORVANE_NATIVE("PID MORVANE non valido."));
        return kExitInvalidPid;
    }

    WriteLogLine(logPath, MORVANE_NATIVE("MORVANEUpdater.exe avviato."));
    WriteLogLine(logPath, MORVANE_NATIVE("Installer: ") + installer->second);
    WriteLogLine(logPath, MORVANE_NATIVE("Applicazione: ") + application->second);

    // Checked before the wait, so a missing installer fails at once instead of after up to 30
    // seconds by default.
    if (!m_platform.pathExists(installer->second)) {
        WriteLogLine(logPath, MORVANE_NATIVE("Installer non trovato o non accessibile."));
        return kExitInstallerMissing;
    }
    if (!WaitForApplication(*pid, logPath))
        return kExitWaitFailed;

    const std::uint32_t code = RunInstaller(installer->second, installerLog->second, logPath);
    // A failed start and a failing installer both arrive here as a nonzero code, which becomes the
    // updater's own exit code.
    if (code != 0) {
        WriteLogLine(logPath, MORVANE_NATIVE("Aggiornamento non completato con successo."));
        return code;
    }
    m_platform.pause(m_timing.pauseBeforeRestartMs);
    // The result is not used: a failed restart is only logged, and the exit code stays 0 because
    // the installer succeeded.
    RestartApplication(application->second, logPath);
    return 0;
}

} // namespace morvane::updater
