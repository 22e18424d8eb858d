#pragma once

#include "models/systems/device.h"
#include "screen/task_scope.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

// The system detail's "Dispositivi": its loading, failure with "Riprova", the empty state or one
// card per device; a member who may edit systems gets the add buttons and each card's actions
// menu. It asks for what the user chose; the page opens it.
class SystemDevicesTab final : public QWidget
{
    Q_OBJECT

public:
    explicit SystemDevicesTab(bool mayEdit, QWidget *parent = nullptr);

    // Draws the tab again for the state of the page's read.
    void showDevices(const QList<Device> &devices, bool loading, const std::optional<QString> &error);

    // The card's line under a device's name: type, brand, model, location and zone, the blank
    // ones left out, joined by " • ".
    static QString deviceSubtitle(const Device &device);

signals:
    void detailsRequested(const Device &device);
    void editRequested(const Device &device);
    void deleteRequested(const Device &device);
    void identifyRequested();
    void addRequested();
    void retryRequested();

private:
    QWidget *buildFailure(const QString &error);
    QWidget *buildEmpty();
    QWidget *buildList(const QList<Device> &devices);
    QWidget *deviceCard(const Device &device, QWidget *parent);
    // "Identifica hardware" and "Inserimento manuale", one above the other or side by side.
    QWidget *addButtons(QWidget *parent, bool stacked);

    bool m_mayEdit;
    QPointer<QWidget> m_content;

private:
    TaskScope m_scope; // last: ends the running work first
};
