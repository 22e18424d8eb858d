#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// Reads the codes on a label picture: QR code, Data Matrix, Code 128, Code 39, Code 93, EAN-13,
// EAN-8, UPC-A, UPC-E and ITF-14 (an ITF of 14 digits), anywhere in the picture; no other kind.
class HardwareCodeReader final
{
public:
    struct Code
    {
        QString format; // "QRCode", "DataMatrix", "Code128", "EAN13", "ITF", ...
        QString text;

        bool operator==(const Code &other) const = default;
    };

    // The codes found, in the order the reader reports them; none for a null picture.
    static QList<Code> readCodes(const QImage &image);

    // The same off the calling thread: decoding a photo takes long enough to freeze a page.
    static QCoro::Task<QList<Code>> readCodesInBackground(QImage image);
};
