#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class BusySpinner;
class QLabel;
class QToolButton;

// The buttons at the end of a site survey's card: the estimate sheet, directions, edit, the
// converted chip with its work order, and the conversion (or its spinner while it runs). Made once
// per card for one colour and one right to edit, then told each survey the card shows, so a
// keystroke that moves the rows only retells them. The buttons that need the edit right exist only
// when it was given.
class SiteSurveyCardActions final : public QWidget
{
public:
    enum class Action { Estimate, Maps, Edit, OpenWorkOrder, Convert };

    // One survey's state; `onAction` acts on the survey of this binding.
    struct Inputs
    {
        QString estimateIcon;    // the sheet's icon by its state
        QString estimateToolTip; // shown as given
        bool hasPlace = false;
        bool converted = false;
        bool withoutCustomer = false;
        bool converting = false;
        std::function<void(Action)> onAction;
    };

    SiteSurveyCardActions(QColor ink, bool editable, QWidget *parent = nullptr);

    void bind(Inputs inputs);

private:
    QToolButton *addButton(const QString &name, const QString &icon, const QString &toolTip, Action action);

    QColor m_ink;
    bool m_editable = false;
    Inputs m_inputs;
    QString m_estimateIcon;
    QToolButton *m_estimate = nullptr;
    QToolButton *m_maps = nullptr;
    QToolButton *m_edit = nullptr;
    QLabel *m_converted = nullptr;
    QToolButton *m_openWorkOrder = nullptr;
    BusySpinner *m_spinner = nullptr;
    QToolButton *m_convert = nullptr;
};
