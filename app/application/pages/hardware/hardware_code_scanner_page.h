#pragma once

#include "services/systems/hardware_code_reader.h"
#include "screen/task_scope.h"

#include <QList>
#include <QWidget>

#include <QCoroTask>

class QPushButton;
class UnifiedSectionActions;

// "Scansiona hardware": reads a QR code, bar code or Data Matrix and closes with its text, or
// with nothing when the user goes back. This desktop has no camera, so the view offers a
// picture of the label to read instead, and the torch and camera switch stay disabled.
class HardwareCodeScannerPage final : public QWidget
{
    Q_OBJECT

public:
    explicit HardwareCodeScannerPage(QWidget *parent = nullptr);
    ~HardwareCodeScannerPage() override;

    // One detection of the reader: the first code whose trimmed text is not empty closes the
    // page with that text; once one did, every further detection is ignored.
    void onDetect(const QList<HardwareCodeReader::Code> &codes);

    // Asks for a picture of the label and reads the codes on it off the UI thread.
    QCoro::Task<> chooseImage();

    bool hasReturned() const { return m_returned; }
    QPushButton *chooseImageButton() const { return m_chooseImage; }
    UnifiedSectionActions *toolbar() const { return m_toolbar; }

private:
    void showSnackBar(const QString &literal, const QString &data = {});

    bool m_returned = false;
    bool m_reading = false;
    UnifiedSectionActions *m_toolbar = nullptr;
    QPushButton *m_chooseImage = nullptr;

private:
    TaskScope m_scope; // last: ends the running work first
};
