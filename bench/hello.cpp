// bench-hello: the smallest program of the build, one line and exit; what a
// whole Tavish run is compared with.
#include <cstdio>

int main() {
    std::puts("Thu 12-Jun-2025 10:00:00");
    return 0;
}
