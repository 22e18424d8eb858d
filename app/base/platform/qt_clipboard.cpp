#include "platform/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <stdexcept>

namespace {

QClipboard *systemClipboard()
{
    QClipboard *clipboard =
        qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard)
        throw std::runtime_error("no clipboard in a program without a GUI");
    return clipboard;
}

// A registry DWORD as Windows reads it from a clipboard format: four little-endian bytes.
QByteArray dword(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xff);
    return bytes;
}

QString windowsFormat(const char *name)
{
    return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(QLatin1String(name));
}

} // namespace

QMimeData *QtClipboard::mimeDataFor(const QString &text, bool secret, bool windows)
{
    auto *data = new QMimeData;
    data->setText(text);
    if (!secret)
        return data;
    if (windows) {
        // Its presence alone keeps monitors away; the two values switch off history and cloud sync.
        data->setData(windowsFormat("ExcludeClipboardContentFromMonitorProcessing"), QByteArray());
        data->setData(windowsFormat("CanIncludeInClipboardHistory"), dword(0));
        data->setData(windowsFormat("CanUploadToCloudClipboard"), dword(0));
    } else {
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    }
    return data;
}

void QtClipboard::setText(const QString &text, bool secret)
{
#ifdef Q_OS_WIN
    constexpr bool windows = true;
#else
    constexpr bool windows = false;
#endif
    systemClipboard()->setMimeData(mimeDataFor(text, secret, windows));
}

std::optional<QString> QtClipboard::text() const
{
    const QMimeData *data = systemClipboard()->mimeData();
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

void QtClipboard::clear()
{
    systemClipboard()->clear();
}
