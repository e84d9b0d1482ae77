// ProcessorOf: where the scheduler has put a process, read from /proc.
#include "process/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>

namespace hosted::internal {

int ProcessorOf(pid_t pid) {
    char path[32] = "/proc/";
    auto [end, error] = std::to_chars(path + 6, path + sizeof path - 6, pid);
    if (error != std::errc()) return -1;
    std::memcpy(end, "/stat", 6);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[512];
    const ssize_t got = read(fd, text, sizeof text);
    close(fd);
    if (got <= 0) return -1;
    std::string_view fields(text, static_cast<std::size_t>(got));
    // The name (field 2) may hold spaces and parentheses: count from its end.
    const auto nameEnd = fields.rfind(')');
    if (nameEnd == std::string_view::npos) return -1;
    fields.remove_prefix(nameEnd + 1);
    for (int field = 3; field < 39; ++field) {
        const auto next = fields.find(' ', 1);
        if (next == std::string_view::npos) return -1;
        fields.remove_prefix(next);
    }
    int processor = -1;
    std::from_chars(fields.data() + 1, fields.data() + fields.size(), processor);
    return processor;
}

}  // namespace hosted::internal
