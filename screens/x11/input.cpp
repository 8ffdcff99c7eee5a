// Input: X events turned into the core's input (keys, pointer, close
// requests), what the server says of the windows (mapped, exposed,
// focused), and of the screen (a new size, mode or work area).
//
// What the platform forces: a held key repeats as release-and-press pairs
// unless the server is asked for detectable auto-repeat (loop.cpp asks; a
// pair is recognised here where it cannot give it); either way X gives no
// repeat flag, and the core takes a press of a key it holds as a repeat. X
// delivers the release of a key let go while the keyboard moves between
// windows to neither of them, and tells nothing of a key pressed elsewhere:
// the core forgets its keys as a window gains the keyboard, and the keys the
// server found down as it moved (KeymapNotify, which follows FocusIn in the
// event stream, so a press queued after it is not taken as held) are
// reported as held from before, so that their repeats here press nothing. A button press grabs the pointer for its
// window until the release, so moves and the release outside it still come.
// Window managers ask to close with WM_DELETE_WINDOW and check that we answer
// with _NET_WM_PING.
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "screens/x11/x11_host.h"

namespace screens::x11 {

namespace {

// The key an unshifted keysym stands for: the only list of keys on this host.
std::optional<Key> key_of(KeySym sym) {
    switch (sym) {
    case XK_Tab: return Key::tab;
    case XK_Return: return Key::enter;
    case XK_KP_Enter: return Key::keypad_enter;
    case XK_space: return Key::space;
    case XK_Escape: return Key::escape;
    case XK_F4: return Key::f4;
    case XK_Up: return Key::up;
    case XK_Down: return Key::down;
    case XK_Left: return Key::left;
    case XK_Right: return Key::right;
    default: return std::nullopt;
    }
}

std::string_view name_of(const ScreenWindow& w) { return w.screen->declared().name; }

}  // namespace

[[gnu::hot]] void X11Host::handle(XEvent& event) {
    switch (event.type) {
    case KeyPress:
    case KeyRelease: on_key(event.xkey); return;
    case ButtonPress:
    case ButtonRelease: on_button(event.xbutton); return;
    case MotionNotify:
        if (ScreenWindow* w = find(event.xmotion.window)) session_->pointer_move(name_of(*w), event.xmotion.x, event.xmotion.y);
        return;
    case FocusIn:
    case FocusOut: on_focus(event.xfocus); return;
    case Expose:
        // Reported after the window last held its whole canvas: the ones
        // reported as it was mapped were painted by its background.
        if (ScreenWindow* w = find(event.xexpose.window); w && w->viewable && event.xexpose.serial >= w->whole_from)
            w->exposed = true;
        return;
    case MapNotify:
        if (ScreenWindow* w = find(event.xmap.window)) mapped(*w, event.xmap.serial);
        return;
    case DestroyNotify:
        if (ScreenWindow* w = find(event.xdestroywindow.window)) lost(*w);
        return;
    case UnmapNotify:
        // Unmapped by someone else (a window manager iconifying it) until
        // mapped again.
        if (ScreenWindow* w = find(event.xunmap.window); w && event.xunmap.serial >= w->map_serial) w->viewable = false;
        return;
    case KeymapNotify: keys_held_on_focus(event.xkeymap); return;
    case ClientMessage: on_client_message(event.xclient); return;
    case MappingNotify: XRefreshKeyboardMapping(&event.xmapping); return;
    case PropertyNotify:
        // Only the root's come: the window manager's work area, or the desktop it is of.
        if (event.xproperty.atom == x_.atoms.net_workarea || event.xproperty.atom == x_.atoms.net_current_desktop)
            area_changed_ = true;
        return;
    default:
        // A new mode, output or screen size (monitors.cpp).
        if (monitors_.changed_by(event)) area_changed_ = true;
        return;
    }
}

// An X key event on one of our windows, as the core's press or release.
void X11Host::on_key(XKeyEvent& x) {
    user_time_ = x.time;
    ScreenWindow* w = find(x.window);
    if (!w || readers_.key_taken(x)) return;
    std::optional<Key> key = key_of(XLookupKeysym(&x, 0));
    if (!key) return;
    if (x.type == KeyRelease) {
        if (!repeat_follows(x)) session_->key_up(name_of(*w), *key);
        return;
    }
    Modifiers modifiers{.shift = (x.state & ShiftMask) != 0, .alt = (x.state & Mod1Mask) != 0};
    session_->key_down(name_of(*w), *key, modifiers, Repeat::no);
}

bool X11Host::repeat_follows(const XKeyEvent& release) {
    if (XEventsQueued(display_, QueuedAfterReading) == 0) return false;
    XEvent next;
    XPeekEvent(display_, &next);
    return next.type == KeyPress && next.xkey.window == release.window && next.xkey.keycode == release.keycode &&
           next.xkey.time == release.time;
}

void X11Host::on_button(const XButtonEvent& x) {
    user_time_ = x.time;
    ScreenWindow* w = find(x.window);
    if (!w || x.button != Button1) return;
    if (x.type == ButtonPress) session_->pointer_down(name_of(*w), x.x, x.y);
    else session_->pointer_up(name_of(*w), x.x, x.y);
}

// The keyboard coming to one of our windows or leaving it. A grab's own
// events say nothing of where the keyboard is: while another client grabs
// it, moves come as NotifyWhileGrabbed.
void X11Host::on_focus(const XFocusChangeEvent& x) {
    if (x.mode == NotifyGrab || x.mode == NotifyUngrab || x.detail == NotifyPointer || x.detail == NotifyInferior)
        return;
    ScreenWindow* w = find(x.window);
    if (!w) return;
    if (x.type == FocusOut) {
        session_->keyboard_out(name_of(*w));
        return;
    }
    keymap_for_ = w->id;
    session_->keyboard_in(name_of(*w));
}

// The keys down as the keyboard came (the KeymapNotify right after our
// FocusIn): pressed while the keyboard was elsewhere and still held, the core
// takes them as held from before, so that their repeats here press nothing.
void X11Host::keys_held_on_focus(const XKeymapEvent& x) {
    ScreenWindow* w = find(keymap_for_);
    keymap_for_ = 0;
    if (!w) return;
    for (int code = 8; code < 256; ++code) {
        if (!(x.key_vector[code / 8] & (1 << (code % 8)))) continue;
        if (std::optional<Key> key = key_of(XkbKeycodeToKeysym(display_, static_cast<KeyCode>(code), 0, 0)))
            session_->key_down(name_of(*w), *key, {}, Repeat::yes);
    }
}

void X11Host::on_client_message(const XClientMessageEvent& x) {
    const Atoms& a = x_.atoms;
    if (x.message_type != a.wm_protocols || x.format != 32) return;
    Atom protocol = static_cast<Atom>(x.data.l[0]);
    if (protocol == a.wm_delete_window) {
        session_->close_requested();
    } else if (protocol == a.net_wm_ping) {
        // Answered to the root window, so the window manager sees we are alive.
        XEvent pong{};
        pong.xclient = x;
        pong.xclient.window = x_.root;
        XSendEvent(display_, x_.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &pong);
    }
}

}  // namespace screens::x11
