// What wakes the Linux host's loop (loop.cpp).
#pragma once

namespace screens::x11 {

// What wakes the event loop besides the X connection: start-up's second
// thread when the font look-up ends, and SDL events queued from other
// threads. An eventfd, not inherited by what is launched.
class Wake {
public:
    Wake();
    ~Wake();
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;

    int fd() const { return fd_; }
    void signal() const;
    // Whether it was signalled since the last call.
    bool take() const;

private:
    const int fd_;
};

}  // namespace screens::x11
