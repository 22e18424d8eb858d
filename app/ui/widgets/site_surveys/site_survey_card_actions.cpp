#include "widgets/site_surveys/site_survey_card_actions.h"

#include "l10n/translate_ui_literal.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/svg_icon.h"

#include <QBoxLayout>
#include <QLabel>
#include <QToolButton>

SiteSurveyCardActions::SiteSurveyCardActions(QColor ink, bool editable, QWidget *parent)
    : QWidget(parent)
    , m_ink(ink)
    , m_editable(editable)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    // In the order they show; each binding hides what its survey does not offer.
    if (editable)
        m_estimate = addButton(QStringLiteral("siteSurveyEstimate"), QString(), QString(), Action::Estimate);
    m_maps = addButton(QStringLiteral("siteSurveyMaps"), QStringLiteral("directions"),
                       translateUiLiteral(QStringLiteral("Apri in Maps")), Action::Maps);
    if (editable)
        m_edit = addButton(QStringLiteral("siteSurveyEdit"), QStringLiteral("edit"),
                           translateUiLiteral(QStringLiteral("Modifica sopralluogo")), Action::Edit);
    m_converted = new QLabel(translateUiLiteral(QStringLiteral("Convertito")), this);
    m_converted->setObjectName(QStringLiteral("siteSurveyConverted"));
    m_converted->setProperty("morvaneRole", QStringLiteral("chip"));
    row->addWidget(m_converted);
    m_openWorkOrder = addButton(QStringLiteral("siteSurveyOpenWorkOrder"), QStringLiteral("chevron_right"),
                                translateUiLiteral(QStringLiteral("Apri commessa")), Action::OpenWorkOrder);
    if (editable) {
        m_spinner = new BusySpinner(18, ink, this);
        m_spinner->setObjectName(QStringLiteral("siteSurveyConverting"));
        m_spinner->setToolTip(translateUiLiteral(QStringLiteral("Crea cliente e commessa")));
        row->addWidget(m_spinner);
        m_convert = addButton(QStringLiteral("siteSurveyConvert"), QStringLiteral("person_plus"),
                              translateUiLiteral(QStringLiteral("Crea cliente e commessa")), Action::Convert);
    }
}

QToolButton *SiteSurveyCardActions::addButton(const QString &name, const QString &icon, const QString &toolTip,
                                              Action action)
{
    auto *tool = new QToolButton(this);
    tool->setObjectName(name);
    if (!icon.isEmpty())
        tool->setIcon(QIcon(iconPixmap(icon, m_ink, 20)));
    tool->setIconSize(QSize(20, 20));
    tool->setAutoRaise(true);
    tool->setToolTip(toolTip);
    // The handler is read at the click: it is the one of the card's latest binding.
    connect(tool, &QToolButton::clicked, this, [this, action] {
        if (m_inputs.onAction)
            m_inputs.onAction(action);
    });
    layout()->addWidget(tool);
    return tool;
}

void SiteSurveyCardActions::bind(Inputs inputs)
{
    m_inputs = std::move(inputs);
    if (m_estimate) {
        if (m_inputs.estimateIcon != m_estimateIcon) {
            m_estimateIcon = m_inputs.estimateIcon;
            m_estimate->setIcon(QIcon(iconPixmap(m_estimateIcon, m_ink, 20)));
        }
        m_estimate->setToolTip(m_inputs.estimateToolTip);
    }
    m_maps->setVisible(m_inputs.hasPlace);
    m_converted->setVisible(m_inputs.converted);
    m_openWorkOrder->setVisible(m_inputs.converted);
    const bool offersConversion = m_editable && !m_inputs.converted && m_inputs.withoutCustomer;
    if (m_spinner) {
        m_spinner->setVisible(offersConversion && m_inputs.converting);
        m_convert->setVisible(offersConversion && !m_inputs.converting);
    }
}
