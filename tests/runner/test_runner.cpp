#include "runner/test_entry.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace morvane::test {
namespace {

// Filled while the program's statics are built, before main() runs; read only after.
std::map<std::string, TestEntry> &entries()
{
    static std::map<std::string, TestEntry> registered;
    return registered;
}

std::string nameOfSource(const char *source)
{
    std::string name(source);
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}

} // namespace

bool registerTest(const char *source, TestEntry entry)
{
    const auto [at, added] = entries().emplace(nameOfSource(source), entry);
    if (!added) {
        std::fprintf(stderr, "Two tests are named %s\n", at->first.c_str());
        std::abort();
    }
    return true;
}

} // namespace morvane::test

int main(int argc, char **argv)
{
    const auto &entries = morvane::test::entries();
    const auto found = argc > 1 ? entries.find(argv[1]) : entries.end();
    if (found == entries.end()) {
        std::fprintf(stderr, "Usage: %s <test> [QTest options]\nTests:\n", argv[0]);
        for (const auto &[name, entry] : entries)
            std::fprintf(stderr, "  %s\n", name.c_str());
        return 2;
    }
    // The test sees the command line it had as a program of its own, its name first: Qt takes
    // the application's name from it, and with it the test's settings and standard folders.
    return found->second(argc - 1, argv + 1);
}
