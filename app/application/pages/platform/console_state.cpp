/*
 * Answers questions about the console's state by computing them from its fields at each call, so
 * no count or flag can go stale.
 */
#include "pages/platform/console_state.h"

#include "backend_client/backend_client.h"

#include <algorithm>

int ConsoleState::pendingCount() const
{
    return int(std::count_if(requests.cbegin(), requests.cend(),
                             [](const SupportAccessRequest &r) { return r.status() == QLatin1String("pending"); }));
}

int ConsoleState::activeCount() const
{
    return int(std::count_if(requests.cbegin(), requests.cend(),
                             [](const SupportAccessRequest &r) { return r.isActive(); }));
}

bool ConsoleState::sessionPresent() const
{
    return m_client.currentSession().has_value();
}

bool ConsoleState::sessionHolds() const
{
    // Diagnostics, once read, take precedence over the live client, even if its session has
    // changed since.
    return clientDiagnostics ? clientDiagnostics->sessionPresent : sessionPresent();
}
