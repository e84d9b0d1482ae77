// Heap allocation counter, preloaded into a program (LD_PRELOAD): every
// call of malloc, calloc, realloc and the aligned allocators is counted
// (operator new comes through malloc) and passed on to the C library. At
// exit the total goes to the file named by BENCH_ALLOCATION_COUNT_FILE.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<long> Allocations{0};

void Count() { Allocations.fetch_add(1, std::memory_order_relaxed); }

// Runs after the program's own destructors: this library was loaded first.
__attribute__((destructor)) void WriteTotal() {
    const char* path = std::getenv("BENCH_ALLOCATION_COUNT_FILE");
    if (path == nullptr) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%ld\n", Allocations.load());
    // A short write leaves a total the benchmark cannot read, and it says so.
    const ssize_t written = write(fd, text, length > 0 ? static_cast<std::size_t>(length) : 0);
    (void)written;
    close(fd);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    Count();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    Count();
    return __libc_calloc(count, size);
}

void* realloc(void* memory, std::size_t size) {
    Count();
    return __libc_realloc(memory, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    Count();
    void* memory = __libc_memalign(alignment, size);
    if (memory == nullptr) return ENOMEM;
    *result = memory;
    return 0;
}

}  // extern "C"
