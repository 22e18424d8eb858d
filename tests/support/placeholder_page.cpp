/*
 * Builds a section page with a title bar on top and a fixed notice in the middle of the rest. The
 * constructor takes the company and the administrator flag out of the session context and keeps
 * the request, so the getters show the state at opening, whatever the context does later.
 */
#include "support/placeholder_page.h"

#include "screen/section_page.h"
#include "services/session/session_context.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/text/text.h"

#include <QFont>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(QString sectionKey, QString title, const SessionContext &context,
                                 SectionRequest request, QWidget *parent)
    : QWidget(parent)
    , m_sectionKey(std::move(sectionKey))
    , m_title(std::move(title))
    , m_company(context.company())
    , m_administrator(context.isAdministrator())
    , m_request(std::move(request))
{
    setObjectName(QStringLiteral("PlaceholderPage"));
    SectionPage::markFrame(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    TextStyle titleStyle;
    titleStyle.pixelSize = 20;
    titleStyle.weight = QFont::DemiBold;
    auto *heading = new Text(m_title, titleStyle, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    outer->addWidget(sectionTopBar(heading, this));

    auto *body = new QVBoxLayout;
    body->setContentsMargins(24, 24, 24, 24);
    // The stretch factor gives the body the height the top bar leaves; the equal stretches above
    // and below the note centre it there.
    outer->addLayout(body, 1);
    body->addStretch(1);
    auto *note = new Text(QStringLiteral("Sezione non ancora disponibile in questa versione."), TextStyle{},
                          Qt::AlignHCenter | Qt::AlignVCenter, Text::Overflow::Clip, 0, this);
    note->setObjectName(QStringLiteral("placeholderNote"));
    body->addWidget(note);
    body->addStretch(1);
}
