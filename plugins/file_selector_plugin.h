#pragma once

#include "platform/file_selector.h"

#include <QFileDialog>
#include <QObject>

namespace morvane::plugins {

// The system's file dialogs, modal to the active window.
class FileSelectorPlugin final : public QObject, public FileSelector
{
    Q_OBJECT
    Q_INTERFACES(FileSelector)

public:
    using QObject::QObject;
    QCoro::Task<std::optional<QString>> openFile(QString title, QStringList extensions) override;
    QCoro::Task<QStringList> openFiles(QString title, QStringList extensions) override;
    QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName, QByteArray bytes,
                                                 Access access = Access::Default) override;
    QCoro::Task<std::optional<QString>> directory(QString title) override;

    // "File (*.pdf *.PDF ...)" for the extensions; empty when every file is allowed.
    static QString nameFilter(const QStringList &extensions);
    // Where the next dialog opens: the folder last chosen in this run, else the user's documents
    // folder, else the home folder.
    static QString startFolder();
    // Writes the whole file or nothing; throws AppException on failure.
    static void writeFile(const QString &path, const QByteArray &bytes, Access access = Access::Default);

private:
    static void remember(const QString &chosen, bool isFolder);
    QCoro::Task<QStringList> run(QString title, QFileDialog::FileMode mode, QStringList extensions);
};

} // namespace morvane::plugins
