#pragma once

#include "models/systems/device.h"

#include <QWidget>

// The areas and zones of an alarm control panel. Not built yet: the page shows the panel's
// name and says the function is not available in this build, and keeps the device and the edit
// right it was opened with, so its opener can be checked.
class AlarmControlPanelPage final : public QWidget
{
    Q_OBJECT

public:
    AlarmControlPanelPage(Device device, bool canEdit, QWidget *parent = nullptr);

    const Device &device() const { return m_device; }
    bool canEdit() const { return m_canEdit; }

private:
    Device m_device;
    bool m_canEdit;
};
