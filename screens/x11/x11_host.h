// The Linux host's parts, shared by its files (windows, input, loop, pads,
// start-up). Private to screens/x11.
//
// One X connection through Xlib carries everything the screens need:
// windows, pixels, keys, pointer, focus. SDL is left out of all of it and
// comes in late, through dlopen, only for game controllers (pads.cpp).
#pragma once

#include <X11/Xlib.h>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "screens/canvas.h"
#include "screens/font.h"
#include "screens/host.h"
#include "screens/launch.h"
#include "screens/monitors.h"
#include "screens/present.h"
#include "screens/session.h"
#include "screens/start_frame.h"
#include "screens/x11/atspi/bridge.h"
#include "screens/x11/launcher.h"
#include "screens/x11/pads.h"

namespace screens::x11 {

// The program's name for messages, also from signal handlers.
extern char program_name[64];

// A monotonic clock in milliseconds: CLOCK_MONOTONIC.
Millis now();

// A canvas of this size, its pages taken from the system in one call rather
// than one fault at a time as drawing first touches them (faults are dear on
// some machines, and a canvas at 200% is over 500 pages).
Canvas fresh_canvas(Rect size);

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

// Address space without pages, held so that an allocation of its size later
// finds room under an address-space limit (ulimit -v): given back just
// before that allocation.
class Room {
public:
    Room() = default;
    ~Room() { give_back(); }
    Room(Room&& other) noexcept : at_(std::exchange(other.at_, nullptr)), bytes_(other.bytes_) {}
    Room& operator=(Room&&) = delete;

    // False if the system would not give that much.
    bool take(std::size_t bytes);
    void give_back();
    bool held() const { return at_ != nullptr; }

private:
    void* at_ = nullptr;
    std::size_t bytes_ = 0;
};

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

// The atoms the host speaks, interned together in one round trip.
struct Atoms {
    Atom wm_protocols, wm_delete_window, wm_client_leader, net_wm_ping, net_wm_name, utf8_string, motif_wm_hints,
        net_wm_state, net_wm_state_skip_taskbar, net_wm_state_skip_pager, net_wm_state_modal, net_wm_window_type,
        net_wm_window_type_normal, net_wm_window_type_dialog, net_wm_pid, net_wm_user_time, net_active_window,
        net_supporting_wm_check, net_supported, net_workarea, net_current_desktop, net_wm_icon;
    // False if the server would not intern them.
    bool intern(Display* display);
};

// The display as opened by start-up: the connection, its default screen's
// true-colour visual, and what it says of the desktop.
struct Connection {
    Display* display = nullptr;
    int screen = 0;
    ::Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    Scale scale;  // the desktop's (Xft.dpi) unless TOVIK_SCALE says otherwise
    Atoms atoms{};
};

// The monitors the server lists, through RandR or Xinerama, and the
// screen's size (monitors.cpp).
class MonitorList {
public:
    explicit MonitorList(const Connection& x);

    // Once: finds the extensions, and asks to be told of changes: the root
    // window's size and properties (the window manager's work area among
    // them), RandR's modes and outputs.
    void watch();
    // The monitors as the server lists them now; none where neither
    // extension lists any.
    std::vector<ListedMonitor> list();
    // The whole screen, at its size now.
    Rect screen() const { return screen_; }
    // Whether the event is news of such a change: RandR's, or the root
    // window's new size.
    bool changed_by(const XEvent& event);

private:
    const Connection& x_;
    Rect screen_;
    bool watching_ = false;
    int randr_opcode_ = 0, randr_first_event_ = 0;
    bool lists_monitors_ = false;  // the server speaks RandR 1.5
    int xinerama_opcode_ = 0;      // where RandR lists none and Xinerama is on
};

// One screen's window, from its first showing to the end.
struct ScreenWindow {
    const ScreenState* screen = nullptr;
    ::Window id = 0;
    GC gc = nullptr;
    Rect place;                  // where it was put, in screen pixels
    ::Window over = 0;           // the window the box is modal over; none for a screen
    bool dialog = false;         // the box, as the session has it
    bool shown = false;          // as the core has it
    bool mapped = false;         // as asked of the server
    bool viewable = false;       // the server said it mapped, since the last map asked
    bool gone = false;           // destroyed by someone else: nothing more is asked of the server about it
    unsigned long map_serial = 0;
    // A map not answered by then is asked for again (see maps_unanswered);
    // 0 once the server said it mapped.
    Millis map_again_at = 0;
    Millis map_again_after = 0;
    Pixmap background = 0;       // the canvas as background, until the map is done
    Canvas canvas;               // held only while shown, and let go while nothing changes after start-up
    DrawnAreas drawn;            // small redraws, to put again when they come back (a hover's hint line); held while shown
    const StartFrame* start_frame = nullptr;  // the build's, to go up packed in place of a canvas
    std::optional<Rect> stale;   // to draw again and put on the window
    bool exposed = false;        // to put on the window again, whole
    // The window held all of its canvas from the request of this serial on:
    // an exposure the server reported before that was already made good.
    unsigned long whole_from = 0;
};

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

class X11Host final : public Host {
public:
    X11Host(const Program& program, const Connection& connection, Preparation& prepared,
            const PlayerEnvironment& environment, const Wake& wake);
    ~X11Host() override;

    void attach(Session& session) { session_ = &session; }
    // Takes events and draws until the program ends; its exit status.
    int run();

    // ------------------------------------------------ Host (windows.cpp)
    bool ShowWindow(const ScreenState& screen) override;
    void HideWindow(const ScreenState& screen) override;
    void ActivateWindow(const ScreenState& screen) override;
    void Redraw(const ScreenState& screen, const ElementSpec& element) override;
    LaunchResult StartProcess(std::string_view command_line, ShowMode mode) override;
    void ShowLaunchFailure(const LaunchResult& failure) override;
    void CloseAllWindows(int exit_status) override;
    void Announce(const ScreenState& screen, const ElementSpec* element, AccessibleChange change) override;

private:
    // ------------------------------------------------ windows.cpp
    ScreenWindow* find(const ScreenState& screen);
    ScreenWindow* find(::Window id);
    // ------------------------------------------------ placement.cpp
    const Monitor& monitor();
    Monitor read_monitor();
    void keep_windows_inside();
    Rect place_of(const ScreenState& screen, Scale scale, const ScreenWindow* over);
    // ------------------------------------------------ windows.cpp
    ScreenWindow* create(const ScreenState& screen, Rect place, const ScreenWindow* over);
    void set_wm_properties(const ScreenWindow& w);
    void set_wm_state(const ScreenWindow& w);
    void set_size_hints(const ScreenWindow& w);
    void hide(ScreenWindow& w);
    void map_and_unmap();
    void map(ScreenWindow& w);
    void mapped(ScreenWindow& w, unsigned long serial);
    std::optional<Millis> maps_unanswered();
    void activate(const ScreenWindow& w);
    void lost(ScreenWindow& w);
    bool window_manager_activates() const;
    std::vector<atspi::Window> accessible_windows() const;

    // ------------------------------------------------ drawing.cpp
    const Typeface& face();
    void adopt_host_face();
    void draw_whole(ScreenWindow& w);
    void present_whole(ScreenWindow& w, const Typeface& f);
    bool draw(ScreenWindow& w);
    void put(ScreenWindow& w, Drawable target, Rect area);
    std::optional<XImage> image_of(const Canvas& c);
    void put_pixels(const Canvas& c, GC gc, Drawable target, Rect area, int to_x, int to_y, bool fills);
    bool put_start_frame(const ScreenWindow& w, Drawable target, const StartFrame& frame);
    void make_room();
    void take_room();
    void give_room();

    // ------------------------------------------------ input.cpp
    void handle(XEvent& event);
    void on_key(XKeyEvent& key);
    void on_button(const XButtonEvent& button);
    void on_focus(const XFocusChangeEvent& focus);
    void on_client_message(const XClientMessageEvent& message);
    void keys_held_on_focus(const XKeymapEvent& keymap);
    // True if the key release is half of an auto-repeat: a press of the same
    // key at the same time follows it.
    bool repeat_follows(const XKeyEvent& release);

    // ------------------------------------------------ loop.cpp
    void take_events();
    void wait_for_input();
    void after_first_frame();

    const Program& program_;
    const Connection& x_;
    Display* const display_;
    Preparation& prepared_;
    const PlayerEnvironment& environment_;
    const Wake& wake_;
    Session* session_ = nullptr;
    Pads pads_;
    MonitorList monitors_;

    std::optional<Monitor> monitor_;  // the primary monitor as last read; read again after a change
    bool area_changed_ = false;       // the screen, a monitor or the work area changed since windows were placed

    atspi::Bridge readers_;  // screen readers, once the first frame is up

    std::unique_ptr<Typeface> face_;
    bool host_face_pending_ = false;  // the look-up for the host's face has not ended
    bool start_screen_taken_ = false;
    std::optional<XImage> image_form_;  // the visual's image, as XCreateImage makes it; no bits per pixel where not 32-bit

    // Under an address-space limit: room for the canvases that may be alive
    // at once, each given back as one is made (see make_room).
    std::vector<Room> canvas_room_;
    std::size_t canvas_bytes_ = 0;    // the largest canvas; 0 where no room is kept
    bool room_made_ = false;

    std::vector<std::unique_ptr<ScreenWindow>> windows_;
    ScreenWindow* raise_ = nullptr;   // the window last shown: raised and given the keyboard
    ::Window leader_ = 0;             // the group our windows are in: the first one
    Time user_time_ = 0;              // of the player's last key or button, from the server
    ::Window keymap_for_ = 0;         // the window whose FocusIn the next KeymapNotify follows
    bool first_frame_ = false;        // a window of ours was mapped
    Millis woken_until_ = 0;          // the loop looks again soon until then
};

// Whether an X error ever came from a request to create a window (start-up's
// error handler sets it).
bool window_creation_failed();
// The window or drawable the last BadWindow or BadDrawable error named, once;
// 0 if none came since the last call.
::Window take_window_error();

// Hands back the resident pages of constant data, and of code too with
// code, of the loaded objects which picks by file name (the program itself
// has none): for libraries that will not run here again (start-up's), or
// the program's pictures once drawn, so that they count
// against the program no more. Writable data stays, and a page read again
// comes back from the file.
void forget_pages(const std::function<bool(std::string_view file)>& which, bool code);
bool is_program(std::string_view file);
// After the first frame: every library but those the loop and the drawing
// run (fontconfig runs in children only).
void forget_start_up_libraries();

}  // namespace screens::x11
