#pragma once

#include "models/company/company.h"
#include "screen/task_scope.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class Text;
class UnifiedSectionActions;

// "Morvane Identify AI": collects a label photo and/or a code, scanned or typed, and opens the
// review page with them. Opened with the company alone from the systems page, or with a system,
// its customer and its type from a system's devices.
class HardwareIdentifyPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPhotoQuality = 88;
    static constexpr int kPhotoMaxWidth = 2200;

    HardwareIdentifyPage(Company company, std::optional<QString> systemId = std::nullopt,
                         std::optional<QString> customerId = std::nullopt,
                         std::optional<QString> systemType = std::nullopt, QWidget *parent = nullptr);
    ~HardwareIdentifyPage() override;

    // A photo from the camera; where there is none, an image file chosen instead, stored as a
    // JPEG of quality 88 at most 2200 pixels wide. A cancel changes nothing.
    QCoro::Task<> takePhoto();
    // Opens the scanner and puts the code it returns into the code field.
    QCoro::Task<> scanCode();
    // Opens the review page with the photo and the code, which must not both be missing.
    void continueWithCode();

    // An image file's picture as the photo is kept: JPEG of quality 88, at most 2200 pixels
    // wide. Empty when the file is no readable picture.
    static QByteArray photoFromImageFile(const QString &path);

    const Company &company() const { return m_company; }
    const std::optional<QString> &systemId() const { return m_systemId; }
    const std::optional<QString> &customerId() const { return m_customerId; }
    const std::optional<QString> &systemType() const { return m_systemType; }
    const std::optional<QByteArray> &photo() const { return m_photo; }
    QLineEdit *codeField() const { return m_code; }
    QPushButton *photoButton() const { return m_photoButton; }
    QPushButton *scanButton() const { return m_scanButton; }
    QPushButton *identifyButton() const { return m_identifyButton; }
    QWidget *photoRow() const { return m_photoRow; }
    UnifiedSectionActions *toolbar() const { return m_toolbar; }

private:
    void setPhoto(QByteArray jpeg);
    void showSnackBar(const QString &literal, const QString &data = {});

    Company m_company;
    std::optional<QString> m_systemId;
    std::optional<QString> m_customerId;
    std::optional<QString> m_systemType;
    std::optional<QByteArray> m_photo;

    UnifiedSectionActions *m_toolbar = nullptr;
    QLineEdit *m_code = nullptr;
    QPushButton *m_scanButton = nullptr;
    QPushButton *m_photoButton = nullptr;
    QPushButton *m_identifyButton = nullptr;
    QWidget *m_photoRow = nullptr;

private:
    TaskScope m_scope; // last: ends the running work first
};
