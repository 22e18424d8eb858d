#pragma once

#include "models/company/company.h"
#include "models/customers/customer.h"
#include "models/systems/hardware_identification.h"
#include "models/systems/security_system.h"
#include "screen/loading_page.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class BackendClient;
class CustomerService;
class DeviceService;
class HardwareIdentifyService;
class QFrame;
class QLineEdit;
class QPushButton;
class QResizeEvent;
class QVBoxLayout;
class Text;
class UnifiedSectionActions;

// Sends the photo and the code to the identification service, shows its proposal for
// correction and saves the device into the system it was opened for, or into a customer's
// system the user picks. Closes with true after a save.
class HardwareIdentifyReviewPage final : public LoadingPage
{
    Q_OBJECT

public:
    // Narrower than this, the page is compact: short title, denser fields and cards.
    static constexpr int kCompactWidth = 700;

    // The customer and the system a device found without a system goes into.
    struct HardwareAssociation
    {
        Customer customer;
        SecuritySystem system;
    };

    // Where a scanned code goes: a MAC address only as six hexadecimal pairs joined by ":" or
    // "-", or as exactly 12 hexadecimal characters that are not all digits (upper case, joined
    // by ":"); anything else whole into the serial number.
    struct ScannedValue
    {
        QString macAddress;
        QString serialNumber;
    };
    static std::optional<ScannedValue> scannedValue(const std::optional<QString> &code);

    // The device's notes, one line each: "P/N: ", "MAC: ", "IP: ", "Scan: ", "Identify
    // confidence: ", "Identify: ", "Fonti: ", each only when it has something to say.
    static QString buildNotes(const QString &partNumber, const QString &macAddress, const QString &ipAddress,
                              const std::optional<QString> &scannedCode,
                              const std::optional<HardwareIdentification> &identification);

    // `client` defaults to the process-wide backend client.
    HardwareIdentifyReviewPage(Company company, std::optional<QString> systemId, std::optional<QString> customerId,
                               std::optional<QString> systemType, std::optional<QByteArray> photo,
                               std::optional<QString> scannedCode, QWidget *parent = nullptr,
                               BackendClient *client = nullptr);
    ~HardwareIdentifyReviewPage() override;

    // Asks for the identification again (the page's load); its texts fill the fields they are not empty for.
    QCoro::Task<> identify() { return load(); }
    QCoro::Task<std::optional<HardwareAssociation>> chooseAssociation();
    QCoro::Task<> saveDevice();

    bool isIdentifying() const { return isLoading(); }
    bool isSaving() const { return m_saving; }
    bool isCompact() const { return m_compact; }
    const std::optional<QString> &errorMessage() const { return error(); }
    const std::optional<HardwareIdentification> &identification() const { return m_identification; }
    const std::optional<QString> &scannedCode() const { return m_scannedCode; }

    QLineEdit *descriptionField() const { return m_description; }
    QLineEdit *brandField() const { return m_brand; }
    QLineEdit *modelField() const { return m_model; }
    QLineEdit *partNumberField() const { return m_partNumber; }
    QLineEdit *serialNumberField() const { return m_serialNumber; }
    QLineEdit *macAddressField() const { return m_macAddress; }
    QLineEdit *ipAddressField() const { return m_ipAddress; }
    QLineEdit *locationField() const { return m_location; }
    QLineEdit *deviceRoleField() const { return m_deviceRole; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *retryButton() const { return m_retry; }
    QFrame *progressCard() const { return m_progressCard; }
    QFrame *proposalCard() const { return m_proposalCard; }
    QFrame *errorCard() const { return m_errorCard; }
    Text *titleText() const { return m_title; }
    UnifiedSectionActions *toolbar() const { return m_toolbar; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    QWidget *buildBody(QWidget *parent) override;
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    // The identification's progress and failure are cards above the fields.
    void refresh() override;

private:
    void applyScannedValue(const std::optional<QString> &code);
    QWidget *field(const QString &label, const QString &icon, QLineEdit *edit);
    QWidget *pair(QWidget *left, QWidget *right);
    void setCompact(bool compact);
    void redraw();
    void showSnackBar(const QString &text);

    std::optional<QString> m_systemId;
    std::optional<QString> m_customerId;
    std::optional<QString> m_systemType;
    std::optional<QByteArray> m_photo;
    std::optional<QString> m_scannedCode;
    BackendClient *m_client;
    // Shared with running requests, so a request outlives a page closed under it.
    std::shared_ptr<DeviceService> m_devices;
    std::shared_ptr<HardwareIdentifyService> m_identify;
    std::shared_ptr<CustomerService> m_customers;

    bool m_saving = false;
    bool m_compact = false;
    std::optional<HardwareIdentification> m_identification;

    Text *m_title = nullptr;
    UnifiedSectionActions *m_toolbar = nullptr;
    QVBoxLayout *m_column = nullptr;
    QFrame *m_progressCard = nullptr;
    QFrame *m_proposalCard = nullptr;
    Text *m_proposalTitle = nullptr;
    Text *m_evidence = nullptr;
    QFrame *m_errorCard = nullptr;
    Text *m_errorLine = nullptr;
    QPushButton *m_retry = nullptr;
    QLineEdit *m_description = nullptr;
    QLineEdit *m_brand = nullptr;
    QLineEdit *m_model = nullptr;
    QLineEdit *m_partNumber = nullptr;
    QLineEdit *m_serialNumber = nullptr;
    QLineEdit *m_macAddress = nullptr;
    QLineEdit *m_ipAddress = nullptr;
    QLineEdit *m_location = nullptr;
    QLineEdit *m_deviceRole = nullptr;
    QPushButton *m_confirm = nullptr;
    QWidget *m_confirmSpinner = nullptr;
};
