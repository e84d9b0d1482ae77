/*
 * Descriptor 1 becomes a memory file, emptied before an input and read back after it; both flush
 * stdio first, or buffered lines would be missed.
 */
#include "capture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

void CaptureStandardOutput() {
    const int memory = memfd_create("fuzz-stdout", 0);
    if (memory < 0 || dup2(memory, STDOUT_FILENO) < 0) {
        std::perror("fuzz: cannot catch standard output");
        std::abort();
    }
    close(memory);
}

void ClearCapturedOutput() {
    std::fflush(stdout);
    // Truncating keeps the offset, so without the seek the next write would leave zero bytes in
    // front.
    if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) {
        std::perror("fuzz: cannot clear the caught output");
        std::abort();
    }
}

std::string CapturedOutput() {
    std::fflush(stdout);
    std::string out;
    char chunk[512];
    // pread keeps the write offset; 700 bytes come as 512, 188, then 0, which ends the loop.
    for (off_t at = 0;;) {
        const ssize_t got = pread(STDOUT_FILENO, chunk, sizeof chunk, at);
        if (got <= 0) break;
        out.append(chunk, static_cast<std::size_t>(got));
        at += got;
    }
    return out;
}

void Fail(const std::string& what, const std::string& output) {
    std::fprintf(stderr, "fuzz: %s\n--- output (%zu bytes) ---\n", what.c_str(), output.size());
    std::fwrite(output.data(), 1, output.size(), stderr);
    std::fprintf(stderr, "\n---\n");
    std::abort();
}

}  // namespace fuzzing
