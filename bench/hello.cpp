// bench-hello: the smallest C++ program, one line and exit, compiled and
// linked with the options of the programs; what a whole Tavish run is
// compared with.
#include <cstdio>

int main() {
    std::puts("Thu 12-Jun-2025 10:00:00");
    return 0;
}
