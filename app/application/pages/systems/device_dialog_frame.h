#pragma once

#include <QColor>
#include <QString>

class BusySpinner;
class DeviceForm;
class QDialog;
class QPushButton;
class QVBoxLayout;

// What both device dialogs share around their form: the title, the scrolling form at most
// 720 px wide, "Annulla" and the save button, and how saving shows.
struct DeviceDialogFrame
{
    DeviceForm *form = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *saveButton = nullptr;
    BusySpinner *saveProgress = nullptr;
    QString saveIcon;
    QString saveLabel;
    QString savingLabel; // empty: the label stays while saving
    QColor iconColor;

    // Lays out `dialog` around `form`; the save button shows `saveIcon` and `saveLabel`.
    static DeviceDialogFrame build(QDialog *dialog, const QString &title, DeviceForm *form, const QString &saveIcon,
                                   const QString &saveLabel, const QString &savingLabel);
    void showSaving(bool saving);
};
