#pragma once

#include <QList>
#include <QPointer>
#include <QString>

class QComboBox;
class QFrame;
class QGridLayout;
class QWidget;

// A section's filters as labelled choice fields in a card: three to a row where the content is
// wide enough, else one under another. The page keeps it and fills the fields it adds.
class ChoiceFilters
{
public:
    // How a field's label shows: a literal through the translation, or as written.
    enum class Label
    {
        Translated,
        AsWritten
    };

    // Builds the card, found by `objectName`; once.
    QFrame *build(const QString &objectName, QWidget *parent);
    // None until built.
    QFrame *card() const { return m_card; }
    // A field under its label, found by `objectName`.
    QComboBox *add(const QString &objectName, const QString &label, Label shown);
    // Places the fields for content `width` wide: three to a row from `rowWidth` on.
    void place(int width, int rowWidth);

private:
    QPointer<QFrame> m_card;
    QGridLayout *m_grid = nullptr;
    QList<QWidget *> m_boxes;
};
