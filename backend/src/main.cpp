#include <cstdio>

int main()
{
    std::fprintf(stderr, "morvane-backend: not built yet\n");
    return 1;
}
