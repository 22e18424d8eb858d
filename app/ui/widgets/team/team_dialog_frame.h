#pragma once


#include "screen/task_scope.h"
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class BusySpinner;
class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class Text;

// Names in the icon set of the icons the team page and its dialogs share.
namespace team_icons {
extern const char *const kPerson;
extern const char *const kBadge;
extern const char *const kMail;
extern const char *const kSend;
extern const char *const kSave;
extern const char *const kEngineer;
extern const char *const kSeal;
extern const char *const kEuro;
} // namespace team_icons

// What the team dialogs share around their own content: the title, a scrollable body of a
// fixed width, and the "Annulla" and action buttons, which a running request turns busy.
class TeamDialogFrame final : public QWidget
{
    Q_OBJECT

public:
    struct Action
    {
        QString label;     // e.g. "Salva"
        QString busyLabel; // shown while busy, e.g. "Salvataggio..."
        const char *icon;  // a name of team_icons
    };

    // Fills `dialog` with the frame; the title also becomes the window title.
    TeamDialogFrame(QDialog *dialog, const QString &title, int contentWidth, Action action);

    QVBoxLayout *body() const { return m_body; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *actionButton() const { return m_action; }

    // Both buttons disabled, the busy label and a small spinner in place of the icon.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    // A 4-second snack bar in the window the dialog belongs to: the literal translated, `data`
    // after it as it is.
    void showMessage(const QString &literal, const QString &data = {}) const;

    // Runs the dialog's request with both buttons busy. Success closes the dialog as accepted; a
    // failure shows `failurePrefix` and the error's text and leaves everything as entered. A
    // dialog dismissed meanwhile drops the outcome, its message included.
    QCoro::Task<> submit(std::function<QCoro::Task<>()> request, QString failurePrefix);

    // A field label above a line input with an optional leading icon.
    QLineEdit *addTextField(QVBoxLayout *layout, const QString &label, const QString &objectName,
                            const char *icon = nullptr);
    // A row with an optional icon, its title, an optional subtitle and a switch at the end.
    static QWidget *switchRow(const QString &objectName, const QString &title, const QString &subtitle,
                              const QPixmap &icon, QCheckBox **box);
    // A 22-pixel icon in the colour of the theme's accent.
    static QPixmap accentIcon(const QWidget *widget, const char *icon);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QDialog *m_dialog;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_body = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_action = nullptr;
    QLabel *m_actionIcon = nullptr;
    BusySpinner *m_spinner = nullptr;
    Text *m_actionLabel = nullptr;
    Action m_actionTexts;
    bool m_busy = false;

private:
    TaskScope m_scope; // last: ends the running work first
};
