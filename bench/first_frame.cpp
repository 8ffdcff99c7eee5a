// Time from spawn to first frame on the X server, and peak memory, of lobby
// against a bare SDL2 window, run alternately.
//
//   first_frame [--runs N] [--warmup N] [--settle-ms M] [--poll-us U] [--xvfb] [--raw FILE] LOBBY BARE
//
// Everything is seen from outside the programs: SubstructureNotify on the root
// window reports the new top-level window's map, then one pixel of it is read
// back with XGetImage until it shows the screen's background colour. Peak
// memory is the child's ru_maxrss from wait4 after it is killed, a settle time
// after its first frame; VmHWM read just before the kill is shown beside it.
// Without $DISPLAY (or with --xvfb) a private Xvfb is started and stopped.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The pixel (2,2) is background in lobby's first screen and in the bare window.
constexpr int probe_x = 2, probe_y = 2;
constexpr int background_r = 181, background_g = 237, background_b = 255;

struct Options {
    int runs = 20;
    int warmup = 1;
    int settle_ms = 200;
    int poll_us = 250;
    bool own_xvfb = false;
    std::string raw;  // one line a run, for pooling calls
    std::string programs[2];
};

struct Run {
    bool ok = false;
    double map_ms = 0;    // spawn to the window's MapNotify
    double frame_ms = 0;  // spawn to the background colour read back
    long maxrss_kb = 0;   // wait4
    long hwm_kb = 0;      // /proc/PID/status VmHWM just before the kill
    double cpu_ms = 0;    // user + system time of the child, start to kill
    int round = 0;
    int width = 0, height = 0;
    std::string error;
};

// Whether the child has ended, leaving it to be reaped later with its usage.
bool has_exited(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

int x_errors = 0;
int count_error(Display*, XErrorEvent*) {
    ++x_errors;  // a window gone between event and request; the caller retries
    return 0;
}

// ------------------------------------------------------------------ Xvfb

struct Xvfb {
    pid_t pid = -1;
    std::string display;

    bool start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                              "-nolisten", "tcp", "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            pid = -1;
            return false;
        }
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        display = ":" + number;
        return true;
    }
    ~Xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// ------------------------------------------------------------------ X side

class Observer {
public:
    explicit Observer(Display* dpy) : dpy_(dpy), root_(DefaultRootWindow(dpy)) {
        net_wm_pid_ = XInternAtom(dpy_, "_NET_WM_PID", False);
        XSelectInput(dpy_, root_, SubstructureNotifyMask);
        XSync(dpy_, False);
        Visual* v = DefaultVisual(dpy_, DefaultScreen(dpy_));
        expected_ = scale(background_r, v->red_mask) | scale(background_g, v->green_mask) |
                    scale(background_b, v->blue_mask);
    }

    // Throws away what earlier runs left queued.
    void drain() {
        XSync(dpy_, False);
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
        }
    }

    // The client window of pid inside a newly mapped top-level window (itself,
    // or under a window manager's frame), or None.
    Window client_of(Window w, pid_t pid, int depth = 0) {
        if (pid_of(w) == pid) return w;
        if (depth >= 2) return None;
        Window r, parent, *children = nullptr;
        unsigned n = 0;
        Window found = None;
        if (XQueryTree(dpy_, w, &r, &parent, &children, &n)) {
            for (unsigned i = 0; i < n && found == None; ++i) found = client_of(children[i], pid, depth + 1);
            if (children) XFree(children);
        }
        return found;
    }

    // Waits for pid's window to be mapped; None on timeout or if pid exits.
    Window wait_for_map(pid_t pid, Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            while (XPending(dpy_)) {
                XEvent e;
                XNextEvent(dpy_, &e);
                if (e.type == MapNotify && e.xmap.event == root_) {
                    if (Window w = client_of(e.xmap.window, pid)) return w;
                }
            }
            if (has_exited(pid)) return None;
            pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
            poll(&p, 1, 1);
        }
        return None;
    }

    // Reads one pixel back; nullopt if the window cannot be read (yet).
    std::optional<unsigned long> pixel(Window w, int x, int y) {
        int before = x_errors;
        XImage* image = XGetImage(dpy_, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image || x_errors != before) {
            if (image) XDestroyImage(image);
            return std::nullopt;
        }
        unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }

    bool size(Window w, int& width, int& height) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy_, w, &a)) return false;
        width = a.width;
        height = a.height;
        return true;
    }

    // Waits until the server has torn down the killed client's windows.
    void wait_for_destroy(Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            while (XPending(dpy_)) {
                XEvent e;
                XNextEvent(dpy_, &e);
                if (e.type == DestroyNotify && e.xdestroywindow.event == root_) return;
            }
            pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
            poll(&p, 1, 5);
        }
    }

    unsigned long expected() const { return expected_; }

private:
    static unsigned long scale(int value, unsigned long mask) {
        if (!mask) return 0;
        int shift = __builtin_ctzl(mask);
        unsigned long max = mask >> shift;
        return (static_cast<unsigned long>(value) * max / 255) << shift;
    }

    long pid_of(Window w) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(dpy_, w, net_wm_pid_, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
                Success &&
            data) {
            if (type == XA_CARDINAL && format == 32 && n == 1) pid = *reinterpret_cast<long*>(data);
            XFree(data);
        }
        return pid;
    }

    Display* dpy_;
    Window root_;
    Atom net_wm_pid_;
    unsigned long expected_;
};

long vm_hwm_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

Run run_once(Observer& x, const Options& o, const std::string& program, char** env) {
    Run r;
    x.drain();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid;
    const auto t0 = Clock::now();
    if (int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, env); rc != 0) {
        r.error = "cannot start: " + std::string(std::strerror(rc));
        return r;
    }
    const auto deadline = t0 + std::chrono::seconds(10);
    Window w = x.wait_for_map(pid, deadline);
    const auto mapped = Clock::now();
    if (w != None) {
        r.map_ms = ms_between(t0, mapped);
        const auto pause = std::chrono::microseconds(o.poll_us);
        while (Clock::now() < deadline) {
            auto p = x.pixel(w, probe_x, probe_y);
            if (p && *p == x.expected()) {
                r.frame_ms = ms_between(t0, Clock::now());
                r.ok = true;
                break;
            }
            if (has_exited(pid)) break;
            std::this_thread::sleep_for(pause);
        }
        if (!r.ok) r.error = "no first frame";
        else x.size(w, r.width, r.height);
    } else {
        r.error = has_exited(pid) ? "ended before mapping a window" : "no window mapped";
    }
    {
        if (r.ok) std::this_thread::sleep_for(std::chrono::milliseconds(o.settle_ms));
        r.hwm_kb = vm_hwm_kb(pid);
        kill(pid, SIGKILL);  // not yet reaped, so still ours
        int status;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        r.maxrss_kb = usage.ru_maxrss;
        r.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    }
    if (w != None) x.wait_for_destroy(Clock::now() + std::chrono::seconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the server settle
    return r;
}

// Nearest-rank percentile.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t rank = static_cast<std::size_t>(std::max(1.0, std::ceil(p / 100.0 * v.size())));
    return v[std::min(rank, v.size()) - 1];
}

int usage() {
    std::fprintf(stderr,
                 "usage: first_frame [--runs N] [--warmup N] [--settle-ms M] [--poll-us U] [--xvfb] [--raw FILE] "
                 "LOBBY BARE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto number = [&](int& into) {
            if (i + 1 >= argc) return false;
            into = std::atoi(argv[++i]);
            return true;
        };
        if (a == "--runs") { if (!number(o.runs)) return usage(); }
        else if (a == "--warmup") { if (!number(o.warmup)) return usage(); }
        else if (a == "--settle-ms") { if (!number(o.settle_ms)) return usage(); }
        else if (a == "--poll-us") { if (!number(o.poll_us)) return usage(); }
        else if (a == "--xvfb") o.own_xvfb = true;
        else if (a == "--raw" && i + 1 < argc) o.raw = argv[++i];
        else if (positional < 2) o.programs[positional++] = a;
        else return usage();
    }
    if (positional != 2 || o.runs < 1) return usage();
    for (const std::string& p : o.programs)
        if (access(p.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "first_frame: cannot run %s\n", p.c_str());
            return 1;
        }

    Xvfb xvfb;
    std::string display;
    const char* given = std::getenv("DISPLAY");
    if (given && *given && !o.own_xvfb) {
        display = given;
    } else {
        if (!xvfb.start()) {
            std::fprintf(stderr, "first_frame: cannot start Xvfb\n");
            return 1;
        }
        display = xvfb.display;
    }
    Display* dpy = nullptr;
    for (int i = 0; i < 100 && !dpy; ++i) {
        dpy = XOpenDisplay(display.c_str());
        if (!dpy) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!dpy) {
        std::fprintf(stderr, "first_frame: cannot open display %s\n", display.c_str());
        return 1;
    }
    XSetErrorHandler(count_error);
    Observer x(dpy);

    // The children get our environment with DISPLAY pointing at the server used.
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env_strings.emplace_back(*e);
    env_strings.push_back("DISPLAY=" + display);
    std::vector<char*> env;
    for (auto& s : env_strings) env.push_back(s.data());
    env.push_back(nullptr);

    const char* names[2] = {"lobby", "bare"};
    std::FILE* raw = o.raw.empty() ? nullptr : std::fopen(o.raw.c_str(), "a");
    std::vector<Run> results[2];
    int failures = 0;
    for (int round = 0; round < o.warmup + o.runs; ++round) {
        // Alternate which goes first so neither always follows the other.
        for (int k = 0; k < 2; ++k) {
            int which = (round % 2 == 0) ? k : 1 - k;
            Run r = run_once(x, o, o.programs[which], env.data());
            if (!r.ok) {
                std::fprintf(stderr, "first_frame: %s: %s\n", names[which], r.error.c_str());
                if (++failures > 5) return 1;
                continue;
            }
            if (round < o.warmup) continue;
            r.round = round;
            results[which].push_back(r);
            if (raw)
                std::fprintf(raw, "%s %s %.3f %.3f %.3f %ld %ld\n", names[which], o.programs[which].c_str(), r.map_ms,
                             r.frame_ms, r.cpu_ms, r.maxrss_kb, r.hwm_kb);
        }
    }
    XCloseDisplay(dpy);
    if (raw) std::fclose(raw);
    if (results[0].empty() || results[1].empty()) {
        std::fprintf(stderr, "first_frame: no figures\n");
        return 1;
    }

    std::printf("First frame on DISPLAY=%s%s: %d runs each, alternating, %d warm-up round(s) left out;\n"
                "pixel (%d,%d) polled every %d us; memory read %d ms after the first frame.\n\n",
                display.c_str(), xvfb.pid > 0 ? " (private Xvfb 1024x768x24)" : "", o.runs, o.warmup, probe_x,
                probe_y, o.poll_us, o.settle_ms);
    std::printf("%-6s %5s %9s %9s %9s %9s %9s %9s %11s %9s\n", "", "runs", "mapped", "frame", "frame", "frame",
                "frame", "CPU", "ru_maxrss", "VmHWM");
    std::printf("%-6s %5s %9s %9s %9s %9s %9s %9s %11s %9s\n", "", "", "median", "median", "p90", "min", "max",
                "median", "median", "median");
    double median[2] = {}, p90[2] = {}, rss[2] = {};
    for (int k = 0; k < 2; ++k) {
        std::vector<double> map, frame, maxrss, hwm, cpu;
        for (const Run& r : results[k]) {
            cpu.push_back(r.cpu_ms);
            map.push_back(r.map_ms);
            frame.push_back(r.frame_ms);
            maxrss.push_back(r.maxrss_kb / 1024.0);
            hwm.push_back(r.hwm_kb / 1024.0);
        }
        median[k] = percentile(frame, 50);
        p90[k] = percentile(frame, 90);
        rss[k] = percentile(maxrss, 50);
        std::printf("%-6s %5zu %6.1f ms %6.1f ms %6.1f ms %6.1f ms %6.1f ms %6.1f ms %7.1f MiB %5.1f MiB\n", names[k],
                    frame.size(), percentile(map, 50), median[k], p90[k], percentile(frame, 0),
                    percentile(frame, 100), percentile(cpu, 50), rss[k], percentile(hwm, 50));
    }
    for (int k = 0; k < 2; ++k)
        if (!results[k].empty())
            std::printf("%s window: %dx%d\n", names[k], results[k].front().width, results[k].front().height);
    double ratio = median[1] > 0 ? median[0] / median[1] : 0;
    double ratio90 = p90[1] > 0 ? p90[0] / p90[1] : 0;
    // Each round runs both back to back, so their ratio is the least swayed by
    // load that comes and goes.
    std::vector<double> paired;
    for (const Run& a : results[0])
        for (const Run& b : results[1])
            if (a.round == b.round) paired.push_back(a.frame_ms / b.frame_ms);
    std::printf("lobby/bare first frame: %.2f at the median, %.2f at p90; median of per-round ratios %.2f "
                "(goal <= 1.25): %s\n",
                ratio, ratio90, percentile(paired, 50), ratio <= 1.25 ? "met" : "MISSED");
    std::printf("lobby peak memory (ru_maxrss): %.1f MiB = %.1f MB (goal < 16 MB): %s\n", rss[0],
                rss[0] * 1.048576, rss[0] * 1.048576 < 16 ? "met" : "MISSED");
    return 0;
}
