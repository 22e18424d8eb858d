#pragma once

#include "models/systems/device.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QAction;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

// The fields of both credential dialogs, top to bottom: title, type, linked device (only when
// the system has devices), username, the secret value (masked, with its eye) and notes.
class VaultEntryForm final : public QWidget
{
    Q_OBJECT

public:
    // `deviceId`: the link the entry has now; it stays unless the member picks another item, so a
    // link to a device missing from `devices` survives an edit.
    VaultEntryForm(QList<Device> devices, std::optional<QString> deviceId, bool hints, QWidget *parent = nullptr);
    ~VaultEntryForm() override;

    QLineEdit *titleField() const { return m_title; }
    QLineEdit *typeField() const { return m_type; }
    QLineEdit *usernameField() const { return m_username; }
    QLineEdit *valueField() const { return m_value; }
    QPlainTextEdit *notesField() const { return m_notes; }
    // None without devices.
    QComboBox *deviceBox() const { return m_deviceBox; }
    QAction *eyeAction() const { return m_eye; }

    const std::optional<QString> &deviceId() const { return m_deviceId; }
    bool isValueMasked() const { return m_masked; }
    void toggleMasking();
    // Empties the secret value and its undo history.
    void clearValue();

private:
    std::optional<QString> m_deviceId;
    bool m_masked = true;
    QLineEdit *m_title = nullptr;
    QLineEdit *m_type = nullptr;
    QComboBox *m_deviceBox = nullptr;
    QLineEdit *m_username = nullptr;
    QLineEdit *m_value = nullptr;
    QAction *m_eye = nullptr;
    QPlainTextEdit *m_notes = nullptr;
};
