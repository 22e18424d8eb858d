#pragma once

#include <QWidget>

class SafePage;

// An open area: its entries filtered by the search, add, the devices button, the armed export and the
// way back to the areas.
class SafeEntryListView final : public QWidget
{
    Q_OBJECT

public:
    explicit SafeEntryListView(SafePage *page);

    // Shows the page's state as it is now.
    void refresh();
    // Follows a replaced list of entries without showing it: a wiped list leaves nothing behind.
    void syncEntries();

private:
    SafePage *m_page;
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
