#pragma once

#include "services/systems/device_service.h"

#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class Text;

// The fields both device dialogs show, top to bottom: module, type with its suggestion chips,
// name, brand and model, serial number, location, zone (only under the alarm module) and notes.
// The dialogs differ in icons, hints, the chips' caption, the zone label and whether a new
// module empties the type.
class DeviceForm final : public QWidget
{
    Q_OBJECT

public:
    struct Options
    {
        bool decorated = false; // icons before module and type, hints, the chips' caption
        bool clearTypeOnModuleChange = false;
        QString zoneLabel;
    };

    DeviceForm(Options options, QString moduleCode, QWidget *parent = nullptr);

    const QString &moduleCode() const { return m_moduleCode; }
    // Picks a module as the list would.
    void chooseModule(const QString &moduleCode);
    // Brand, model, serial number, location, zone and notes as typed, into `values`.
    void readDetails(DeviceService::DeviceValues &values) const;

    QComboBox *moduleBox() const { return m_moduleBox; }
    QLineEdit *typeField() const { return m_type; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *brandField() const { return m_brand; }
    QLineEdit *modelField() const { return m_model; }
    QLineEdit *serialField() const { return m_serial; }
    QLineEdit *locationField() const { return m_location; }
    QLineEdit *zoneField() const { return m_zone; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QWidget *chips() const { return m_chips; }

private:
    QLineEdit *lineField(const QString &objectName, const QString &label, const QString &hint);
    void rebuildChips();
    void updateZone();

    Options m_options;
    QString m_moduleCode;
    QVBoxLayout *m_column = nullptr;
    QComboBox *m_moduleBox = nullptr;
    QLineEdit *m_type = nullptr;
    QWidget *m_chips = nullptr;
    int m_chipsIndex = 0;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_brand = nullptr;
    QLineEdit *m_model = nullptr;
    QLineEdit *m_serial = nullptr;
    QLineEdit *m_location = nullptr;
    Text *m_zoneLabel = nullptr;
    QLineEdit *m_zone = nullptr;
    QPlainTextEdit *m_notes = nullptr;
};
