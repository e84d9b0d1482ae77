// bench-linewriter FILE: writes the lines of FILE to standard output with
// one write each, as Murmel flushes every line: the floor of log output.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench-linewriter FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string lines = buffer.str();
    for (std::size_t start = 0; start < lines.size();) {
        std::size_t end = lines.find('\n', start);
        end = end == std::string::npos ? lines.size() : end + 1;
        if (write(STDOUT_FILENO, lines.data() + start, end - start) < 0) return 1;
        start = end;
    }
    return 0;
}
