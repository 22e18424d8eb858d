#pragma once

#include "widgets/section/section_callback.h"

#include <QCoroTask>

#include <functional>

class QWidget;

// The usual controls of a list page: search toggle, density, print, refresh and delete of the
// selected rows. A value that describes them; inside UnifiedSectionActions its search button
// becomes the toolbar's and the rest become "Visualizzazione", "Stampa / Esporta PDF",
// "Aggiorna" and "Elimina selezionati" entries; placed alone it is a small group (build()).
struct StandardSectionActions
{
    bool searchOpen = false;                   // whether the page's search field is open
    SectionCallback onSearch;                  // opens or closes the page's search field
    SectionCallback onRefresh;                 // reloads the page's data
    SectionCallback onPrint;                   // optional: replaces the print of the shown texts
    SectionCallback onDeleteSelected;          // optional: deletes the selected rows
    bool canDeleteSelected = false;            // a deletable selection exists
    int viewRows = 2;                          // current list density (1, 2 or 3)
    std::function<void(int)> onViewChanged;    // optional: the chosen density

    // The stand-alone appearance: search button, density button and a menu ("Altre azioni")
    // with "Stampa / Esporta PDF", "Aggiorna" and, with onDeleteSelected, "Cancella selezionati".
    QWidget *build(QWidget *parent = nullptr) const;

    // Prints what the page shows: runs `onPrint` when given; otherwise prints the Text controls
    // of the page frame enclosing `place` (or under `place` when there is no frame), the first
    // as title ("Morvane" when there is none) and the rest as lines, through printSectionList.
    // Catches its own failures: while `place` is still shown, a snack bar says "Errore stampa: "
    // and the error text.
    static QCoro::Task<> printCurrentSection(QWidget *place, SectionCallback onPrint = {});
};
