#pragma once

#include "pages/safe/safe_view.h"

class QComboBox;
class QLabel;
class QPushButton;
class SafeScreen;

// A loaded import file: its columns mapped to the entry's fields, the plan of what would be added,
// and confirming or cancelling. Titles only: a password of the file is never shown.
class SafeImportView final : public SafeView
{
    Q_OBJECT

public:
    explicit SafeImportView(SafeScreen &screen);

    void refresh() override;

    // The four fields in the order of their drop-downs.
    static const QStringList &fields();

private:
    void fillChoices(QComboBox *choice, int column);

    QLabel *m_heading;
    QLabel *m_summary;
    QList<QComboBox *> m_choices;
    QWidget *m_warnings;
    QLabel *m_counts;
    QLabel *m_rejected;
    QLabel *m_previewHeading;
    QWidget *m_titles;
    QLabel *m_saved;
    QPushButton *m_confirm;
    QPushButton *m_cancel;
    QStringList m_filledHeaders; // the drop-downs' items were made from these
};
