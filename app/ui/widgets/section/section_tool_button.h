#pragma once

#include "widgets/section/section_icon.h"

#include <QIcon>
#include <QString>
#include <QToolButton>

// The flat icon button of the section controls. Its icon is drawn in the palette's button text
// colour and redrawn when the theme changes; its tooltip is either shown as it stands (the
// toolbar's own texts) or through the literal translation, again on every language change.
class SectionToolButton final : public QToolButton
{
    Q_OBJECT

public:
    enum class ToolTip { AsItStands, Translated };

    SectionToolButton(SectionIcon icon, QString toolTip, ToolTip mode, QWidget *parent = nullptr);

    // With SectionIcon::Custom: the page's own icon.
    void setCustomIcon(QIcon icon);
    SectionIcon sectionIcon() const { return m_icon; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    SectionIcon m_icon;
    QIcon m_customIcon;
    QString m_toolTip;
    ToolTip m_mode;
};
