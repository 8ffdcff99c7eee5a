// What the X-side benchmarks share: children started and reaped, the X server
// watched from outside (every top-level window tracked from its creation, with
// a Damage object, so no drawing goes unseen), window pixels read back and
// compared with a reference picture, and pointer input through XTest.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace xprobe {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b);

// Nearest-rank percentile; 0 for no values.
double percentile(std::vector<double> values, double p);

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    long area() const { return static_cast<long>(width) * height; }
};

// 0x00RRGGBB pixels, top row first.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    static Image filled(int width, int height, std::uint32_t rgb);
    bool operator==(const Image&) const = default;
};

bool read_png(const std::string& path, Image& image, std::string& error);
bool write_png(const std::string& path, const Image& image);

// ------------------------------------------------------------------ children

// A program started through the benchmarks' launcher (see launch.cpp), with
// stdin from /dev/null and its output in a log file.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    bool start(const std::vector<std::string>& argv, char** env, const std::string& log, std::string& error);
    pid_t pid() const { return pid_; }
    // The moment just before the program was started, on the steady clock.
    Clock::time_point started() const { return started_; }
    // Whether it has ended (its launcher has reaped it).
    bool exited() const;
    // Peak resident set so far, from /proc; 0 if unreadable.
    long vm_hwm_kb() const;

    struct End {
        int status = 0;
        long maxrss_kb = 0;
        double cpu_ms = 0;
        bool forced = false;  // it outlived the grace time and was killed
    };
    // Sends sig, waits up to grace, then SIGKILL; always reaps.
    End stop(int sig, std::chrono::milliseconds grace);

private:
    pid_t pid_ = -1, launcher_ = -1;
    int report_ = -1;
    Clock::time_point started_{};
};

// Where the launcher is: beside the running benchmark unless set.
void set_launcher(const std::string& path);

// Every child currently running, so a signal to the harness ends them too.
void stop_children_on_signals();

// ------------------------------------------------------------------ X side

class Watcher {
public:
    struct Top {
        ::Window id = 0;
        Damage damage = 0;
        bool mapped = false;
        long pid = -1;  // _NET_WM_PID, read when mapped
        Clock::time_point mapped_at{};
        Clock::time_point last_damage{};
        long damage_events = 0;
        Box damage_box;    // union of the rectangles since the last reset
        long damage_area = 0;  // sum of their areas (overlaps counted twice)
    };

    explicit Watcher(const std::string& display_name);
    ~Watcher();
    bool ok() const { return dpy_ != nullptr; }
    const std::string& problem() const { return problem_; }
    Display* display() const { return dpy_; }

    // Handles every event that has arrived, without blocking.
    void pump();
    // Handles events until `until`, sleeping in poll between them.
    void pump_until(Clock::time_point until);
    // Handles events until no damage has come for `quiet` (at most until `limit`).
    void settle(std::chrono::milliseconds quiet, Clock::time_point limit);

    Top* top(::Window id);
    // The windows of pid mapped now, the latest mapped last.
    std::vector<::Window> mapped_of(long pid);
    // The first window of pid mapped from now on,
    // at least min_side pixels each way (not a 1x1 helper window).
    ::Window wait_for_map(long pid, Clock::time_point deadline, const Child* child, int min_side = 2);
    void forget_unmapped();

    // The window's pixels as the visual stores them; nullopt if unreadable.
    std::optional<Image> grab(::Window w);
    // Window position on the root and size.
    std::optional<Box> geometry(::Window w);
    // A reference picture in the visual's pixel values: exact for 8 bits a
    // channel, otherwise each channel cut to the visual's bits.
    Image to_visual(const Image& rgb) const;
    Image to_rgb(const Image& visual) const;
    std::string visual_note() const;
    static long differing(const Image& a, const Image& b);

    void move_pointer(int x, int y);
    void press(bool down);
    void flush();
    // Has the window been destroyed (or never known)?
    bool gone(::Window w) const { return tops_.find(w) == tops_.end(); }

    // Waits until w shows `want` (visual values) or the deadline passes. The
    // time given is when the server finished the frame as seen from here:
    // the arrival of the last damage before a read that matched, or the end
    // of that read when drawing went on during it or no damage came at all.
    struct FrameWait {
        bool ok = false;
        Clock::time_point at{};
        bool timed_by_damage = false;
        long differing = -1;  // in the last read, when it never matched
        std::optional<Image> last;
    };
    FrameWait wait_for_image(::Window w, const Image& want, Clock::time_point deadline, const Child* child);

private:
    void track(::Window w);
    void handle(XEvent& e);
    long pid_of(::Window w);
    unsigned long visual_of(std::uint32_t rgb) const;

    Display* dpy_ = nullptr;
    ::Window root_ = 0;
    Atom net_wm_pid_ = 0;
    int damage_event_ = 0, damage_error_ = 0;
    unsigned long red_mask_ = 0, green_mask_ = 0, blue_mask_ = 0;
    int depth_ = 0;
    std::string problem_;
    std::map<::Window, Top> tops_;
};

}  // namespace xprobe
