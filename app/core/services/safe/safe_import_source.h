#pragma once

#include "secure_buffer.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// A file chosen for a password import: its name and a way to read its bytes when the safe is
// open again, so nothing of it is held while the page is locked.
class SafeImportSource final
{
public:
    // Files above this are refused before and while reading.
    static constexpr qint64 kMaximumBytes = 5242880;

    using Read = std::function<QCoro::Task<morvane::safe::SecureBuffer>()>;

    SafeImportSource(QString name, Read read);

    // The system's open dialog for one csv, tsv, txt, json, xml, xlsx or 1pux file; nothing when
    // the user cancels.
    static QCoro::Task<std::optional<SafeImportSource>> pick();
    // A source reading the file at `path` (what pick answers with).
    static SafeImportSource fromPath(const QString &path);

    // The file's name without its folder; the parser picks the format by its extension.
    const QString &name() const { return m_name; }
    // The file's bytes, which wipe themselves. FormatException "File troppo grande: massimo
    // 5 MB." above the limit; whatever was read is wiped before any failure goes on.
    QCoro::Task<morvane::safe::SecureBuffer> read() const;

private:
    QString m_name;
    Read m_read;
};
