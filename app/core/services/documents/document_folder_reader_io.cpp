#include "services/documents/document_folder_reader_io.h"

#include "services/documents/document_service.h"
#include "utils/app_exception.h"
#include "utils/run_on_thread.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {

struct Listed
{
    QString absolutePath;
    QString name;
    QString relativePath;
    qint64 size = 0;
};

struct Listing
{
    QList<Listed> files;
    qint64 totalBytes = 0;
};

Listing listTree(const QString &root)
{
    Listing listing;
    const QString base = QDir(root).absolutePath();
    QDirIterator it(base, QDir::Files | QDir::NoSymLinks | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || !info.isFile())
            continue;
        const QString name = info.fileName();
        if (!name.contains(u'.') || !DocumentService::kPickExtensions.contains(DocumentService::extensionOf(name)))
            continue;
        QString relative = info.absoluteFilePath();
        if (relative.startsWith(base))
            relative = relative.mid(base.size());
        relative.replace(u'\\', u'/');
        while (relative.startsWith(u'/'))
            relative.remove(0, 1);
        listing.files.append({info.absoluteFilePath(), name, relative, info.size()});
        listing.totalBytes += info.size();
    }
    return listing;
}

// A batch of files read on one thread: the bytes, or the name of the file that failed.
struct Batch
{
    QList<QByteArray> contents;
    QString failedName;
};

constexpr qint64 kBatchBytes = 32 * 1024 * 1024;
constexpr int kBatchFiles = 64;

} // namespace

QCoro::Task<QList<FolderDocumentFile>> readDocumentsFromFolder(QString path, folder_reader::Progress progress)
{
    QList<FolderDocumentFile> files;
    if (path.isEmpty() || !QFileInfo(path).isDir())
        co_return files;

    auto listing = runOnThread<Listing>([path] { return listTree(path); }, std::chrono::milliseconds(-1));
    const std::optional<Listing> listed = co_await std::move(listing);
    if (!listed || listed->files.isEmpty())
        co_return files;
    if (listed->totalBytes > folder_reader::kMaxTreeBytes)
        throw AppException(QStringLiteral("La cartella contiene più di 2 GB di documenti: scegli una cartella più piccola."));

    const int total = int(listed->files.size());
    if (progress)
        progress(0, total);
    int next = 0;
    while (next < total) {
        // Files are read one after the other, a batch at a time, so progress shows between batches.
        QList<Listed> batch;
        qint64 bytes = 0;
        while (next < total && batch.size() < kBatchFiles && (batch.isEmpty() || bytes < kBatchBytes)) {
            batch.append(listed->files.at(next));
            bytes += listed->files.at(next).size;
            ++next;
        }
        auto reading = runOnThread<Batch>(
            [batch] {
                Batch read;
                for (const Listed &file : batch) {
                    QFile in(file.absolutePath);
                    if (!in.open(QIODevice::ReadOnly)) {
                        read.failedName = file.relativePath;
                        return read;
                    }
                    read.contents.append(in.readAll());
                }
                return read;
            },
            std::chrono::milliseconds(-1));
        const std::optional<Batch> read = co_await std::move(reading);
        if (!read || !read->failedName.isEmpty())
            throw AppException(QStringLiteral("Impossibile leggere il file ") + (read ? read->failedName : QString())
                               + u'.');
        for (qsizetype i = 0; i < batch.size(); ++i)
            files.append({batch.at(i).name, batch.at(i).relativePath, read->contents.at(i)});
        if (progress)
            progress(next, total);
    }
    co_return files;
}

QString folderNameFromPath(const QString &path)
{
    const QStringList pieces = QString(path).replace(u'\\', u'/').split(u'/');
    for (qsizetype i = pieces.size() - 1; i >= 0; --i) {
        if (!pieces.at(i).trimmed().isEmpty())
            return pieces.at(i);
    }
    return path;
}

QString customerKeyFor(FolderImportMode mode, const QString &folderName, const QString &relativePath)
{
    if (mode == FolderImportMode::customerFolder)
        return folderName;
    QStringList pieces;
    for (const QString &piece : QString(relativePath).replace(u'\\', u'/').split(u'/')) {
        if (!piece.trimmed().isEmpty())
            pieces.append(piece);
    }
    return pieces.size() >= 2 ? pieces.first() : QString();
}
