#pragma once

#include "models/home/home_shortcut.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QCheckBox;
class QPushButton;

// Lets the user choose which of the dashboard's quick buttons the home shows. The choice is a
// list of shortcut identifiers in the order they were chosen, stored under `prefsKey`; a saved
// reset removes the key so the dashboard's own defaults apply from then on. Closes with true
// after a successful save.
class HomeLayoutPage final : public QWidget
{
    Q_OBJECT

public:
    HomeLayoutPage(QString prefsKey, QList<HomeShortcut> options, QStringList defaults,
                   std::optional<QStringList> current, QWidget *parent = nullptr);

    // The identifiers ticked now, in the order of selection.
    const QStringList &selected() const { return m_selected; }
    bool isSaving() const { return m_saving; }

    void toggle(const QString &id, bool ticked);
    void resetToDefaults();
    void save();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void redraw();

    QString m_prefsKey;
    QList<HomeShortcut> m_options;
    QStringList m_defaults;
    QStringList m_selected;
    bool m_saving = false;
    bool m_reset = false;

    QHash<QString, QCheckBox *> m_checks;
    QBoxLayout *m_buttons = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_resetButton = nullptr;
};
