#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

// The system's file open, save and folder dialogs. Cancelling is an empty answer, never a failure.
class FileSelector
{
public:
    virtual ~FileSelector() = default;

    // `extensions` without dots ("pdf", "csv"); empty allows every file. Answers full paths.
    virtual QCoro::Task<std::optional<QString>> openFile(QString title, QStringList extensions) = 0;
    virtual QCoro::Task<QStringList> openFiles(QString title, QStringList extensions) = 0;

    // Who may read a saved file: the system's default, or only its owner (secrets such as a
    // recovery file), set before the file appears under its name.
    enum class Access { Default, OwnerOnly };

    // Asks where to save, proposing `suggestedName`, and writes `bytes` there. Answers the path
    // written, or nothing when the user cancelled; a failed write throws AppException.
    virtual QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName, QByteArray bytes,
                                                         Access access = Access::Default) = 0;

    virtual QCoro::Task<std::optional<QString>> directory(QString title) = 0;
};

#define Morvane_FileSelector_iid "com.morvane.platform.FileSelector/1"
Q_DECLARE_INTERFACE(FileSelector, Morvane_FileSelector_iid)
