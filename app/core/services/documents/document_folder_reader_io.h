#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// One accepted file of a folder tree: its own name, its path below the chosen folder ("/"
// between pieces, no leading "/") and its whole content.
struct FolderDocumentFile
{
    QString name;
    QString relativePath;
    QByteArray bytes;
};

// How a chosen folder maps to customers: the folder is one customer's, or each first-level
// subfolder is a customer's.
enum class FolderImportMode { customerFolder, parentFolder };

namespace folder_reader {
// Every accepted file is held in memory until it is stored: a tree larger than this is refused
// before anything is read.
constexpr qint64 kMaxTreeBytes = qint64(2) * 1024 * 1024 * 1024;
// Listing and reading run off the UI thread; `progress(read, total)` is called on the caller's
// thread as files are read.
using Progress = std::function<void(int read, int total)>;
} // namespace folder_reader

// The accepted files of the whole tree, links not followed; empty when the folder does not
// exist. Fails with AppException when the tree is too large or a file cannot be read.
QCoro::Task<QList<FolderDocumentFile>> readDocumentsFromFolder(QString path, folder_reader::Progress progress = {});

// The last non-blank piece of a path, "\" or "/" separated; the path itself without one.
QString folderNameFromPath(const QString &path);

// The text offered to the folder-name matcher for one file of the tree.
QString customerKeyFor(FolderImportMode mode, const QString &folderName, const QString &relativePath);
