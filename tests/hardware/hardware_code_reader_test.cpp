#include "runner/test_entry.h"
#include "services/systems/hardware_code_reader.h"
#include "support/await.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QImage>
#include <QTest>

namespace {

// A code drawn as a label would show it: black on white, with a quiet zone around it.
QImage picture(ZXing::BarcodeFormat format, const QString &text, int width, int height)
{
    ZXing::MultiFormatWriter writer(format);
    writer.setMargin(10);
    const ZXing::BitMatrix bits = writer.encode(text.toStdString(), width, height);
    QImage image(bits.width() + 40, bits.height() + 40, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)
            if (bits.get(x, y))
                image.setPixel(x + 20, y + 20, qRgb(0, 0, 0));
    return image;
}

QStringList textsOf(const QList<HardwareCodeReader::Code> &codes)
{
    QStringList texts;
    for (const HardwareCodeReader::Code &code : codes)
        texts.append(code.text);
    return texts;
}

} // namespace

// Label pictures made here with the library's writer: the ten kinds a label carries are read,
// any other kind is not, and ITF only in its 14-digit shipping form.
class HardwareCodeReaderTest final : public QObject
{
    Q_OBJECT

private slots:
    void readsTheLabelKinds_data();
    void readsTheLabelKinds();
    void severalCodesInOnePicture();
    void nothingInABlankOrNullPicture();
};

void HardwareCodeReaderTest::readsTheLabelKinds_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("read");
    const auto row = [](const char *name, ZXing::BarcodeFormat format, const char *text, bool read, bool square) {
        QTest::newRow(name) << int(format) << QString::fromLatin1(text) << (square ? 240 : 480) << (square ? 240 : 120)
                            << read;
    };
    row("QR code", ZXing::BarcodeFormat::QRCode, "MAC 00:1A:2B:3C:4D:5E", true, true);
    row("Data Matrix", ZXing::BarcodeFormat::DataMatrix, "SN0042-7781", true, true);
    row("EAN-13", ZXing::BarcodeFormat::EAN13, "4006381333931", true, false);
    row("ITF-14", ZXing::BarcodeFormat::ITF, "15400141288763", true, false);
    row("Code 128", ZXing::BarcodeFormat::Code128, "PN-DS-2CD2143", true, false);
    row("ITF of 10 digits", ZXing::BarcodeFormat::ITF, "0123456789", false, false);
    row("Aztec", ZXing::BarcodeFormat::Aztec, "AZTEC-LABEL", false, true);
    row("PDF417", ZXing::BarcodeFormat::PDF417, "PDF-LABEL-1", false, false);
    row("Codabar", ZXing::BarcodeFormat::Codabar, "A40156B", false, false);
}

void HardwareCodeReaderTest::readsTheLabelKinds()
{
    QFETCH(int, format);
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, read);
    const QImage image = picture(ZXing::BarcodeFormat(format), text, width, height);
    const QStringList found = textsOf(HardwareCodeReader::readCodes(image));
    QCOMPARE(found, read ? QStringList{text} : QStringList{});
    // Off the UI thread it reads the same.
    QCOMPARE(textsOf(awaitTask(HardwareCodeReader::readCodesInBackground(image))), found);
}

void HardwareCodeReaderTest::severalCodesInOnePicture()
{
    const QImage qr = picture(ZXing::BarcodeFormat::QRCode, QStringLiteral("FIRST-QR"), 200, 200);
    const QImage ean = picture(ZXing::BarcodeFormat::EAN13, QStringLiteral("4006381333931"), 400, 120);
    QImage both(qr.width() + ean.width() + 40, qMax(qr.height(), ean.height()), QImage::Format_Grayscale8);
    both.fill(Qt::white);
    for (int y = 0; y < qr.height(); ++y)
        for (int x = 0; x < qr.width(); ++x)
            both.setPixel(x, y, qr.pixel(x, y));
    for (int y = 0; y < ean.height(); ++y)
        for (int x = 0; x < ean.width(); ++x)
            both.setPixel(qr.width() + 40 + x, y, ean.pixel(x, y));
    QStringList found = textsOf(HardwareCodeReader::readCodes(both));
    found.sort();
    QCOMPARE(found, (QStringList{"4006381333931", "FIRST-QR"}));
}

void HardwareCodeReaderTest::nothingInABlankOrNullPicture()
{
    QImage blank(300, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QVERIFY(HardwareCodeReader::readCodes(blank).isEmpty());
    QVERIFY(HardwareCodeReader::readCodes(QImage()).isEmpty());
}

MORVANE_TEST_MAIN(HardwareCodeReaderTest)
#include "hardware_code_reader_test.moc"
