#include "pages/placeholders/placeholder_page.h"

#include "screen/section_page.h"
#include "services/session/session_context.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/text/text.h"

#include <QFont>
#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

namespace {

// What the page was opened with, as stored values: never looked up for translation.
QStringList openedWith(const std::optional<Company> &company, const SectionRequest &request)
{
    QStringList lines;
    const auto add = [&lines](const char *name, const std::optional<QString> &value) {
        if (value)
            lines.append(QLatin1String(name) + QStringLiteral(": ") + *value);
    };
    if (company)
        lines.append(QStringLiteral("company: ") + company->name());
    add("customer", request.customerId);
    add("customer name", request.customerName);
    add("system", request.systemId);
    add("title", request.titleSuffix);
    add("open", request.openItemId);
    add("import", request.importEntity);
    add("system type", request.systemType);
    const auto flag = [&lines](const char *name, bool on) {
        if (on)
            lines.append(QLatin1String(name));
    };
    flag("embedded", request.embedded);
    flag("new at start", request.openNewAtStart);
    flag("upload at start", request.openUploadAtStart);
    flag("unassigned only", request.unassignedOnly);
    flag("board", request.board);
    return lines;
}

} // namespace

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
    outer->addLayout(body, 1);
    body->addStretch(1);
    auto *note = new Text(QStringLiteral("Sezione non ancora disponibile in questa versione."), TextStyle{},
                          Qt::AlignHCenter | Qt::AlignVCenter, Text::Overflow::Clip, 0, this);
    note->setObjectName(QStringLiteral("placeholderNote"));
    body->addWidget(note);
    const QStringList lines = openedWith(m_company, m_request);
    if (!lines.isEmpty()) {
        auto *details = new QLabel(this);
        details->setObjectName(QStringLiteral("placeholderOpenedWith"));
        details->setTextFormat(Qt::PlainText);
        details->setAlignment(Qt::AlignHCenter);
        details->setText(lines.join(QLatin1Char('\n')));
        body->addWidget(details);
    }
    body->addStretch(1);
}
