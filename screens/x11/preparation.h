// Start-up's second thread (startup.cpp).
#pragma once

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "screens/canvas.h"
#include "screens/flow.h"
#include "screens/geometry.h"
#include "screens/presenter/font.h"
#include "screens/screen_state.h"
#include "screens/start_frame.h"
#include "screens/x11/wake.h"

namespace screens::x11 {

// The start screen's first frame: the build's packed drawing, which goes to
// the server unpacked a band at a time, or one drawn at start-up.
struct StartScreen {
    const StartFrame* packed = nullptr;
    Canvas drawn;
};

// What start-up prepares on a second thread while the main one connects to
// the X server: the start screen's first frame (as the build drew it, else
// drawn now), then the bundled face; then, once the first frame is up, the
// host's Impact through the system's whole font configuration. The first
// frame never waits for that look-up, nor shares the machine with it (see
// X11Host::adopt_host_face).

class Preparation {
public:
    // wake is signalled when the look-up ends.
    Preparation(const Program& program, Scale scale, const Wake& wake);
    ~Preparation();
    Preparation(const Preparation&) = delete;
    Preparation& operator=(const Preparation&) = delete;

    // The scale the start screen is drawn at.
    Scale scale() const { return scale_; }
    // The start screen's first frame, once: waits for it. Neither packed nor
    // drawn if it could not be made.
    StartScreen take_start_screen();
    // The bundled face, once: waits for it. Throws what opening it threw.
    std::unique_ptr<Typeface> take_bundled();
    // The first frame is up: the look-up may start.
    void look_up();
    // After the look-up: the host's face, or no face if the host has no
    // Impact. Nothing while it is still under way.
    std::optional<std::unique_ptr<Typeface>> take_host();

private:
    void prepare();
    StartScreen first_frame(const ScreenState& start, std::unique_ptr<Typeface>& face, std::exception_ptr& failure);

    const Program& program_;
    const Scale scale_;
    const Wake& wake_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool start_ready_ = false, bundled_ready_ = false, host_ready_ = false;
    bool look_up_ = false;      // the look-up may start
    bool face_wanted_ = false;  // a drawing waits for the bundled face
    bool ending_ = false;       // the program ends: no look-up
    StartScreen start_screen_;
    std::unique_ptr<Typeface> bundled_, host_;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace screens::x11
