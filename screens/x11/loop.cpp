// The event loop: draws what changed, takes what the X server sent, reads the
// pads, answers screen readers, and sleeps on the X connection, the wake-up
// descriptor, the pad watch, the pads' own event devices and the D-Bus
// connections until one of them has something, or a held pad direction
// repeats. SDL is pumped only when a pad has something to say.
//
// What the platform forces: Xlib reads the connection into a queue of its
// own, so the loop sleeps only once that queue is empty and what it wrote is
// flushed. The clock is CLOCK_MONOTONIC, which no change of the system's time
// moves.
#include <X11/XKBlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "screens/x11/x11_host.h"

namespace screens::x11 {

[[gnu::hot]] Millis now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<Millis>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// ---------------------------------------------------------------- Wake

Wake::Wake() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Wake::~Wake() {
    if (fd_ >= 0) close(fd_);
}

void Wake::signal() const {
    std::uint64_t one = 1;
    if (fd_ >= 0) (void)!write(fd_, &one, sizeof one);
}

bool Wake::take() const {
    std::uint64_t count = 0;
    return fd_ >= 0 && read(fd_, &count, sizeof count) == sizeof count && count > 0;
}

// ---------------------------------------------------------------- the loop

// Each turn draws what changed, then sleeps if Xlib holds no event, then
// takes the events: a turn asks the socket at most once before it sleeps and
// once after, as few calls as a program that only answers each event.
[[gnu::hot]] int X11Host::run() {
    while (!session_->ended()) {
        if (window_creation_failed()) {
            std::fprintf(stderr, "%s: cannot open a window: the X server refused it\n", program_name);
            return exit_no_display;
        }
        adopt_host_face();
        if (area_changed_) keep_windows_inside();
        map_and_unmap();
        bool drawn = false;
        for (auto& w : windows_)
            if (w->stale || w->exposed) drawn = draw(*w) || drawn;
        // Waiting flushes what was drawn: a flush here too would read the
        // socket once more before the loop sleeps.
        if (XEventsQueued(display_, QueuedAlready) == 0) wait_for_input();
        else if (drawn) XFlush(display_);
        take_events();
        if (::Window id = take_window_error())
            if (ScreenWindow* w = find(id)) lost(*w);
        if (pads_.due() || woken_until_) pads_.pump(*session_);
        // The clock is read only while a pad direction repeats.
        if (session_->next_tick()) session_->tick(now());
    }
    return session_->exit_status();
}

// What the server has sent by now, in order; none once the program has ended.
[[gnu::hot]] void X11Host::take_events() {
    int queued = XEventsQueued(display_, QueuedAfterReading);
    while (!session_->ended() && queued > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
        queued = XEventsQueued(display_, QueuedAlready);
    }
}

// Sleeps until the X connection has something to read, another thread wakes
// the loop (see Wake), the pad watch sees a change, a pad direction repeats,
// or SDL has its own to look at.
[[gnu::hot]] void X11Host::wait_for_input() {
    // Xlib's flush reads the socket once; asking QueuedAfterFlush would read twice.
    XFlush(display_);
    if (XEventsQueued(display_, QueuedAlready) > 0) return;
    std::optional<Millis> wait = pads_.wait_limit();
    const std::optional<Millis> next = session_->next_tick();
    // The clock is read only where a time is waited for.
    if (woken_until_ || next) {
        const Millis at = now();
        // An event SDL queues from another thread reaches its queue just
        // after its watch wakes the loop.
        if (at < woken_until_) wait = 1;
        else woken_until_ = 0;
        if (next) wait = std::clamp<Millis>(*next - at, 0, wait.value_or(*next - at));
    }
    // Without an eventfd the font look-up's end is looked for instead.
    if (wake_.fd() < 0 && host_face_pending_) wait = std::min<Millis>(wait.value_or(20), 20);
    if (std::optional<Millis> map_again = maps_unanswered()) wait = std::min(wait.value_or(*map_again), *map_again);
    if (readers_.work()) wait = 0;
    auto [session_bus, readers_bus] = readers_.fds();
    const std::vector<int>& devices = pads_.device_fds();
    const std::size_t pads = std::min(devices.size(), Pads::most_devices);
    pollfd fds[5 + Pads::most_devices] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_.fd(), POLLIN, 0},
                                 {pads_.fd(), POLLIN, 0}, {session_bus, POLLIN, 0}, {readers_bus, POLLIN, 0}};
    for (std::size_t i = 0; i < pads; ++i) fds[5 + i] = {devices[i], POLLIN, 0};
    poll(fds, static_cast<nfds_t>(5 + pads), wait ? static_cast<int>(std::min<Millis>(*wait, INT_MAX)) : -1);
    if ((fds[1].revents & POLLIN) && wake_.take()) woken_until_ = now() + 10;
    if (fds[2].revents & POLLIN) pads_.on_readable();
    // From the last, as a device that went leaves the list.
    for (std::size_t i = pads; i-- > 0;)
        if (fds[5 + i].revents) pads_.on_device_readable(i);
    if ((fds[3].revents | fds[4].revents) || readers_.work()) readers_.pump(fds[3].revents != 0);
}

// Once the first window is up: what the first frame need not wait for.
void X11Host::after_first_frame() {
    // A held key then repeats as presses alone, which the core takes as held.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display_, True, &detectable);
    // The server holds what the window shows: the canvas goes until something
    // changes, so the font look-up's memory does not come on top of it.
    for (auto& w : windows_)
        if (w->viewable && !w->stale && !w->exposed && !w->canvas.pixels.empty()) {
            w->canvas = Canvas{};
            take_room();
            w->drawn.drop_owed();
        }
    prepared_.look_up();
    // The face every later drawing needs: one that cannot open ends the
    // program now rather than at the first redraw.
    face();
    // Nor the pages of the libraries that only start-up ran, the face's
    // opening included.
    forget_start_up_libraries();
    pads_.start();
    readers_.start();
}

}  // namespace screens::x11
