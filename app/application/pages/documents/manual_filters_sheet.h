#pragma once

#include <QDialog>
#include <QPointer>

class ManualLibraryPage;
class QComboBox;
class QPushButton;

// "Filtri manualistica": brand, system type and manual type of the manual library. Every choice
// takes effect on the page behind at once; "Azzera filtri" resets them and stays open, "Applica"
// only closes the sheet.
class ManualFiltersSheet final : public QDialog
{
    Q_OBJECT

public:
    explicit ManualFiltersSheet(ManualLibraryPage *page, QWidget *parent = nullptr);

    QComboBox *brandChoice() const { return m_brand; }
    QComboBox *systemTypeChoice() const { return m_systemType; }
    QComboBox *manualTypeChoice() const { return m_manualType; }
    QPushButton *resetButton() const { return m_reset; }
    QPushButton *applyButton() const { return m_apply; }

private:
    // Shows the page's filters again.
    void redraw();

    QPointer<ManualLibraryPage> m_page;
    QComboBox *m_brand = nullptr;
    QComboBox *m_systemType = nullptr;
    QComboBox *m_manualType = nullptr;
    QPushButton *m_reset = nullptr;
    QPushButton *m_apply = nullptr;
};
