#pragma once

#include "pages/safe/safe_view.h"

class SafeScreen;

// An open area: its entries filtered by the search, add, the devices button, the armed export and the
// way back to the areas.
class SafeEntryListView final : public SafeView
{
    Q_OBJECT

public:
    explicit SafeEntryListView(SafeScreen &screen);

    void refresh() override;

protected:
    // Follows the wiped list without showing it: nothing stays behind.
    void followWipe() override { syncEntries(); }

private:
    void syncEntries();
    void fill();
    void filter();

    class QLabel *m_heading;
    class QLabel *m_empty;
    class QListWidget *m_list;
    class QPushButton *m_add;
    class QPushButton *m_devices;
    QWidget *m_export;
    class QPushButton *m_exportFile;
    class QPushButton *m_exportCancel;
    quint64 m_filled = ~quint64(0);
};
