/*
 * Builds a page with a heading and a fixed Italian notice that the section is unavailable;
 * subclasses supply the title and add their own state.
 */
#include "pages/placeholder_page.h"

#include "widgets/text.h"

#include <QFont>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
{
    setObjectName(QStringLiteral("PlaceholderPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    // This stretch and the equal one after the note share the spare height, which keeps the two
    // texts vertically centred.
    layout->addStretch(1);
    TextStyle titleStyle;
    titleStyle.pixelSize = 22;
    titleStyle.weight = QFont::Bold;
    auto *heading = new Text(title, titleStyle, Qt::AlignHCenter | Qt::AlignVCenter, Text::Overflow::Clip, 0, this);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    layout->addWidget(heading);
    auto *note = new Text(QStringLiteral("Sezione non ancora disponibile in questa versione."), TextStyle{},
                          Qt::AlignHCenter | Qt::AlignVCenter, Text::Overflow::Clip, 0, this);
    note->setObjectName(QStringLiteral("placeholderNote"));
    layout->addWidget(note);
    layout->addStretch(1);
}
