#pragma once

#include "widgets/controls/dialog_buttons.h"
#include "screen/task_scope.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class Text;

// A dialog that edits something and saves it: its heading, what the dialog adds below it, and
// "Annulla" and the save button at the bottom. While a save runs every field and button is
// disabled and the dialog can be neither rejected nor closed; a failed save gives every field
// back as the dialog wants it and shows why. Its messages stand above the buttons, never over
// them. A wide form may take a compact layout in a narrow window.
class FormDialog : public QDialog
{
    Q_OBJECT

public:
    // Below `windowWidth` of the window the dialog opens over, it fills that window with smaller
    // margins and `fields` (its scrolling part) takes at most `fieldsHeightPercent` of the
    // window's height; otherwise it is at most `contentWidth` wide, with margins.
    struct CompactRule
    {
        int windowWidth = 720;
        int contentWidth = 0;
        int fieldsHeightPercent = 72;
        QWidget *fields = nullptr;
    };

    static constexpr std::chrono::milliseconds kMessageDuration{4000};

    ~FormDialog() override;

    bool isSaving() const { return m_saving; }
    bool isCompact() const { return m_compact; }
    QPushButton *saveButton() const { return m_buttons.save; }
    QPushButton *cancelButton() const { return m_buttons.cancel; }

    // The window a dialog opened for `asker` is made over (its parent).
    static QWidget *windowOf(QWidget *asker);
    // Shows `dialog` modal until it closes; `asker` (the page that opened it) going closes it
    // too. Its result code (Accepted, Rejected or what done() was given); the dialog is deleted
    // afterwards.
    static QCoro::Task<int> showModal(FormDialog *dialog, QWidget *asker);
    // The same, true when it closed accepted.
    static QCoro::Task<bool> run(FormDialog *dialog, QWidget *asker);
    // The same for a dialog that answers a value: its `outcome()` as it was when it was accepted.
    template <typename Dialog>
    static QCoro::Task<std::optional<typename Dialog::Outcome>> open(Dialog *dialog, QWidget *asker);

    // A snack bar above the buttons: the literal translated, `data` after it as it is.
    void showMessage(const QString &literal, const QString &data = {}, std::chrono::milliseconds duration = kMessageDuration);
    // The same for a text already in the user's language.
    void showMessageText(const QString &text, std::chrono::milliseconds duration = kMessageDuration);

    // Not while saving: the save's outcome must reach the dialog.
    void reject() override;

protected:
    explicit FormDialog(QWidget *parent = nullptr);

    // The dialog's column: the heading, what the dialog adds, then the buttons' row.
    QVBoxLayout *column() const { return m_column; }
    // A one-line heading (cut when narrow), also the window's title.
    Text *addHeading(const QString &literal, const QString &objectName = {});
    // A line in the error colour (hidden until given a text), for what a dialog says above its
    // buttons instead of in a snack bar.
    Text *addErrorLine(const QString &objectName);
    // `fields` in a see-through scroll area that takes the column's free height.
    QScrollArea *addScrollingFields(QWidget *fields);
    // "Annulla" (rejects) and the save button (runs `onSave`) at the bottom of the column;
    // `saveIcon` empty: the label alone.
    const DialogButtons &addButtons(const QString &saveLiteral, const QString &saveIcon, std::function<void()> onSave);
    // What the dialog's messages keep clear of, for a dialog that lays out its own action buttons.
    void setActionArea(QWidget *area) { m_actions = area; }
    // The buttons' row, for what a dialog shows beside them (a progress, another button).
    QHBoxLayout *buttonRow() const { return m_buttonRow; }
    // While saving, a spinner ("saveProgress") stands in the save button in place of its label.
    void showProgressInSaveButton(qreal penWidth = 2.2);
    // While saving, a spinner ("saveProgress") stands before the save button, which drops its
    // icon unless told to keep it.
    void showProgressBesideSaveButton(bool keepIcon = false);
    // What the save button says while saving.
    void setSavingLabel(const QString &literal) { m_savingLabel = literal; }

    void setCompactRule(CompactRule rule);
    // What the dialog itself rearranges when the layout turns compact or wide.
    virtual void layoutChanged(bool compact);
    // What the dialog itself shows while saving; called after the fields are disabled and
    // after they are given back.
    virtual void savingChanged(bool saving);
    // How a failed save is said: `prefix` and the failure's text, above the buttons.
    virtual void showSaveFailure(const QString &prefix, const QString &text);

    // A failed save names the failure's kind before its message ("Exception: " + message), where
    // the dialog's own rules ask for it; otherwise the message alone.
    void setFailureWithKind(bool withKind) { m_failureWithKind = withKind; }

    // Enables or disables `field` as the dialog wants it; during a save the wish is kept and
    // applied when the save ends.
    void setFieldEnabled(QWidget *field, bool enabled);

    // Disables every field and button, runs `work` and gives them back; a failure shows
    // `failurePrefix` and its text above the buttons. True when `work` succeeded and the dialog
    // is still there; a dialog gone meanwhile hears nothing. One save at a time: a second call
    // while one runs answers false at once.
    QCoro::Task<bool> runSave(std::function<QCoro::Task<>()> work, QString failurePrefix);
    // The same for work that answers a value: none when it failed or the dialog went.
    template <typename T>
    QCoro::Task<std::optional<T>> runSave(std::function<QCoro::Task<T>()> work, QString failurePrefix);

    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    template <typename T>
    static QCoro::Task<> keepResult(std::function<QCoro::Task<T>()> work, std::shared_ptr<std::optional<T>> into);

    void setSaving(bool saving);
    void applyCompactRule();

    QVBoxLayout *m_column = nullptr;
    QWidget *m_actions = nullptr;
    QHBoxLayout *m_buttonRow = nullptr;
    DialogButtons m_buttons;
    QString m_saveLabel;
    QString m_savingLabel; // empty: the label stays while saving
    QIcon m_saveIcon;
    QWidget *m_saveProgress = nullptr;
    bool m_progressInButton = false;
    bool m_keepSaveIcon = false;
    std::optional<CompactRule> m_rule;
    // The fields a save disabled, each with the state it goes back to.
    QList<std::pair<QPointer<QWidget>, bool>> m_held;
    bool m_saving = false;
    bool m_failureWithKind = false;
    bool m_compact = false;

protected:
    // One scope for the page (dialog) and its frame: the frame's reads and the page's own
    // coroutines hold the same work, and what the page keeps lives while any of it runs.
    TaskScope m_scope;
};

template <typename Dialog>
QCoro::Task<std::optional<typename Dialog::Outcome>> FormDialog::open(Dialog *dialog, QWidget *asker)
{
    // Read when the dialog is accepted: it is deleted once it closes.
    auto outcome = std::make_shared<std::optional<typename Dialog::Outcome>>();
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, outcome] { *outcome = dialog->outcome(); });
    auto running = run(dialog, asker);
    const bool accepted = co_await std::move(running);
    std::optional<typename Dialog::Outcome> answer = accepted ? *outcome : std::nullopt;
    co_return answer;
}

template <typename T>
QCoro::Task<> FormDialog::keepResult(std::function<QCoro::Task<T>()> work, std::shared_ptr<std::optional<T>> into)
{
    auto task = work();
    T value = co_await std::move(task);
    into->emplace(std::move(value));
}

template <typename T>
QCoro::Task<std::optional<T>> FormDialog::runSave(std::function<QCoro::Task<T>()> work, QString failurePrefix)
{
    auto result = std::make_shared<std::optional<T>>();
    std::function<QCoro::Task<>()> keeping = [work = std::move(work), result] { return keepResult<T>(work, result); };
    auto running = runSave(std::move(keeping), std::move(failurePrefix));
    const bool saved = co_await std::move(running);
    std::optional<T> answer = saved ? std::move(*result) : std::nullopt;
    co_return answer;
}
