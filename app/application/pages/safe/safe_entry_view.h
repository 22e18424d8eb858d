/*
 * Declares the view of a single entry: four SafeField rows for its contents, a box of generator
 * controls with a fifth SafeField for the result, and the buttons to modify, save, delete and go
 * back.
 */
#pragma once

#include "pages/safe/safe_view.h"

class SafeScreen;

// One entry read-only (details) or in the editor, with the password generator.
class SafeEntryView final : public SafeView
{
    Q_OBJECT

public:
    explicit SafeEntryView(SafeScreen &screen);

    void refresh() override;

private:
    // Writing "class" in the member's type declares the name on the spot, so the header needs no
    // widget includes.
    class QLabel *m_heading;
    class QLabel *m_subheading;
    class SafeField *m_title;
    class SafeField *m_username;
    class SafeField *m_password;
    class SafeField *m_notes;
    class QPushButton *m_modify;
    class QWidget *m_generatorBox;
    class QPushButton *m_generatorToggle;
    class QWidget *m_generatorPanel;
    class QLabel *m_lengthLabel;
    class QSlider *m_length;
    QList<class QCheckBox *> m_options;
    class QLabel *m_noKind;
    class QPushButton *m_generate;
    class SafeField *m_generated;
    class QPushButton *m_useGenerated;
    class QCheckBox *m_confirmDelete;
    class QPushButton *m_delete;
    class QPushButton *m_save;
    class QPushButton *m_backToList;
};
