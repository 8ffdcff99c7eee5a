// The windows: one X window a screen, made on its first showing where
// placement.cpp puts it, described to the window manager and mapped whole
// (drawing.cpp draws them); and the launches and the failure box the session
// asks for.
//
// What the platform forces: a window manager reads how a window should be
// treated from properties set before it is mapped: no decorations
// (_MOTIF_WM_HINTS), no taskbar or pager entry (_NET_WM_STATE), a fixed size
// at a place the program gives (WM_NORMAL_HINTS), the box as a modal dialog
// over its briefing (WM_TRANSIENT_FOR). Without a window manager none of it
// matters and the window goes where it is made. The keyboard focus is the
// window manager's to give where there is one (_NET_ACTIVE_WINDOW), ours
// (XSetInputFocus) where there is none; either way only once the window is
// mapped.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "screens/x11/identity.h"
#include "screens/x11/launcher.h"
#include "screens/x11/properties.h"
#include "screens/x11/x11_host.h"

namespace screens::x11 {

X11Host::X11Host(const Program& program, const Connection& connection, Preparation& prepared,
                 const PlayerEnvironment& environment, const Wake& wake)
    : program_(program), x_(connection), display_(connection.display), prepared_(prepared),
      environment_(environment), wake_(wake), pads_(wake), monitors_(connection),
      readers_(
          std::string(program.name), [this] { return accessible_windows(); },
          [this](const ScreenState& screen, Rect place) { return session_->describe(screen, place); },
          [this](const ScreenState& screen, const ElementSpec& button) {
              session_->click(screen.declared().name, button.name);
          },
          [this](std::string_view text, const FontSpec&, int pixel_height) { return face().measure(text, pixel_height); }) {}

// The windows themselves are left to the server, which removes them with the
// connection as the process exits; their GCs and pixmaps are ours.
X11Host::~X11Host() {
    for (auto& w : windows_) {
        if (w->background) XFreePixmap(display_, w->background);
        if (w->gc) XFreeGC(display_, w->gc);
    }
}

// ---------------------------------------------------------------- Host

bool X11Host::ShowWindow(const ScreenState& screen) {
    ScreenWindow* w = find(screen);
    if (!w) {
        // The failure box comes while the session names the screen it is over.
        const ScreenState* owner = session_->modal_over(screen);
        ScreenWindow* over = owner ? find(*owner) : nullptr;
        session_->set_scale(screen.declared().name, x_.scale);
        w = create(screen, place_of(screen, x_.scale, over), over);
        if (!w) return false;
    }
    // Hidden and shown again before its window went: drawn anew in place.
    if (w->mapped && !w->shown) w->exposed = true;
    w->shown = true;
    raise_ = w;
    return true;
}

// A hidden screen keeps no pixels: it is drawn again when shown. Its window
// goes once the screen that follows it is up (see map_and_unmap).
void X11Host::HideWindow(const ScreenState& screen) {
    if (ScreenWindow* w = find(screen)) hide(*w);
}

// The keyboard went to another of our windows: the active screen's takes it
// back, raised, once it is up.
void X11Host::ActivateWindow(const ScreenState& screen) {
    if (ScreenWindow* w = find(screen); w && w->viewable) {
        XRaiseWindow(display_, w->id);
        activate(*w);
    }
}

[[gnu::hot]] void X11Host::Redraw(const ScreenState& screen, const ElementSpec& element) {
    Rect area = pixel_rect(element, screen.scale);
    if (ScreenWindow* w = find(screen)) w->stale = w->stale ? w->stale->united(area) : area;
}

// The level gets the controllers free: none is held open across the start.
LaunchResult X11Host::StartProcess(std::string_view command_line, ShowMode) {
    pads_.let_go(*session_);
    LaunchResult result = launch_from(own_directory(), command_line, environment_.get());
    if (!result.started) pads_.take_again();  // for the failure box
    return result;
}

// The core's box, modal over the screen that launched (see ShowWindow).
void X11Host::ShowLaunchFailure(const LaunchResult& failure) {
    bool shown = session_->open_failure_box(failure, [&](std::string_view text, const FontSpec&, int pixel_height) {
        return face().measure(text, pixel_height);
    });
    if (!shown) std::fprintf(stderr, "%s: %s\n", program_name, launch_failure_message(failure).c_str());
}

// Every window goes from the screen at once; the process exits next, and the
// server destroys them with the connection.
void X11Host::CloseAllWindows(int) {
    for (auto& w : windows_)
        if (w->mapped && !w->gone) XUnmapWindow(display_, w->id);
    XFlush(display_);
}

[[gnu::hot]] void X11Host::Announce(const ScreenState& screen, const ElementSpec* element,
                                    AccessibleChange change) {
    for (int i = 0; i < static_cast<int>(windows_.size()); ++i)
        if (windows_[i]->screen == &screen) readers_.announce(i, screen, element, change);
}

// Readers number the windows as windows_ does: it only grows.
std::vector<atspi::Window> X11Host::accessible_windows() const {
    std::vector<atspi::Window> out;
    for (const auto& w : windows_)
        out.push_back({.screen = w->screen, .place = w->place, .shown = w->shown});
    return out;
}

// ---------------------------------------------------------------- windows

[[gnu::hot]] ScreenWindow* X11Host::find(const ScreenState& screen) {
    for (auto& w : windows_)
        if (w->screen == &screen) return w.get();
    return nullptr;
}

[[gnu::hot]] ScreenWindow* X11Host::find(::Window id) {
    for (auto& w : windows_)
        if (w->id == id) return w.get();
    return nullptr;
}

// A hidden window for the screen, at its place and size.
ScreenWindow* X11Host::create(const ScreenState& screen, Rect place, const ScreenWindow* over) {
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;  // nothing painted but the canvas
    attributes.border_pixel = 0;
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | FocusChangeMask | KeymapStateMask | StructureNotifyMask;
    ::Window id = XCreateWindow(display_, x_.root, place.left, place.top, static_cast<unsigned>(place.width),
                                static_cast<unsigned>(place.height), 0, x_.depth, InputOutput, x_.visual,
                                CWBackPixmap | CWBorderPixel | CWBitGravity | CWEventMask, &attributes);
    if (!id) {
        std::fprintf(stderr, "%s: cannot open a window\n", program_name);
        return nullptr;
    }
    windows_.push_back(std::make_unique<ScreenWindow>(ScreenWindow{.screen = &screen,
                                                                   .id = id,
                                                                   .gc = XCreateGC(display_, id, 0, nullptr),
                                                                   .place = place,
                                                                   .over = over ? over->id : 0,
                                                                   .dialog = session_->is_dialog(screen)}));
    if (!leader_) leader_ = id;
    set_wm_properties(*windows_.back());
    return windows_.back().get();
}

// What the window manager reads, set once before the window is first mapped
// (see set_wm_state for what is set before every map).
void X11Host::set_wm_properties(const ScreenWindow& w) {
    const Atoms& a = x_.atoms;
    std::string title(w.screen->declared().title);
    XStoreName(display_, w.id, title.c_str());
    XChangeProperty(display_, w.id, a.net_wm_name, a.utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    // Whose window it is: the machine and the process.
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) == 0)
        XChangeProperty(display_, w.id, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(host), static_cast<int>(std::strlen(host)));
    set_longs(display_, w.id, a.net_wm_pid, XA_CARDINAL, {static_cast<long>(getpid())});
    // The game's class and icon, by which docks and Alt+Tab find its desktop entry.
    set_window_identity(display_, w.id, program_name, x_.atoms.net_wm_icon);

    set_size_hints(w);
    // It takes the keyboard when given it; all our windows are one group, so
    // the keyboard may pass between them without counting as stolen.
    XWMHints hints{};
    hints.flags = InputHint | StateHint | WindowGroupHint;
    hints.input = True;
    hints.initial_state = NormalState;
    hints.window_group = leader_;
    XSetWMHints(display_, w.id, &hints);
    set_longs(display_, w.id, a.wm_client_leader, XA_WINDOW, {static_cast<long>(leader_)});
    Atom protocols[] = {a.wm_delete_window, a.net_wm_ping};
    XSetWMProtocols(display_, w.id, protocols, 2);

}

// How the window manager is to treat the window, set before each map:
// window managers delete _NET_WM_STATE as a window is withdrawn, so a screen
// shown again would come back with a taskbar entry. No decorations, no
// taskbar or pager entry; the box modal over its screen.
void X11Host::set_wm_state(const ScreenWindow& w) {
    const Atoms& a = x_.atoms;
    set_longs(display_, w.id, a.motif_wm_hints, a.motif_wm_hints, {2 /* decorations given */, 0, 0 /* none */, 0, 0});
    if (w.dialog) {
        if (w.over) XSetTransientForHint(display_, w.id, w.over);
        set_longs(display_, w.id, a.net_wm_window_type, XA_ATOM, {static_cast<long>(a.net_wm_window_type_dialog)});
        set_longs(display_, w.id, a.net_wm_state, XA_ATOM,
                  {static_cast<long>(a.net_wm_state_skip_taskbar), static_cast<long>(a.net_wm_state_skip_pager),
                   static_cast<long>(a.net_wm_state_modal)});
    } else {
        set_longs(display_, w.id, a.net_wm_window_type, XA_ATOM, {static_cast<long>(a.net_wm_window_type_normal)});
        set_longs(display_, w.id, a.net_wm_state, XA_ATOM,
                  {static_cast<long>(a.net_wm_state_skip_taskbar), static_cast<long>(a.net_wm_state_skip_pager)});
    }
}

// A fixed size at the place given: program- and user-specified, so that
// window managers keep it.
void X11Host::set_size_hints(const ScreenWindow& w) {
    XSizeHints size{};
    size.flags = USPosition | PPosition | USSize | PSize | PMinSize | PMaxSize;
    size.x = w.place.left;
    size.y = w.place.top;
    size.width = size.min_width = size.max_width = w.place.width;
    size.height = size.min_height = size.max_height = w.place.height;
    XSetWMNormalHints(display_, w.id, &size);
}

void X11Host::hide(ScreenWindow& w) {
    w.shown = false;
    if (!w.canvas.pixels.empty()) {
        w.canvas = Canvas{};
        take_room();
    }
    w.drawn.forget();
    w.stale.reset();
    w.exposed = false;
}

// The windows as the core has them: the screens shown are mapped first, then
// the hidden ones unmapped, so one screen follows another without a gap; and
// a screen's canvas is drawn only once the one it follows has let go of its
// own.
[[gnu::hot]] void X11Host::map_and_unmap() {
    for (auto& w : windows_)
        if (w->shown && !w->mapped && !w->gone) map(*w);
    if (raise_) {
        // One mapped just now gets the keyboard once the server says it is
        // mapped (see mapped); one already up gets it now.
        if (raise_->shown && raise_->viewable) {
            XRaiseWindow(display_, raise_->id);
            activate(*raise_);
        }
        if (!raise_->shown || raise_->viewable) raise_ = nullptr;
    }
    // The screen it follows stays until the new one is up and asked for the
    // keyboard: a window manager that sees the focused window go first gives
    // the keyboard to another program's window, and some (xfwm4 compositing,
    // where the map comes late) then refuse our request for it.
    if (raise_) return;
    for (auto& w : windows_)
        if (!w->shown && w->mapped) {
            XWithdrawWindow(display_, w->id, x_.screen);
            w->mapped = w->viewable = false;
            w->map_again_at = 0;
            if (w->background) {
                XFreePixmap(display_, w->background);
                w->background = 0;
            }
        }
}

// A window comes up whole: its canvas goes on as the window's background
// before it is mapped, so the server paints it as it maps the window, with
// or without a window manager, and nothing is put after. Once mapped, the
// background goes (see mapped): later exposures are the canvas's to make good.
void X11Host::map(ScreenWindow& w) {
    if (!room_made_) make_room();
    draw_whole(w);
    Rect whole = screen_rect(w.screen->declared(), w.screen->scale);
    if (!w.background)
        w.background = XCreatePixmap(display_, w.id, static_cast<unsigned>(whole.width),
                                     static_cast<unsigned>(whole.height), static_cast<unsigned>(x_.depth));
    if (!w.start_frame || !put_start_frame(w, w.background, *w.start_frame)) {
        if (w.canvas.pixels.empty()) present_whole(w, face());
        put(w, w.background, whole);
    }
    w.start_frame = nullptr;
    XSetWindowBackgroundPixmap(display_, w.id, w.background);
    set_wm_state(w);
    // The player's last key or click led to it: a window manager that keeps
    // new windows from stealing the keyboard lets it have it.
    if (user_time_) set_longs(display_, w.id, x_.atoms.net_wm_user_time, XA_CARDINAL, {static_cast<long>(user_time_)});
    w.map_serial = NextRequest(display_);
    XMapRaised(display_, w.id);
    w.mapped = true;
    w.viewable = false;
    w.map_again_after = 250;
    w.map_again_at = now() + w.map_again_after;
}

// A window manager still starting when our map request came may drop it
// (openbox, just after it names itself on the root window): the window
// would stay unmapped for good. A map the server has not reported done is
// asked for again, at growing intervals; a window manager that has the
// first one takes the next as a request to show the window, which it does.
// How long until the next such request, if one waits.
std::optional<Millis> X11Host::maps_unanswered() {
    std::optional<Millis> next;
    Millis at = 0;
    for (auto& w : windows_) {
        if (!w->map_again_at) continue;
        if (!at) at = now();
        if (at >= w->map_again_at) {
            XMapRaised(display_, w->id);
            w->map_again_after = std::min<Millis>(w->map_again_after * 2, 2000);
            w->map_again_at = at + w->map_again_after;
        }
        next = std::min(next.value_or(w->map_again_at - at), w->map_again_at - at);
    }
    return next;
}

// The server mapped the window (MapNotify of the given serial).
void X11Host::mapped(ScreenWindow& w, unsigned long serial) {
    if (!w.mapped || serial < w.map_serial) return;  // an earlier map's
    w.viewable = true;
    w.map_again_at = 0;
    if (w.background) {
        XSetWindowBackgroundPixmap(display_, w.id, None);
        w.whole_from = NextRequest(display_);
        XFreePixmap(display_, w.background);
        w.background = 0;
    }
    if (raise_ == &w) {
        activate(w);
        raise_ = nullptr;
    }
    if (!first_frame_) {
        first_frame_ = true;
        after_first_frame();
    }
}

// A window of ours destroyed by someone else (a tool, a window manager
// killing it), or one the server says is gone: the program ends as a close
// of it would end it, the box with its status, a screen with 0, rather than
// run on with a window missing.
void X11Host::lost(ScreenWindow& w) {
    if (w.gone) return;
    w.gone = true;
    w.mapped = w.viewable = false;
    w.map_again_at = 0;
    if (w.background) {
        XFreePixmap(display_, w.background);
        w.background = 0;
    }
    if (raise_ == &w) raise_ = nullptr;
    session_->close_requested();
}

// Whether a window manager runs that gives the keyboard on request
// (_NET_ACTIVE_WINDOW): its check window names itself, and it lists it.
bool X11Host::window_manager_activates() const {
    const Atoms& a = x_.atoms;
    std::vector<long> check = long_property(display_, x_.root, a.net_supporting_wm_check, XA_WINDOW);
    if (check.empty()) return false;
    std::vector<long> itself = long_property(display_, static_cast<::Window>(check[0]), a.net_supporting_wm_check, XA_WINDOW);
    if (itself.empty() || itself[0] != check[0]) return false;
    for (long atom : long_property(display_, x_.root, a.net_supported, XA_ATOM))
        if (static_cast<Atom>(atom) == a.net_active_window) return true;
    return false;
}

// Gives the window the keyboard: through the window manager, as the
// application's request at the time of the player's last input; by itself
// where no window manager runs.
void X11Host::activate(const ScreenWindow& w) {
    if (window_manager_activates()) {
        ::Window focused = 0;
        int revert = 0;
        XGetInputFocus(display_, &focused, &revert);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w.id;
        event.xclient.message_type = x_.atoms.net_active_window;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;  // from an application
        event.xclient.data.l[1] = static_cast<long>(user_time_);
        event.xclient.data.l[2] = find(focused) ? static_cast<long>(focused) : 0;
        XSendEvent(display_, x_.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XSetInputFocus(display_, w.id, RevertToParent, CurrentTime);
    }
}

}  // namespace screens::x11
