// The Linux host: X11Host, whose calls its files (windows, drawing, input,
// loop) share, with a header for each of the parts it holds. Private to
// screens/x11.
//
// One X connection through Xlib carries everything the screens need:
// windows, pixels, keys, pointer, focus. SDL is left out of all of it and
// comes in late, loaded at run time, only for game controllers (pads.cpp).
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "screens/host.h"
#include "screens/launch.h"
#include "screens/presenter/font.h"
#include "screens/presenter/present.h"
#include "screens/session.h"
#include "screens/x11/atspi/bridge.h"
#include "screens/x11/clock.h"
#include "screens/x11/connection.h"
#include "screens/x11/launcher.h"
#include "screens/x11/monitor_list.h"
#include "screens/x11/pads.h"
#include "screens/x11/pages.h"
#include "screens/x11/preparation.h"
#include "screens/x11/screen_window.h"
#include "screens/x11/startup.h"
#include "screens/x11/wake.h"

namespace screens::x11 {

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

}  // namespace screens::x11
