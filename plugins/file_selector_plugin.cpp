#include "file_selector_plugin.h"

#include "utils/app_exception.h"
#include "screen/dialog_wait.h"

#include <QApplication>
#include <QPointer>
#include <QSaveFile>

namespace morvane::plugins {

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

void FileSelectorPlugin::writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw AppException(QStringLiteral("Impossibile salvare il file: ") + file.errorString());
}

QCoro::Task<QStringList> FileSelectorPlugin::run(QString title, QFileDialog::FileMode mode, QStringList extensions)
{
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), title);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setFileMode(mode);
    if (mode == QFileDialog::Directory)
        dialog->setOption(QFileDialog::ShowDirsOnly);
    const QString filter = nameFilter(extensions);
    if (!filter.isEmpty())
        dialog->setNameFilter(filter);
    DialogWait wait(dialog);
    dialog->open();
    const int result = co_await wait;
    QStringList files;
    if (dialog) {
        if (result == QDialog::Accepted)
            files = dialog->selectedFiles();
        dialog->deleteLater();
    }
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

QCoro::Task<std::optional<QString>> FileSelectorPlugin::saveFile(QString title, QString suggestedName, QByteArray bytes)
{
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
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
    writeFile(path, bytes);
    co_return path;
}

} // namespace morvane::plugins
