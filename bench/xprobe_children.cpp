// The programs measured: started through the launcher, stopped, reaped.
#include "bench/xprobe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

namespace xprobe {

namespace {

// Fixed slots a signal handler can read.
constexpr int max_children = 8;
// Fixed slots, not a container, because the signal handler may read only lock-free,
// allocation-free data; a zero marks a free slot.
volatile sig_atomic_t child_slots[max_children] = {};

// Takes the first free slot; with all eight slots in use the pid goes unrecorded.
void remember(pid_t pid) {
    for (auto& slot : child_slots)
        if (slot == 0) {
            slot = pid;
            return;
        }
}

// Clears every slot holding pid, so a pid stored twice is cleared from both.
void forget(pid_t pid) {
    for (auto& slot : child_slots)
        if (slot == pid) slot = 0;
}

// Only async-signal-safe calls are made here, hence _exit rather than exit; the status follows the
// shell convention, so SIGINT (2) ends the harness with 130.
void on_signal(int signal) {
    for (auto& slot : child_slots)
        if (slot > 0) kill(slot, SIGKILL);
    _exit(128 + signal);
}

}  // namespace

void stop_children_on_signals() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

namespace {
// Empty until set_launcher or the first start fills it in.
std::string launcher_path;

// One line from the launcher, waiting at most until deadline.
bool read_line(int fd, std::string& line, Clock::time_point deadline) {
    // Reads one byte at a time so nothing past the newline is taken, which leaves the launcher's
    // later end report in the pipe for stop.
    line.clear();
    char c;
    for (;;) {
        // Recomputed on each byte, so the whole line shares one deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // End of file means the launcher closed its end without finishing a line.
        if (n <= 0) return false;
        if (c == '\n') return true;
        line += c;
    }
}
}  // namespace

void set_launcher(const std::string& path) { launcher_path = path; }

Child::~Child() {
    if (launcher_ > 0) stop(SIGKILL, std::chrono::milliseconds(0));
}

bool Child::start(const std::vector<std::string>& argv, char** env, const std::string& log, std::string& error) {
    // With the harness at /opt/b/bench this gives /opt/b/launch; if readlink fails, rfind returns
    // npos, npos + 1 wraps to 0, and the path is a bare "launch".
    if (launcher_path.empty()) {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
        launcher_path = dir.substr(0, dir.rfind('/') + 1) + "launch";
    }
    int fds[2];
    // Close-on-exec keeps both ends out of other children; only the dup2 copy on fd 3 below
    // survives into the launcher.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = "pipe: " + std::string(std::strerror(errno));
        return false;
    }
    // Keep the write end off 3, where dup2 onto itself would leave close-on-exec set.
    if (fds[1] == 3) {
        int moved = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
        close(fds[1]);
        fds[1] = moved;
    }
    std::vector<char*> args{const_cast<char*>(launcher_path.c_str())};
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the launcher, stdin is /dev/null, stdout and stderr both append to the log, and fd 3
    // carries its reports back.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const char* out = log.empty() ? "/dev/null" : log.c_str();
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    int rc = posix_spawn(&launcher_, args[0], &actions, nullptr, args.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's write end lets reads see end of file once the launcher is gone.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        launcher_ = -1;
        error = "cannot start " + launcher_path + ": " + std::strerror(rc);
        return false;
    }
    report_ = fds[0];
    std::string line;
    long long pid = 0, ns = 0;
    // The first report line is the program's pid and its start time in nanoseconds; on failure
    // pid_ is still -1, so stop kills the launcher itself.
    if (!read_line(report_, line, Clock::now() + std::chrono::seconds(10)) ||
        std::sscanf(line.c_str(), "%lld %lld", &pid, &ns) != 2) {
        error = "cannot start " + argv[0] + " (see its log)";
        stop(SIGKILL, std::chrono::milliseconds(0));
        return false;
    }
    pid_ = static_cast<pid_t>(pid);
    // steady_clock is CLOCK_MONOTONIC, the launcher's clock.
    started_ = Clock::time_point(std::chrono::nanoseconds(ns));
    remember(pid_);
    return true;
}

bool Child::exited() const {
    if (launcher_ <= 0) return true;
    siginfo_t info{};
    // WNOWAIT leaves the launcher unreaped, so its pid cannot be reused before stop's waitpid;
    // si_pid stays 0 while it still runs.
    return waitid(P_PID, launcher_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == launcher_;
}

long Child::vm_hwm_kb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

Child::End Child::stop(int sig, std::chrono::milliseconds grace) {
    End end;
    if (launcher_ <= 0) return end;
    // While the launcher lives it has not reaped the program, so pid_ is still the program's.
    if (pid_ > 0 && !exited()) kill(pid_, sig);
    // With a grace of zero the waiting loop ends at once.
    const auto deadline = Clock::now() + grace;
    while (!exited() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!exited()) {
        // Forced only when a gentler signal was sent and outlived.
        end.forced = sig != SIGKILL;
        if (pid_ > 0) kill(pid_, SIGKILL);
        else kill(launcher_, SIGKILL);
    }
    const auto reaped_by = Clock::now() + std::chrono::seconds(10);
    while (!exited() && Clock::now() < reaped_by) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!exited()) kill(launcher_, SIGKILL);  // cannot happen short of a stuck kernel; do not hang on it
    std::string line;
    long long utime = 0, stime = 0;
    // The end report is status, peak RSS and user and system time in microseconds, so 1500 and 500
    // give 2 ms.
    if (read_line(report_, line, Clock::now() + std::chrono::seconds(1)))
        std::sscanf(line.c_str(), "%d %ld %lld %lld", &end.status, &end.maxrss_kb, &utime, &stime);
    end.cpu_ms = static_cast<double>(utime + stime) / 1000.0;
    // Reaps the launcher last, retrying when a signal interrupts the wait.
    while (waitpid(launcher_, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(report_);
    report_ = -1;
    forget(pid_);
    pid_ = launcher_ = -1;
    return end;
}

}  // namespace xprobe
