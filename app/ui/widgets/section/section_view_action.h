#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The list density control: 1, 2 or 3 lines per list row. A value that describes the control;
// inside UnifiedSectionActions it becomes the "Visualizzazione" entry (which opens the density
// dialog), placed alone it is a menu button (build()).
struct SectionViewAction
{
    int rows = 2;                       // the current density
    std::function<void(int)> onChanged; // called with the chosen density

    // "1 riga", "2 righe", "3 righe".
    static QString densityLabel(int rows);

    // The stand-alone appearance: a menu button (tooltip "Visualizzazione (1/2/3 righe)",
    // translated) listing the three densities with a radio mark on the current one.
    QWidget *build(QWidget *parent = nullptr) const;
};

// The density dialog "Visualizzazione" over `place`'s window: completes with the chosen density,
// or nothing when it was closed otherwise.
QCoro::Task<std::optional<int>> showSectionDensityDialog(QWidget *place, int rows);

// Opens the density dialog and, when a density came back and `place` is still shown, calls
// `onChanged` with it.
QCoro::Task<> chooseSectionDensity(QWidget *place, int rows, std::function<void(int)> onChanged);
