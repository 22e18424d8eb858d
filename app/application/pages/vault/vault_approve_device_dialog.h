#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QPushButton;

// Approving a vault device seals the company key to its public key, so the approver first
// compares the key's fingerprint with the one the device itself shows; "Approva" stays off until
// that comparison is confirmed.
class VaultApproveDeviceDialog final : public QDialog
{
    Q_OBJECT

public:
    VaultApproveDeviceDialog(const QString &deviceName, const QString &fingerprint, QWidget *parent = nullptr);

    QCheckBox *compared() const { return m_compared; }
    QPushButton *approveButton() const { return m_approve; }

private:
    QCheckBox *m_compared = nullptr;
    QPushButton *m_approve = nullptr;
};
