#pragma once

#include "models/permissions/member_access_status.h"
#include "screen/task_scope.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class Text;
class Timer;

// Wraps a section page's body: the body is shown only while the backend says the
// signed-in member holds `capability` in the current company; otherwise one access
// message with "Riprova". It asks again every 30 seconds and whenever the
// application comes back to the foreground, so a withdrawn right takes effect on
// an open page.
//
// A shown body is never thrown away by a check that merely could not get an
// answer (`unavailable`): it stays, with a small notice above it, so open work
// survives a network hiccup. `denied` (and the server answers) still remove it.
//
//     auto *gate = new MemberFeatureGate(QStringLiteral("can_view_customers"),
//                                        [this](QWidget *parent) { return buildBody(parent); });
class MemberFeatureGate final : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kRecheckInterval{30};

    // Builds the authorised body as a child of `parent`; called again only after the body was removed.
    using Builder = std::function<QWidget *(QWidget *parent)>;
    // Replaces the backend question: true is allowed, false denied, a throw unavailable.
    using Check = std::function<QCoro::Task<bool>()>;
    // Answers with a status for the current company's id; the default asks the session context.
    using StatusCheck = std::function<QCoro::Task<MemberAccessStatus>(QString companyId, QString capability)>;

    MemberFeatureGate(QString capability, Builder builder, Check check = {}, QWidget *parent = nullptr);
    // For answers that come from elsewhere than the process-wide client's accessStatus.
    MemberFeatureGate(QString capability, Builder builder, StatusCheck statusCheck, QWidget *parent = nullptr);
    ~MemberFeatureGate() override;

    // The message the gate shows for `status` (empty for allowed).
    static QString messageFor(MemberAccessStatus status);

    const QString &capability() const { return m_capability; }
    // None until the first check has ended.
    std::optional<MemberAccessStatus> status() const { return m_status; }
    bool isChecking() const { return m_checking; }
    // The authorised body while it exists (shown, or kept under the notice).
    QWidget *body() const { return m_body; }
    bool isBodyShown() const;
    // The small notice over a kept body whose last re-check found no answer.
    bool isNoticeShown() const;

    // For a page whose title bar lies in its body: while the body is away, the gate shows a bar
    // of its own with `title` and the back arrow, so the page can still be left.
    void setTitleBar(const QString &title);

    // One check; dropped while another runs.
    QCoro::Task<> check();

signals:
    void statusChanged();
    // `allowed` after an answer that was not: what the page read meanwhile may have failed
    // too, and is worth reading again.
    void accessRegained();

private:
    void init();
    void apply(MemberAccessStatus result);
    void onApplicationStateChanged(Qt::ApplicationState state);
    QCoro::Task<MemberAccessStatus> ask();

    QString m_capability;
    Builder m_builder;
    Check m_check;
    StatusCheck m_statusCheck;
    std::optional<MemberAccessStatus> m_status;
    bool m_checking = false;
    Qt::ApplicationState m_appState;
    std::unique_ptr<Timer> m_timer;

    QStackedLayout *m_stack = nullptr;
    QWidget *m_accessFrame = nullptr;
    QVBoxLayout *m_accessLayout = nullptr;
    QWidget *m_titleBar = nullptr;
    Text *m_title = nullptr;
    QWidget *m_progress = nullptr;
    Text *m_message = nullptr;
    QPushButton *m_retry = nullptr;
    QWidget *m_bodyFrame = nullptr;
    QWidget *m_notice = nullptr;
    QPointer<QWidget> m_body;

private:
    TaskScope m_scope; // last: ends the running work first
};
