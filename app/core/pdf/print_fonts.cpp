/*
 * Finds the asset folder, registers the two print fonts with Qt and hands out their family names,
 * from which fonts of any size are made. The folder override and the loaded theme are process-wide
 * state that lives in two function-local statics. Changing the folder empties the theme, so the
 * next load reads from the new place.
 */
#include "pdf/print_fonts.h"

#include "utils/app_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QStringList>

#include <optional>

#if defined(Q_OS_UNIX)
#include <dlfcn.h>
#endif

namespace {

std::optional<QString> &dataDirectoryOverride()
{
    static std::optional<QString> path;
    return path;
}

std::optional<PdfTheme> &cachedTheme()
{
    static std::optional<PdfTheme> theme;
    return theme;
}

QString registerFont(const QString &fileName)
{
    const QString path = QDir(PrintFonts::dataDirectory()).filePath(QStringLiteral("assets/fonts/") + fileName);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppException(QStringLiteral("Font di stampa non leggibile: ") + path);
    // The family name is taken from the font data, not from the file name. A failed registration
    // gives a negative id, which is tested together with an empty family list.
    const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (id < 0 || families.isEmpty())
        throw AppException(QStringLiteral("Font di stampa non valido: ") + path);
    return families.first();
}

QFont makeFont(const QString &family, qreal pointSize, QFont::Weight weight)
{
    QFont font(family);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    // Unhinted outlines keep the measured widths equal to the printed ones at any resolution.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

} // namespace

// The two weights come from separate files, so each pairs its own family name with the matching
// weight.
QFont PdfTheme::base(qreal pointSize) const { return makeFont(baseFamily, pointSize, QFont::Normal); }
QFont PdfTheme::bold(qreal pointSize) const { return makeFont(boldFamily, pointSize, QFont::Bold); }

QString PrintFonts::dataDirectory()
{
    if (dataDirectoryOverride())
        return *dataDirectoryOverride();
#if defined(Q_OS_UNIX)
    Dl_info info{};
    // dladdr names the binary that contains this very function. Its folder counts only if "assets"
    // lies beside it; otherwise the environment variable below decides.
    if (dladdr(reinterpret_cast<void *>(&PrintFonts::dataDirectory), &info) != 0 && info.dli_fname) {
        const QFileInfo library(QString::fromLocal8Bit(info.dli_fname));
        if (QFileInfo::exists(library.absoluteDir().filePath(QStringLiteral("assets"))))
            return library.absolutePath();
    }
#endif
    return qEnvironmentVariable("MORVANE_DATA_DIR");
}

void PrintFonts::setDataDirectory(QString path)
{
    dataDirectoryOverride() = std::move(path);
    cachedTheme().reset();
}

QCoro::Task<PdfTheme> PrintFonts::load()
{
    // Reading and registering run without suspending, so two prints started together cannot
    // both load; a failed load is not kept, so the next print tries again.
    if (!cachedTheme()) {
        // Stored only after both files are registered, so the cache never holds a theme with one
        // family missing.
        PdfTheme theme;
        theme.baseFamily = registerFont(QStringLiteral("roboto-regular.ttf"));
        theme.boldFamily = registerFont(QStringLiteral("roboto-bold.ttf"));
        cachedTheme() = theme;
    }
    // The caller gets a copy, which stays usable if the folder is changed later.
    PdfTheme theme = *cachedTheme();
    co_return theme;
}
