#include "services/safe/safe_import_source.h"

#include "platform/file_selector.h"
#include "platform/platform.h"
#include "utils/app_exception.h"

#include "wiping_allocator.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cstdint>
#include <vector>

namespace {

[[noreturn]] void tooLarge()
{
    throw FormatException(QStringLiteral("File troppo grande: massimo 5 MB."));
}

QCoro::Task<morvane::safe::SecureBuffer> readFile(QString path)
{
    QFile file(path);
    if (file.size() > SafeImportSource::kMaximumBytes)
        tooLarge();
    if (!file.open(QIODevice::ReadOnly))
        throw FormatException(QStringLiteral("Il file scelto non si può leggere."));
    // Collected in memory that zeroes itself on every release: a growing buffer, a failure or
    // the end of this step leave no copy behind.
    std::vector<std::uint8_t, morvane::safe::WipingAllocator<std::uint8_t>> collected;
    collected.reserve(std::size_t(file.size()));
    std::array<std::uint8_t, 65536> chunk{};
    struct ChunkWipe
    {
        std::array<std::uint8_t, 65536> &chunk;
        ~ChunkWipe() { morvane::safe::secureZero(chunk.data(), chunk.size()); }
    } chunkWipe{chunk};
    for (;;) {
        const qint64 got = file.read(reinterpret_cast<char *>(chunk.data()), qint64(chunk.size()));
        if (got < 0)
            throw FormatException(QStringLiteral("Il file scelto non si può leggere."));
        if (got == 0)
            break;
        // A file that grew since its size was checked is refused all the same.
        if (qint64(collected.size()) + got > SafeImportSource::kMaximumBytes)
            tooLarge();
        collected.insert(collected.end(), chunk.begin(), chunk.begin() + got);
    }
    co_return morvane::safe::SecureBuffer(collected.data(), collected.size());
}

} // namespace

SafeImportSource::SafeImportSource(QString name, Read read)
    : m_name(std::move(name))
    , m_read(std::move(read))
{}

QCoro::Task<std::optional<SafeImportSource>> SafeImportSource::pick()
{
    static const QStringList extensions = {QStringLiteral("csv"),  QStringLiteral("tsv"), QStringLiteral("txt"),
                                           QStringLiteral("json"), QStringLiteral("xml"), QStringLiteral("xlsx"),
                                           QStringLiteral("1pux")};
    auto choosing = Platform::fileSelector().openFile(QStringLiteral("Importa password"), extensions);
    const std::optional<QString> path = co_await std::move(choosing);
    if (!path)
        co_return std::nullopt;
    co_return fromPath(*path);
}

SafeImportSource SafeImportSource::fromPath(const QString &path)
{
    // The path is copied into each read's own frame, so the source may go before a read ends.
    return SafeImportSource(QFileInfo(path).fileName(), [path] { return readFile(path); });
}

QCoro::Task<morvane::safe::SecureBuffer> SafeImportSource::read() const
{
    return m_read();
}
