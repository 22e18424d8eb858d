#pragma once

#include "models/company/company.h"
#include "models/permissions/member_permission.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/controls/load_error_view.h"
#include "widgets/section/member_feature_gate.h"
#include "screen/task_scope.h"

#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class CardListModel;
class SessionContext;

// The frame of a page that reads before it shows: the rights gate, the page's read
// (`read() → Apply`, only the latest started load lands), the loading and failure states with
// "Riprova", and the further reads a page makes beside its main one (a tab's list), each with
// its own loading flag, failure and latest load.
//
//     class DetailPage final : public LoadingPage
//     {
//         QWidget *buildBody(QWidget *parent) override;  // top bar, buildStates(main, parent)
//         QCoro::Task<Apply> read(std::optional<MemberPermission>) override; // off the page
//     };
//     DetailPage::DetailPage(const SessionContext &context) : LoadingPage(context, setup()) { start(); }
//
// `read()` runs while the page may go: after its first wait it touches nothing of the page's
// and hands back what to apply. A read that lands its rows in several steps takes `landing()`
// before its first wait and hands each step to it.
class LoadingPage : public QWidget
{
    Q_OBJECT

public:
    // Reads the member's rights in a company from the backend.
    using RightsReader = std::function<QCoro::Task<MemberPermission>(Company company)>;

    // What the states are found by (tests, style sheets); empty: the part's own default.
    struct Names
    {
        QString progress;
        QString error;
        QString errorText;
        QString retry;
    };

    struct Setup
    {
        QString capability;                         // the right the gate asks the backend for; empty: no gate
        MemberFeatureGate::StatusCheck statusCheck; // where the gate asks, when not the session's way
        QString gateTitle;                          // a literal: the gate's bar while the body is away
        QString failurePrefix;                      // a literal: a failed read is also said in a snack bar
        RightsReader readRights; // without the session's rights; none: the rights stay unknown
        bool rightsMayFail = false; // a failed read of the rights lands without them instead of failing
        bool firstLoadWhenShown = false; // a tab read only once the user opens it
        // A failure is shown with its kind first ("Exception: " + message: the shell's, session's
        // and team's pages); otherwise its message alone.
        bool failureWithKind = false;
        int spinnerSize = 32;
        Names names;
    };

    // One read of a page beside its main one: its loading flag, its failure, its latest load.
    class Part
    {
    public:
        bool isLoading() const { return m_loading; }
        const std::optional<QString> &error() const { return m_error; }
        // Which load is the latest: kept across a wait, it tells whether another load started since.
        quint64 generation() const { return m_generation; }
        // Forgets a failure and stops counting a load as running (a part the page no longer reads).
        void clear();

    private:
        friend class LoadingPage;
        quint64 m_generation = 0;
        bool m_loading = false;
        std::optional<QString> m_error;
    };

    // The column a list of the page's own rows stands in: at most this wide, centred.
    static constexpr int kRowColumnWidth = 1220;

    ~LoadingPage() override;

    // Reads the rights (unless the session holds them) and the page's data; only the latest
    // started load lands. A failure shows with "Riprova"; what was read before stays.
    QCoro::Task<> load();

    const Company &company() const { return m_company; }
    const std::optional<MemberPermission> &permission() const { return m_permission; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }

    MemberFeatureGate *gate() const { return m_gate; }
    // None while the states are not built, or when the page shows failures its own way.
    LoadErrorView *errorView() const { return m_errorView; }

protected:
    // What a read hands back to land on the page; run only for the latest load of a living page.
    using Apply = std::function<void()>;
    // Lands one step of a load while that load is still the latest and the page lives; false
    // once it is not (the read may stop).
    using Landing = std::function<bool(Apply)>;
    using PartRead = std::function<QCoro::Task<Apply>()>;

    // The company and rights of `context`; the root view's context is followed as rights change.
    LoadingPage(const SessionContext &context, Setup setup, QWidget *parent = nullptr);
    // A page opened for a known company (or none), its rights read by `readRights`.
    LoadingPage(Company company, Setup setup, QWidget *parent = nullptr);
    // The end of the page's constructor: the body (at once, or when the gate allows it) and the first load.
    void start();

    // The page's body; it holds buildStates() somewhere.
    virtual QWidget *buildBody(QWidget *parent) = 0;
    // A bar that stays above the gate whatever it decides (the page's title and menu); none: the
    // body holds the top bar and the gate shows `gateTitle` while the body is away.
    virtual QWidget *buildTopBar(QWidget *parent);
    // The page's data, read with the rights the load found.
    virtual QCoro::Task<Apply> read(std::optional<MemberPermission> rights) = 0;
    // A refusal of our own, shown as the failure without reading (a right the page needs); none: read.
    virtual std::optional<QString> refusal(const std::optional<MemberPermission> &rights) const;
    // Called after every load that landed.
    virtual void landed() {}
    // The state changed (a load started, failed or landed; the rights changed): shows it.
    virtual void refresh();
    // The loading state's widget; the default is a spinner.
    virtual QWidget *buildProgress(QWidget *parent);
    // The failure state's widget and how it shows a failure; the default is a LoadErrorView.
    virtual QWidget *buildFailure(QWidget *parent);
    virtual void showFailure(const QString &text);

    // A list of the page's own rows (a tab's long list: only the rows on screen are made, so
    // thousands of rows cost what one screenful does), found by `name`, its states by `name`
    // and "Progress", "Empty", "Error". The model must outlive the list.
    static CardListView *buildRowList(CardListModel *model, const QString &name, CardListView::RowWidget row,
                                      QWidget *parent);
    // A row's `card` in the centred column; the `first` and `last` rows get the page's margins.
    static QWidget *placeRow(QWidget *card, bool first, bool last, QWidget *parent);

    // The loading, failure and loaded states over `main`; built once, inside buildBody().
    QStackedWidget *buildStates(QWidget *main, QWidget *parent);
    // Shows the state that stands: loading, the failure, or `main`.
    void showStates();
    QStackedWidget *states() const { return m_states; }
    QWidget *mainWidget() const { return m_main; }

    // Runs `read` as `part`'s latest load: the part's failure is reset, `show` runs at its start
    // and once it landed or failed; an earlier load of the part, or a gone page, lands nothing.
    QCoro::Task<> loadPart(Part &part, PartRead read, std::function<void()> show);
    // The running load's way to land its steps.
    Landing landing() const;
    // Lands `apply` as a load of its own that has ended (what a page was handed rather than read):
    // a load still running lands nothing.
    void landNow(Apply apply);
    // How the page shows `failure`: with its kind or its message alone (Setup::failureWithKind).
    QString failureText(const std::exception &failure) const;
    // A literal, or a literal and data after it, in a snack bar while the page is shown.
    void showSnackBar(const QString &literal, const QString &data = {});
    // Runs `change` as a load of its own (an earlier load lands nothing, the page shows its loading
    // state), then reads again; a failed change shows `failureText`, or its own text when none.
    QCoro::Task<> changeThenLoad(std::function<QCoro::Task<>()> change, std::optional<QString> failureText);

    void showEvent(QShowEvent *event) override;

private:
    void onSessionChanged();
    std::optional<MemberPermission> sessionRights() const;

    Setup m_loadingSetup;
    Company m_company;
    std::optional<MemberPermission> m_handedRights;
    QPointer<const SessionContext> m_session; // the live context, when the page was opened with it
    std::optional<MemberPermission> m_permission;
    bool m_loading = true;
    bool m_loadOnShow = false;
    std::optional<QString> m_error;
    quint64 m_loadGeneration = 0;

    MemberFeatureGate *m_gate = nullptr;
    QPointer<QStackedWidget> m_states;
    QPointer<QWidget> m_progress;
    QPointer<QWidget> m_failure;
    QPointer<LoadErrorView> m_errorView;
    QPointer<QWidget> m_main;

protected:
    // One scope for the page (dialog) and its frame: the frame's reads and the page's own
    // coroutines hold the same work, and what the page keeps lives while any of it runs.
    TaskScope m_scope;
};
