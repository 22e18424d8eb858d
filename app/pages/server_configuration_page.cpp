/*
 * Adds a back button to the placeholder's layout and keeps the configuration it was opened with.
 */
#include "pages/server_configuration_page.h"

#include "widgets/navigator.h"

#include <QBoxLayout>
#include <QToolButton>

ServerConfigurationPage::ServerConfigurationPage(BackendConfiguration configuration, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Collega al server aziendale"), parent)
    , m_configuration(std::move(configuration))
{
    setObjectName(QStringLiteral("ServerConfigurationPage"));
    auto *back = new QToolButton(this);
    back->setObjectName(QStringLiteral("serverConfigurationBack"));
    back->setArrowType(Qt::LeftArrow);
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, [this] {
        // The navigator is looked up at click time, so the page can be built before it sits in
        // one; if none is found, the click does nothing.
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
    });
    // Index 0 puts the button above the base's top stretch, so title and note stay centred in the
    // height below it.
    if (auto *column = qobject_cast<QBoxLayout *>(layout()))
        column->insertWidget(0, back, 0, Qt::AlignLeft);
}
