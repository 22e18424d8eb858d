#include "screen/task_scope.h"

namespace {
int g_liveScopes = 0; // scopes are made and ended on the interface thread only
}

TaskScope::State::State()
{
    ++g_liveScopes;
}

TaskScope::State::~State()
{
    --g_liveScopes;
}

int TaskScope::liveScopes()
{
    return g_liveScopes;
}
