/*
 * Shows file dialogs as coroutines and writes the file the user chose to save. The three open
 * functions share run, which shows the dialog, suspends until it is answered and returns the
 * chosen paths; saveFile follows the same steps itself and then calls writeFile. Both start in
 * startFolder and pass the choice to remember, so one dialog's folder carries over to the next. A
 * cancelled dialog gives an empty result, while a failed write throws AppException.
 */
#include "file_selector_plugin.h"

#include "utils/app_exception.h"
#include "screen/dialog_wait.h"

#include <QApplication>
#include <QPointer>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace morvane::plugins {

// Builds the dialog's filter text: {".pdf", "PDF", " "} becomes "File (*.pdf *.PDF)", since
// leading dots go, blanks are skipped and duplicates are merged. With no usable extension the
// result is empty and run sets no filter.
QString FileSelectorPlugin::nameFilter(const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions) {
        QString clean = extension.trimmed();
        while (clean.startsWith(u'.'))
            clean.remove(0, 1);
        if (clean.isEmpty())
            continue;
        // Dialog filters match case-sensitively on Linux; users have "SCAN.PDF" as often as "scan.pdf".
        patterns << QStringLiteral("*.") + clean.toLower() << QStringLiteral("*.") + clean.toUpper();
    }
    patterns.removeDuplicates();
    if (patterns.isEmpty())
        return {};
    return QStringLiteral("File (") + patterns.join(u' ') + u')';
}

namespace {

// The folder the user last chose a file or folder in, for this run.
QString s_lastFolder;

// The window the dialog belongs to: the active one, unless it is already closing (a dialog just
// answered is still the active window until it goes, and would take its child with it).
QWidget *dialogParent()
{
    QWidget *active = QApplication::activeWindow();
    return active && active->isVisible() ? active : nullptr;
}

} // namespace

QString FileSelectorPlugin::startFolder()
{
    // Tested on each call, because the remembered folder may have been deleted or unmounted since.
    // The documents folder comes next, then the home folder.
    if (!s_lastFolder.isEmpty() && QFileInfo(s_lastFolder).isDir())
        return s_lastFolder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void FileSelectorPlugin::remember(const QString &chosen, bool isFolder)
{
    if (!chosen.isEmpty())
        s_lastFolder = isFolder ? chosen : QFileInfo(chosen).absolutePath();
}

void FileSelectorPlugin::writeFile(const QString &path, const QByteArray &bytes, Access access)
{
    // Bytes go to a temporary file that replaces the target on commit. When an earlier step
    // throws, an existing file at the path keeps its contents.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw AppException(QStringLiteral("Impossibile salvare il file: ") + file.errorString());
    // On the temporary file, before the rename: the file never shows under its name readable by others.
    if (access == Access::OwnerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        throw AppException(QStringLiteral("Impossibile salvare il file: permessi non applicabili."));
    }
    if (!file.commit())
        throw AppException(QStringLiteral("Impossibile salvare il file: ") + file.errorString());
}

// Parameters are taken by value because the coroutine outlives the call that started it;
// references could dangle after the suspension.
QCoro::Task<QStringList> FileSelectorPlugin::run(QString title, QFileDialog::FileMode mode, QStringList extensions)
{
    // The parent window owns the dialog and may delete it during the wait. QPointer then turns
    // null, and the call ends like a cancelled one.
    QPointer<QFileDialog> dialog = new QFileDialog(dialogParent(), title);
    // The dialog must survive its own closing, because selectedFiles is read afterwards.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // Never the program's working folder: the user's documents, or where they were last.
    dialog->setDirectory(startFolder());
    dialog->setFileMode(mode);
    if (mode == QFileDialog::Directory)
        dialog->setOption(QFileDialog::ShowDirsOnly);
    const QString filter = nameFilter(extensions);
    if (!filter.isEmpty())
        dialog->setNameFilter(filter);
    DialogWait wait(dialog);
    // open returns at once; the coroutine suspends at co_await and the event loop keeps running.
    dialog->open();
    const int result = co_await wait;
    QStringList files;
    if (dialog) {
        if (result == QDialog::Accepted)
            files = dialog->selectedFiles();
        // Deletion waits for the event loop, so the dialog is not destroyed in the middle of its
        // own event handling.
        dialog->deleteLater();
    }
    if (!files.isEmpty())
        remember(files.first(), mode == QFileDialog::Directory);
    co_return files;
}

QCoro::Task<std::optional<QString>> FileSelectorPlugin::openFile(QString title, QStringList extensions)
{
    const QStringList files = co_await run(std::move(title), QFileDialog::ExistingFile, std::move(extensions));
    if (files.isEmpty())
        co_return std::nullopt;
    co_return files.first();
}

QCoro::Task<QStringList> FileSelectorPlugin::openFiles(QString title, QStringList extensions)
{
    co_return co_await run(std::move(title), QFileDialog::ExistingFiles, std::move(extensions));
}

QCoro::Task<std::optional<QString>> FileSelectorPlugin::directory(QString title)
{
    const QStringList folders = co_await run(std::move(title), QFileDialog::Directory, {});
    if (folders.isEmpty())
        co_return std::nullopt;
    co_return folders.first();
}

// Returns the path once the file is written, or nullopt when the user cancels. The bytes are held
// by the coroutine while the dialog is open.
QCoro::Task<std::optional<QString>> FileSelectorPlugin::saveFile(QString title, QString suggestedName, QByteArray bytes,
                                                                 Access access)
{
    QPointer<QFileDialog> dialog = new QFileDialog(dialogParent(), title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(startFolder());
    dialog->selectFile(suggestedName);
    DialogWait wait(dialog);
    dialog->open();
    const int result = co_await wait;
    QString path;
    if (dialog) {
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            path = dialog->selectedFiles().first();
        dialog->deleteLater();
    }
    if (path.isEmpty())
        co_return std::nullopt;
    // Remembered before writing, so the next dialog opens in this folder even if writeFile throws.
    remember(path, false);
    writeFile(path, bytes, access);
    co_return path;
}

} // namespace morvane::plugins
