#pragma once

#include <QString>

class QWidget;

// A page that only says "busy": a running bar without a known end in the middle of it.
QWidget *busyPage(const QString &objectName, QWidget *parent = nullptr);
