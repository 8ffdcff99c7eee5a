// Input: X events turned into the core's input (keys, pointer, close
// requests), what the server says of the windows (mapped, exposed,
// focused), and of the screen (a new size, mode or work area).
//
// What the platform forces: a held key repeats as release-and-press pairs
// unless the server is asked for detectable auto-repeat (loop.cpp asks; a
// pair is recognised here where it cannot give it), and the core must see a
// held key as held. X delivers the release of a key let go while the
// keyboard moves between windows to neither of them, and tells nothing of a
// key pressed elsewhere, so a window gaining the keyboard asks which keys are
// up and which are down. A button press grabs the pointer for its
// window until the release, so moves and the release outside it still come.
// Window managers ask to close with WM_DELETE_WINDOW and check that we answer
// with _NET_WM_PING.
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "screens/x11/x11_host.h"

namespace screens::x11 {

namespace {

// The key an unshifted keysym stands for.
bool key_of(KeySym sym, Key& key) {
    switch (sym) {
    case XK_Tab: key = Key::tab; return true;
    case XK_Return: key = Key::enter; return true;
    case XK_KP_Enter: key = Key::keypad_enter; return true;
    case XK_space: key = Key::space; return true;
    case XK_Escape: key = Key::escape; return true;
    case XK_F4: key = Key::f4; return true;
    default: return false;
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
    case FocusIn: on_focus_in(event.xfocus); return;
    case Expose:
        // Reported after the window last held its whole canvas: the ones
        // reported as it was mapped were painted by its background.
        if (ScreenWindow* w = find(event.xexpose.window); w && w->viewable && event.xexpose.serial >= w->whole_from)
            w->exposed = true;
        return;
    case MapNotify:
        if (ScreenWindow* w = find(event.xmap.window)) mapped(*w, event.xmap.serial);
        return;
    case UnmapNotify:
        // Unmapped by someone else (a window manager iconifying it) until
        // mapped again.
        if (ScreenWindow* w = find(event.xunmap.window); w && event.xunmap.serial >= w->map_serial) w->viewable = false;
        return;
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

void X11Host::on_key(XKeyEvent& x) {
    user_time_ = x.time;
    ScreenWindow* w = find(x.window);
    if (!w || readers_.key_taken(x)) return;
    Key key;
    if (!key_of(XLookupKeysym(&x, 0), key)) return;
    const unsigned bit = 1u << static_cast<unsigned>(key);
    if (x.type == KeyRelease) {
        if (repeat_follows(x)) return;
        keys_down_ &= ~bit;
        session_->key_up(name_of(*w), key);
        return;
    }
    keys_down_ |= bit;
    Modifiers modifiers{.shift = (x.state & ShiftMask) != 0, .alt = (x.state & Mod1Mask) != 0};
    session_->key_down(name_of(*w), key, modifiers, Repeat::no);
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

void X11Host::on_focus_in(const XFocusChangeEvent& x) {
    if (x.mode == NotifyGrab || x.mode == NotifyUngrab || x.detail == NotifyPointer) return;
    ScreenWindow* w = find(x.window);
    if (!w) return;
    keys_on_focus(*w);
    // The box is modal: a click on the screen beneath gives it the keyboard back.
    if (const ScreenState* active = session_->active(); active && active != w->screen)
        if (ScreenWindow* modal = find(*active); modal && modal->viewable) {
            XRaiseWindow(display_, modal->id);
            activate(*modal);
        }
}

// Keys let go while the keyboard was elsewhere: the core forgets them. Keys
// pressed while it was elsewhere and still held: the core takes them as held
// from before, so that their repeats here press nothing.
void X11Host::keys_on_focus(const ScreenWindow& w) {
    char keys[32];
    XQueryKeymap(display_, keys);
    for (KeySym sym : {XK_Tab, XK_Return, XK_KP_Enter, XK_space, XK_Escape}) {
        KeyCode code = XKeysymToKeycode(display_, sym);
        Key key;
        if (!code || !key_of(sym, key)) continue;
        const unsigned bit = 1u << static_cast<unsigned>(key);
        const bool down = keys[code / 8] & (1 << (code % 8));
        if (!down) {
            keys_down_ &= ~bit;
            session_->key_forgotten(name_of(w), key);
        } else if (!(keys_down_ & bit)) {
            keys_down_ |= bit;
            session_->key_down(name_of(w), key, {}, Repeat::yes);
        }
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
