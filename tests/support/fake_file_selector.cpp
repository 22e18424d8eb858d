/*
 * Each dialog records its call first and then takes the front answer from a queue, so cancelled
 * calls show up in `calls` too. openFile and openFiles draw from the same queue, so a test must
 * queue their answers in the order the dialogs will open.
 */
#include "support/fake_file_selector.h"

#include "utils/app_exception.h"

QCoro::Task<std::optional<QString>> FakeFileSelector::openFile(QString title, QStringList extensions)
{
    calls.append({QStringLiteral("openFile"), title, extensions, {}});
    if (openAnswers.isEmpty())
        co_return std::nullopt;
    const QStringList answer = openAnswers.takeFirst();
    // An empty list in the queue is a cancel as well, which lets a test place a cancel between two
    // real answers.
    if (answer.isEmpty())
        co_return std::nullopt;
    co_return answer.first();
}

QCoro::Task<QStringList> FakeFileSelector::openFiles(QString title, QStringList extensions)
{
    calls.append({QStringLiteral("openFiles"), title, extensions, {}});
    co_return openAnswers.isEmpty() ? QStringList() : openAnswers.takeFirst();
}

QCoro::Task<std::optional<QString>> FakeFileSelector::saveFile(QString title, QString suggestedName, QByteArray bytes,
                                                               Access access)
{
    calls.append({QStringLiteral("saveFile"), title, {}, suggestedName});
    if (saveAnswers.isEmpty())
        co_return std::nullopt;
    const QString path = saveAnswers.takeFirst();
    // Thrown after the path was taken, so the next save gets the following answer and nothing is
    // added to `saved`. The switch stays on until the test resets it.
    if (failSave)
        throw AppException(QStringLiteral("Impossibile salvare il file: disco pieno"));
    saved.append({path, bytes, access});
    co_return path;
}

QCoro::Task<std::optional<QString>> FakeFileSelector::directory(QString title)
{
    calls.append({QStringLiteral("directory"), title, {}, {}});
    if (directoryAnswers.isEmpty())
        co_return std::nullopt;
    co_return directoryAnswers.takeFirst();
}
