// Game controllers on Linux, through SDL's game controller support loaded
// at run time once the watch (pad_watch.h) sees a device that could be a
// pad; and the hook a test program uses to load it at once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "screens/session.h"
#include "screens/x11/pad_watch.h"
#include "screens/x11/wake.h"

namespace screens {

// SDL's game controllers start right after the first frame, whatever input
// devices there are (for a test that attaches SDL's virtual controller).
// Call before run().
void load_pads_at_once();

namespace x11 {

// Game controllers through SDL's, loaded once a device that could be one is
// there (pads.cpp).
class Pads {
public:
    explicit Pads(const Wake& wake);
    ~Pads();
    Pads(const Pads&) = delete;
    Pads& operator=(const Pads&) = delete;

    // After the first frame: looks for devices and watches for new ones, and
    // starts SDL's controllers once one could be a pad (at once where the
    // program asked for it).
    void start();
    // The watch's descriptor, to wait on with the X connection; -1 if none.
    int fd() const;
    // The watch's descriptor turned readable.
    void on_readable();
    // The event devices that could be pads, open while SDL's controllers
    // run, to wait on: each open gets every event, so SDL's reads lose none.
    // No more than most_devices.
    static constexpr std::size_t most_devices = 16;
    const std::vector<int>& device_fds() const { return devices_; }
    // Device i turned readable (or went).
    void on_device_readable(std::size_t i);
    // How long the loop may sleep before SDL wants a look, if it does.
    std::optional<Millis> wait_limit() const;
    // SDL has something to say: a device, the watch or its own wake-up spoke.
    bool due() const { return due_; }
    // Reads SDL's events and reports each pad's state to the session.
    void pump(Session& session);
    // Before a level starts: every pad closed and SDL's controllers stopped,
    // so the level finds them free.
    void let_go(Session& session);
    // After a launch that failed: SDL's controllers again, for the failure box.
    void take_again();

private:
    struct Sdl;
    void load();
    void open_devices();
    void close_devices();

    const Wake& wake_;
    bool started_ = false;
    bool due_ = false;
    std::unique_ptr<PadWatch> watch_;
    std::unique_ptr<Sdl> sdl_;
    std::vector<int> devices_;
};

}  // namespace x11
}  // namespace screens
