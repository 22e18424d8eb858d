#pragma once

#include <QPushButton>
#include <QString>

// A page's floating extended button in the theme's primary colours, kept 24 px from the
// bottom-right corner of the widget it floats over.
class FloatingActionButton final : public QPushButton
{
public:
    // `icon`: an icon set name; `literal`: the Italian label.
    FloatingActionButton(const QString &icon, const QString &literal, QWidget *over);

    // Shows it or hides it and puts it back in its corner, above its siblings.
    void place(bool shown);
};
