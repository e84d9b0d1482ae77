/*
 * Keeps a run's files in one temporary directory, created when ScratchPath is first called and
 * deleted by an exit handler. The read helpers let a benchmark wait for output that another
 * process is still writing.
 */
#include "bench/scratch.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace bench {

namespace {

std::string& ScratchDirectory() {
    static std::string directory;
    return directory;
}

void RemoveScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(ScratchDirectory(), ignored);
}

}  // namespace

std::string ScratchPath(const std::string& name) {
    std::string& directory = ScratchDirectory();
    if (directory.empty()) {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/chronavel-bench-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            directory = pattern;
            // Registered only for a directory made here, so the shared temporary directory of the
            // fallback is never deleted.
            std::atexit(RemoveScratchDirectory);
        } else {
            directory = std::filesystem::temp_directory_path().string();
        }
    }
    return directory + "/" + name;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool WaitForText(const std::string& path, const std::string& text, int milliseconds) {
    // Counts only the sleeps, not the reading: a limit of 10 gives six reads. A file that does not
    // exist yet reads as empty.
    for (int waited = 0; waited <= milliseconds; waited += 2) {
        if (ReadWholeFile(path).find(text) != std::string::npos) return true;
        usleep(2000);
    }
    return false;
}

}  // namespace bench
