#pragma once

#include <QString>

class QLabel;
class QPalette;
class QWidget;

// A round badge in the highlight colour with a number (an alarm area's or zone's, a switch
// port's); screen readers read the number.
QLabel *numberBadge(int number, const QPalette &palette, const QString &objectName, QWidget *parent);
