#include "screens/presenter/child_query.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace screens {

namespace {

std::atomic<bool> stopped{false};
std::atomic<pid_t> asking{0};  // the child under way
// How often a wait for an answer looks whether the program gave up.
constexpr std::chrono::milliseconds give_up_check{50};

bool write_all(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The child's complaints are not the player's: its standard error goes to
// /dev/null, or, where no descriptor is left to open that with, to the
// pipe's read end it inherited, on which every write fails.
void quiet_errors(int read_end) {
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null >= 0 ? null : read_end, STDERR_FILENO);
}

[[noreturn]] void answer_and_exit(int fd, int read_end, pid_t parent, const std::function<std::string()>& question) {
    // Nothing of the program outlives it: the child goes with it, even if
    // the program ended before the child could say so.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    quiet_errors(read_end);
    bool answered = false;
    try {
        answered = write_all(fd, question());
    } catch (...) {
    }
    _exit(answered ? 0 : 1);
}

}  // namespace

void stop_asking_children(bool stop) { stopped = stop; }

void end_children_now() {
    if (pid_t child = asking.exchange(0); child > 0) {
        kill(child, SIGKILL);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

std::optional<std::string> ask_in_child(const std::function<std::string()>& question,
                                        std::chrono::milliseconds limit) {
    if (stopped) return std::nullopt;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) answer_and_exit(pipe_fds[1], pipe_fds[0], parent, question);
    close(pipe_fds[1]);
    if (child > 0) asking = child;
    if (child < 0) {
        close(pipe_fds[0]);
        return std::nullopt;
    }
    std::string answer;
    bool complete = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (char buffer[4096];;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (stopped) break;  // the program gave up: the child is killed below
        pollfd fd{pipe_fds[0], POLLIN, 0};
        int ready = left.count() > 0 ? poll(&fd, 1, static_cast<int>(std::min(left, give_up_check).count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0 && left > give_up_check) continue;
        if (ready <= 0) break;  // too long: the child is killed below
        ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            complete = n == 0;
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    if (!complete) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    asking = 0;
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return answer;
}

}  // namespace screens
