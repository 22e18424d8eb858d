#pragma once

#include <QtGlobal>

#include <memory>
#include <type_traits>
#include <vector>

// The running work of one page or dialog. Its coroutines start through it, taking
// `const auto self = m_scope.self(this);` before their first wait, and after each wait go on only
// while `self` holds. What the work calls into and must outlive the page (its shared services,
// models, flows) is kept here with `keep`: it stays alive until the last coroutine that started
// through the scope has ended, also when the page has gone, so a service's own coroutine may go
// on touching its members after a wait.
//
// The owner declares the scope as its last member: members go in reverse order, so the scope
// ends the work's effect before anything else of the owner is freed.
class TaskScope
{
    struct State
    {
        State();
        ~State();
        State(const State &) = delete;
        State &operator=(const State &) = delete;

        bool ended = false;
        std::vector<std::shared_ptr<const void>> kept;
    };

public:
    // The owner as its work sees it across a wait: true, and the owner reachable, until the
    // owner goes (or `end()`). A copy keeps what the scope keeps.
    template <typename Owner> class Self
    {
    public:
        // A page's handle handed to a helper that knows it by its base (a `QWidget`).
        template <typename Derived>
            requires std::is_convertible_v<Derived *, Owner *>
        Self(const Self<Derived> &other)
            : m_state(other.m_state)
            , m_owner(other.m_owner)
        {}

        explicit operator bool() const { return !m_state->ended; }
        bool operator!() const { return m_state->ended; }
        bool isNull() const { return m_state->ended; }
        Owner *data() const { return m_state->ended ? nullptr : m_owner; }
        Owner *get() const { return data(); }
        operator Owner *() const { return data(); }
        Owner *operator->() const
        {
            Q_ASSERT(!m_state->ended);
            return m_owner;
        }

    private:
        friend class TaskScope;
        template <typename> friend class Self;
        Self(std::shared_ptr<const State> state, Owner *owner)
            : m_state(std::move(state))
            , m_owner(owner)
        {}

        std::shared_ptr<const State> m_state;
        Owner *m_owner;
    };

    TaskScope()
        : m_state(std::make_shared<State>())
    {}
    ~TaskScope() { end(); }
    TaskScope(const TaskScope &) = delete;
    TaskScope &operator=(const TaskScope &) = delete;

    // The handle a coroutine of `owner` (the object holding this scope) takes before its first wait.
    template <typename Owner> Self<Owner> self(Owner *owner) const { return Self<Owner>(m_state, owner); }

    // Kept alive for every coroutine started through this scope until it ends. Called in the
    // owner's constructor body: the scope, its last member, is built after the others.
    void keep(std::shared_ptr<const void> object)
    {
        if (object)
            m_state->kept.push_back(std::move(object));
    }

    // Ends the effect of the running work now: every `Self` is false from here on. The owner's
    // destructor calls it first where its body frees what a continuation would touch.
    void end() { m_state->ended = true; }
    bool ended() const { return m_state->ended; }

    // How many coroutines (and handles they copied) still run: the scope itself not counted.
    long running() const { return m_state.use_count() - 1; }
    // Scopes whose owner lives or whose work still runs, in the whole process (on the interface
    // thread): a test waits for it to fall back once a page that left has had its work end.
    static int liveScopes();

private:
    std::shared_ptr<State> m_state;
};
