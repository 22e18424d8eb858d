#include "functions/function_registry.h"

namespace morvane::backend {

namespace {
struct Entry
{
    FunctionHandler handler;
    bool testOnly;
};

std::map<std::string, Entry> &registry()
{
    static std::map<std::string, Entry> functions;
    return functions;
}
} // namespace

FunctionRegistrar::FunctionRegistrar(std::string name, FunctionHandler handler, bool testOnly)
{
    registry()[std::move(name)] = Entry{std::move(handler), testOnly};
}

const FunctionHandler *findFunction(const std::string &name, bool testMode)
{
    const auto it = registry().find(name);
    if (it == registry().end() || (it->second.testOnly && !testMode))
        return nullptr;
    return &it->second.handler;
}

} // namespace morvane::backend
