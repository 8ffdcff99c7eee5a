// Starts one program for the benchmarks and reports on file descriptor 3:
//   "<pid> <monotonic ns just before the start>\n"        once it has started
//   "<wait status> <ru_maxrss KiB> <user us> <system us>\n"  once it has ended
// A process's ru_maxrss starts from the peak of the process it was started
// from (the kernel keeps the old memory's peak across exec), so a harness
// that has read back screens would lift every figure to its own size. This
// launcher is small and linked statically; its own peak is the floor.
//   launch PROGRAM [ARGUMENT]...
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {
void report(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = write(3, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        static constexpr char usage[] = "usage: launch PROGRAM [ARGUMENT]...\n";
        (void)!write(2, usage, sizeof usage - 1);
        return 2;
    }
    fcntl(3, F_SETFD, FD_CLOEXEC);  // the report channel is ours, not the program's
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid;
    if (int rc = posix_spawn(&pid, argv[1], nullptr, nullptr, argv + 1, environ); rc != 0) {
        std::fprintf(stderr, "launch: cannot start %s: %s\n", argv[1], std::strerror(rc));
        return 127;
    }
    char line[128];
    std::snprintf(line, sizeof line, "%d %lld\n", static_cast<int>(pid),
                  static_cast<long long>(t0.tv_sec) * 1000000000LL + t0.tv_nsec);
    report(line);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR) return 1;
    std::snprintf(line, sizeof line, "%d %ld %lld %lld\n", status, usage.ru_maxrss,
                  static_cast<long long>(usage.ru_utime.tv_sec) * 1000000 + usage.ru_utime.tv_usec,
                  static_cast<long long>(usage.ru_stime.tv_sec) * 1000000 + usage.ru_stime.tv_usec);
    report(line);
    return 0;
}
