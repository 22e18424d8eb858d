#pragma once

#include <QString>

class QVBoxLayout;
class QWidget;

// A see-through widget named `objectName` with a column at most 900 wide in its middle (16 around,
// 24 under it), its rows 12 apart: the body of a page that reads as one column on a wide window.
struct CentredColumn
{
    QWidget *content = nullptr;
    QWidget *holder = nullptr; // the column's widget
    QVBoxLayout *column = nullptr;
};

CentredColumn centredColumn(const QString &objectName);
