// The screens' windows on Windows: borderless popups owned by a hidden window
// (so they have no taskbar button but stay in Alt+Tab), placed by the core
// (place_screen) on the primary monitor at the scale of the display they
// open on and moved back inside its work area when that changes, native push
// buttons in the core's tab order, and the labels' and pictures' static
// windows for screen readers (readers.cpp).
//
// What the platform forces: native buttons draw and press themselves under
// the pointer, so a pointer's press is Windows' own here; the core's focus
// and its key and pad presses are shown on them (show_core_state). A window
// moved to a display of another scale is told so (WM_DPICHANGED) and takes
// its size there. The window procedures hand the rest to the loop's parts.

#include <windowsx.h>

#include "screens/monitors.h"
#include "screens/win32/wide.h"
#include "screens/win32/win32_host.h"

namespace screens::win32 {

namespace {

constexpr wchar_t screen_class[] = L"TovikScreen";
// Control ids: clear of IDOK and IDCANCEL, which the dialog manager sends for
// Enter without a default and for Escape.
constexpr int first_button_id = 100;

ATOM screen_atom = 0;
WNDPROC button_class_proc = nullptr;

Rect rect_from(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// The primary monitor and its work area (above the taskbar), as Windows has
// them now. The primary monitor's corner is the screen's origin.
Monitor primary() {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info)) {
        Rect screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        return {screen, screen};
    }
    return {rect_from(info.rcMonitor), rect_from(info.rcWork)};
}

// The scale of the display the window is on: the window's own DPI where
// Windows keeps one per monitor (10, version 1607, and later), else the
// system's, which older Windows gives a system-aware program.
Scale scale_of(HWND handle) {
    using GetDpiForWindow = UINT(WINAPI*)(HWND);
    static const auto dpi_for_window = reinterpret_cast<GetDpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    int dpi = dpi_for_window ? static_cast<int>(dpi_for_window(handle)) : 0;
    if (dpi <= 0) {
        HDC screen = GetDC(nullptr);
        dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? Scale{dpi} : Scale{};
}

LRESULT CALLBACK screen_proc(HWND handle, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_NCCREATE) {
        auto* w = static_cast<ScreenWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        if (w) {
            w->handle = handle;
            SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
        }
    }
    if (ScreenWindow* w = window_of(handle)) return w->host.on_message(*w, message, wp, lp);
    return DefWindowProcW(handle, message, wp, lp);
}

LRESULT CALLBACK button_proc(HWND button, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_GETOBJECT)
        if (LRESULT object = answer_reader(button, wp, lp)) return object;
    // The button's own handling first: ours may end the program and take
    // the button with it.
    LRESULT result = CallWindowProcW(button_class_proc, button, message, wp, lp);
    if ((message == WM_SETFOCUS || message == WM_MOUSEMOVE) && IsWindow(button))
        if (ScreenWindow* w = window_of(GetParent(button))) w->host.on_button(*w, button, message, lp);
    return result;
}

}  // namespace

ScreenWindow* window_of(HWND handle) {
    if (!handle || !screen_atom || GetClassLongPtrW(handle, GCW_ATOM) != screen_atom) return nullptr;
    return reinterpret_cast<ScreenWindow*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
}

bool Win32Host::open() {
    instance_ = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = screen_proc;
    wc.hInstance = instance_;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The game's icon (resource 1, see cmake/windows.cmake), which Alt+Tab shows.
    wc.hIcon = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    wc.lpszClassName = screen_class;
    screen_atom = RegisterClassExW(&wc);
    if (!screen_atom) return false;
    // Owned popups get no taskbar button; the owner itself is never shown.
    std::wstring name = widen(program_.name);
    owner_ = CreateWindowExW(0, screen_class, name.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance_, nullptr);
    return owner_ != nullptr;
}

// ---------------------------------------------------------------- the host's calls

bool Win32Host::ShowWindow(const ScreenState& screen) {
    ScreenWindow* w = find(screen);
    if (!w) w = create(screen);
    if (!w) return false;
    show_children(*w, true);
    // SetWindowPos rather than ShowWindow: a first ShowWindow would take the
    // launcher's show mode, and a minimized window without a taskbar button
    // could not be brought back.
    SetWindowPos(w->handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(w->handle);
    SetActiveWindow(w->handle);
    pads_.start_polling(w->handle);
    return true;
}

void Win32Host::HideWindow(const ScreenState& screen) {
    if (ScreenWindow* w = find(screen); w && w->handle) {
        if (HWND f = GetFocus(); f && GetParent(f) == w->handle) w->focus = f;
        pads_.stop_polling(w->handle);
        ::ShowWindow(w->handle, SW_HIDE);
        show_children(*w, false);
    }
}

// A hidden screen's children leave the readers' view: readers walking the
// windows read each child's own visibility (Wine's objects read nothing
// else), and the page shown next may have a Next of the same name in the
// same box. Done while the screen itself is hidden, so nothing is drawn,
// and the focus has left it already.
void Win32Host::show_children(ScreenWindow& w, bool shown) {
    for (const std::vector<HWND>* children : {&w.buttons, &w.statics})
        for (HWND child : *children)
            if (child && ((GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE) != 0) != shown)
                ::ShowWindow(child, shown ? SW_SHOWNA : SW_HIDE);
}

void Win32Host::Redraw(const ScreenState& screen, const ElementSpec& element) {
    if (ScreenWindow* w = find(screen); w && w->handle) {
        RECT r = rect_of(pixel_rect(element, screen.scale));
        InvalidateRect(w->handle, &r, FALSE);
        if (HWND button = w->buttons[w->index_of(element)]) show_core_state(*w, element, button);
    }
}

// The focus, and windows shown and hidden, user32 tells readers itself; a
// label's new text is told here.
void Win32Host::Announce(const ScreenState& screen, const ElementSpec* element, AccessibleChange change) {
    if (change != AccessibleChange::text || !element) return;
    if (ScreenWindow* w = find(screen); w && w->handle)
        if (HWND label = w->statics[w->index_of(*element)]) text_changed(label, screen, *element);
}

// ---------------------------------------------------------------- windows

ScreenWindow* Win32Host::find(const ScreenState& screen) {
    for (auto& w : windows_)
        if (&w->screen == &screen) return w.get();
    return nullptr;
}

HWND Win32Host::active_window() {
    HWND active = GetActiveWindow();
    if (window_of(active)) return active;
    for (auto& w : windows_)
        if (w->handle && IsWindowVisible(w->handle)) return w->handle;
    return nullptr;
}

// The window opens where it goes at 100%, learns the scale of the display it
// is on, and takes its size and place at that scale before it is shown.
ScreenWindow* Win32Host::create(const ScreenState& screen) {
    const ScreenSpec& declared = screen.declared();
    auto w = std::make_unique<ScreenWindow>(*this, screen);
    Rect at = place_screen(declared, Scale{}, primary());
    std::wstring title = widen(declared.title);
    HWND handle = CreateWindowExW(0, screen_class, title.c_str(), WS_POPUP | WS_CLIPCHILDREN, at.left, at.top,
                                  at.width, at.height, owner_, nullptr, instance_, w.get());
    if (!handle) return nullptr;
    w->handle = handle;
    session_->set_scale(declared.name, scale_of(handle));
    if (screen.scale != Scale{}) {
        at = place_screen(declared, screen.scale, primary());
        SetWindowPos(handle, nullptr, at.left, at.top, at.width, at.height, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Each in its box and with its caption font from the start, so none is
    // moved or drawn again before the window shows.
    for (const ElementSpec* e : child_order(screen)) {
        std::size_t index = w->index_of(*e);
        Rect r = pixel_rect(*e, screen.scale);
        if (e->kind != ElementKind::button) {
            if (!(w->statics[index] = make_static(handle, screen, *e, r))) {
                DestroyWindow(handle);
                return nullptr;
            }
            continue;
        }
        // The focused button is the default; the first in tab order starts with both.
        bool first = e == screen.focus.focused();
        DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (first ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        std::wstring caption = widen_shown(screen.text(*e));
        HWND button = CreateWindowExW(0, L"BUTTON", caption.c_str(), style, r.left, r.top, r.width, r.height, handle,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(first_button_id + index)),
                                      instance_, nullptr);
        if (!button) {
            DestroyWindow(handle);
            return nullptr;
        }
        SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(button_font(*e, screen.scale)), FALSE);
        // Every push button has the class's procedure, so one copy of it serves all.
        button_class_proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(button_proc)));
        w->buttons[index] = button;
        if (first) w->focus = button;
    }
    // Focus rectangles shown from the start, as the Linux host draws them.
    SendMessageW(handle, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    windows_.push_back(std::move(w));
    return windows_.back().get();
}

HFONT Win32Host::button_font(const ElementSpec& e, Scale scale) {
    return faces_.button_font(e.font, scale.font_pixels(e.font));
}

// The children's boxes, and the buttons' caption fonts, at the window's scale.
void Win32Host::lay_out_children(ScreenWindow& w) {
    for (const ElementSpec& e : w.declared().elements) {
        std::size_t index = w.index_of(e);
        HWND child = w.buttons[index] ? w.buttons[index] : w.statics[index];
        if (!child) continue;
        Rect r = pixel_rect(e, w.screen.scale);
        SetWindowPos(child, nullptr, r.left, r.top, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
        if (child == w.buttons[index])
            SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(button_font(e, w.screen.scale)), TRUE);
    }
}

// Moved to a display of another scale: the window keeps the place Windows
// suggests and takes its size at the new scale, and everything is drawn again.
void Win32Host::rescale(ScreenWindow& w, Scale scale, const RECT& suggested) {
    session_->set_scale(w.name(), scale);
    lay_out_children(w);
    Rect size = screen_rect(w.declared(), scale);
    SetWindowPos(w.handle, nullptr, suggested.left, suggested.top, size.width, size.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(w.handle, nullptr, FALSE);
}

// The display's mode, or the taskbar, changed: every window that no longer
// lies inside the work area moves in, shown or not; later ones are placed
// in the new one (create asks again).
void Win32Host::keep_windows_inside() {
    auto place = [](const std::unique_ptr<ScreenWindow>& w) -> std::optional<Rect> {
        RECT r{};
        if (!w->handle || !GetWindowRect(w->handle, &r)) return std::nullopt;
        return rect_from(r);
    };
    auto move = [](const std::unique_ptr<ScreenWindow>& w, Rect to) {
        SetWindowPos(w->handle, nullptr, to.left, to.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    screens::keep_windows_inside(windows_, primary().work_area, place, move);
}

void Win32Host::close_all() {
    for (auto& w : windows_)
        if (w->handle) DestroyWindow(w->handle);
    if (owner_) DestroyWindow(owner_), owner_ = nullptr;
}

// ---------------------------------------------------------------- the buttons

// The core follows the native focus (a click, or the dialog manager's
// arrows), so keys and pads move on from where the pointer left it. The
// button the core has focused then wears the default frame, as in a dialog
// box.
void Win32Host::took_focus(ScreenWindow& w, HWND button) {
    w.focus = button;
    if (const ElementSpec* e = w.element_of(button)) session_->focus_taken(w.name(), e->name);
    const ElementSpec* focused = w.screen.focus.focused();
    HWND default_button = focused ? w.buttons[w.index_of(*focused)] : nullptr;
    // Only the buttons whose look changes: each change is a redraw.
    for (HWND b : w.buttons) {
        LONG_PTR type = b == default_button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        if (b && (GetWindowLongPtrW(b, GWL_STYLE) & BS_TYPEMASK) != type) SendMessageW(b, BM_SETSTYLE, type, TRUE);
    }
}

// A native button shows what the core decided about it: pressed while Space
// or a pad holds it, focused where a key or a pad moved the focus. Only a
// look the core put on is taken off here, so the pointer's own presses stay
// the button's. BM_SETSTATE only draws: a button clicks on a press of its
// own alone, and the core clicks for the keys and the pads.
void Win32Host::show_core_state(ScreenWindow& w, const ElementSpec& e, HWND button) {
    bool pressed = w.screen.pressed() == &e;
    if (pressed && w.pressed != button) {
        if (w.pressed) SendMessageW(w.pressed, BM_SETSTATE, FALSE, 0);
        SendMessageW(button, BM_SETSTATE, TRUE, 0);
        w.pressed = button;
    } else if (!pressed && w.pressed == button) {
        SendMessageW(button, BM_SETSTATE, FALSE, 0);
        w.pressed = nullptr;
    }
    if (w.screen.focus.focused() == &e && GetFocus() != button) {
        if (GetActiveWindow() == w.handle) {
            // With its focus frame, as after Tab.
            SendMessageW(w.handle, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
            SetFocus(button);
        } else {
            w.focus = button;  // taken when the window is next activated
        }
    }
}

// ---------------------------------------------------------------- window procedures

LRESULT Win32Host::on_message(ScreenWindow& w, UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
    case WM_PAINT: paint(w, faces_); return 0;
    case WM_ERASEBKGND: return 1;  // WM_PAINT covers every pixel
    case WM_COMMAND:
        if (HIWORD(wp) == BN_CLICKED)
            if (const ElementSpec* e = w.element_of(reinterpret_cast<HWND>(lp))) session_->click(w.name(), e->name);
        return 0;
    case DM_GETDEFID:
        // The dialog manager's default: the focused push button, as the core has it.
        if (const ElementSpec* e = w.screen.focus.focused())
            return MAKELRESULT(first_button_id + w.index_of(*e), DC_HASDEFID);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wp) == WA_INACTIVE) {
            if (HWND f = GetFocus(); f && GetParent(f) == w.handle) w.focus = f;
            session_->keyboard_out(w.name());
            pads_.pause();
            break;
        }
        keyboard_in(w);
        pads_.resume();
        if (w.focus) {
            SetFocus(w.focus);
            return 0;
        }
        break;
    case WM_SETFOCUS:
        if (w.focus) SetFocus(w.focus);
        return 0;
    case WM_TIMER:
    case Pads::stirred_message: {
        if (message == WM_TIMER && wp != Pads::timer) break;
        const ScreenState* active = session_->active();
        ScreenWindow* shown = active ? find(*active) : nullptr;
        pads_.poll(w.handle, shown ? shown->handle : nullptr);
        return 0;
    }
    case WM_GETOBJECT:
        if (LRESULT object = answer_reader(w.handle, wp, lp)) return object;
        break;
    case WM_DPICHANGED: rescale(w, Scale{HIWORD(wp)}, *reinterpret_cast<const RECT*>(lp)); return 0;
    case WM_DISPLAYCHANGE: keep_windows_inside(); break;
    case WM_SETTINGCHANGE:
        if (wp == SPI_SETWORKAREA) keep_windows_inside();
        break;
    case WM_CLOSE: session_->close_requested(); return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrW(w.handle, GWLP_USERDATA, 0);
        w.handle = nullptr;
        break;
    }
    return DefWindowProcW(w.handle, message, wp, lp);
}

void Win32Host::on_button(ScreenWindow& w, HWND button, UINT message, LPARAM lp) {
    if (message == WM_SETFOCUS) {
        took_focus(w, button);
    } else if (message == WM_MOUSEMOVE) {
        // In the screen's coordinates; a held button keeps the pointer
        // captured, and the core counts only moves over a button.
        POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        MapWindowPoints(button, w.handle, &p, 1);
        session_->pointer_move(w.name(), p.x, p.y);
    }
}

}  // namespace screens::win32
