/*
 * Builds a dialog that takes the place of a section's real one: a heading with the given title, a
 * fixed notice and a close button in one column. The constructor does all the work and takes the
 * company from the session context once; the getters then return what was kept.
 */
#include "support/placeholder_dialog.h"

#include "l10n/translate_ui_literal.h"
#include "services/session/session_context.h"
#include "widgets/text/text.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

// The strings are moved into the members, so the body must read m_title: `title` has been moved
// from.
PlaceholderDialog::PlaceholderDialog(QString sectionKey, QString title, const SessionContext &context,
                                     QWidget *parent)
    : QDialog(parent)
    , m_sectionKey(std::move(sectionKey))
    , m_title(std::move(title))
    , m_company(context.company())
{
    setObjectName(QStringLiteral("PlaceholderDialog"));
    setMinimumWidth(420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(14);
    TextStyle titleStyle;
    titleStyle.pixelSize = 20;
    titleStyle.weight = QFont::DemiBold;
    auto *heading = new Text(m_title, titleStyle, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1, this);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    column->addWidget(heading);
    auto *note = new Text(QStringLiteral("Sezione non ancora disponibile in questa versione."), TextStyle{},
                          Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Clip, 0, this);
    note->setObjectName(QStringLiteral("placeholderNote"));
    column->addWidget(note);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(translateUiLiteral(QStringLiteral("Chiudi")), this);
    close->setObjectName(QStringLiteral("placeholderClose"));
    // Ends the dialog as Rejected, the same result Escape gives.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    column->addLayout(buttons);
}
