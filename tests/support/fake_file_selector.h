#pragma once

#include "platform/file_selector.h"

#include <QList>

// Scripted file dialogs: each call takes the next answer queued for its kind (none queued: the
// user cancels) and is recorded with its title and filter. Saved files are kept in `saved`.
class FakeFileSelector final : public QObject, public FileSelector
{
    Q_OBJECT
    Q_INTERFACES(FileSelector)

public:
    struct Call
    {
        QString kind; // "openFile", "openFiles", "saveFile", "directory"
        QString title;
        QStringList extensions;
        QString suggestedName;
    };
    struct Saved
    {
        QString path;
        QByteArray bytes;
        Access access = Access::Default;
    };

    QCoro::Task<std::optional<QString>> openFile(QString title, QStringList extensions) override;
    QCoro::Task<QStringList> openFiles(QString title, QStringList extensions) override;
    QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName, QByteArray bytes,
                                                 Access access = Access::Default) override;
    QCoro::Task<std::optional<QString>> directory(QString title) override;

    QList<QStringList> openAnswers;    // for openFile (first path) and openFiles
    QList<QString> saveAnswers;        // the path "chosen" in the save dialog
    bool failSave = false;             // the write fails once a path was chosen
    QList<QString> directoryAnswers;
    QList<Call> calls;
    QList<Saved> saved;
};
