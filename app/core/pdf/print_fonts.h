#pragma once

#include <QFont>
#include <QString>

#include <QCoroTask>

// The fonts of printed documents: Roboto Regular as the base, Roboto Bold as the bold font.
struct PdfTheme
{
    QString baseFamily;
    QString boldFamily;

    QFont base(qreal pointSize) const;
    QFont bold(qreal pointSize) const;
};

// Dots per inch of every printed document's PDF writer.
constexpr int kPdfResolution = 1200;

// Loads the two font files of the application's assets once per process and registers them.
class PrintFonts final
{
public:
    // Reads "assets/fonts/roboto-regular.ttf" and "roboto-bold.ttf" under the asset folder;
    // a missing or unreadable file throws AppException. Later calls reuse the first load.
    static QCoro::Task<PdfTheme> load();

    // The folder that holds "assets/": the one set here, else the folder app.so was loaded
    // from (the data folder), else MORVANE_DATA_DIR.
    static QString dataDirectory();
    static void setDataDirectory(QString path);
};
