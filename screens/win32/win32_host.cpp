// The Windows host, on the Win32 API alone.
//
// What it implements: borderless popup windows owned by a hidden window (so
// they have no taskbar button but stay in Alt+Tab), placed by the core's rule
// inside the work area; the core's drawing replayed with GDI, except
// the buttons, which are native push buttons created in the core's tab order
// so that the dialog manager (IsDialogMessage) gives Tab, Shift+Tab, Enter and
// Space their usual meaning and screen readers see them; pointer moves and
// the buttons' clicks handed to the core; game controllers through XInput,
// loaded at run time; the launcher with the asked show mode, the system's
// failure message box, and the end.
//
// What the platform forces: native buttons draw and press themselves, so the
// core's pointer and Space rules are Windows' own here. Where Windows would
// differ from the core (a key held while a new screen becomes active), the
// message loop bends it to the core's rule. A pad's presses and focus moves
// are the core's, shown on the native buttons.

#include <windows.h>
#include <windowsx.h>
#include <xinput.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "screens/bitmap.h"
#include "screens/launch.h"
#include "screens/paint.h"
#include "screens/placement.h"
#include "screens/run.h"
#include "screens/session.h"
#include "screens/win32/face.h"
#include "screens/win32/launcher.h"
#include "screens/win32/wide.h"

namespace screens {

namespace {

// ---------------------------------------------------------------- state

constexpr wchar_t screen_class[] = L"TovikScreen";
// Control ids: clear of IDOK and IDCANCEL, which the dialog manager sends for
// Enter without a default and for Escape.
constexpr int first_button_id = 100;
// Posted to the hidden owner: the failure box is to be shown.
constexpr UINT show_failure_message = WM_APP + 1;

class Win32Host;

struct Window {
    Window(Win32Host& h, const ScreenState& s) : host(h), screen(s), buttons(s.declared().elements.size()) {}
    Win32Host& host;
    const ScreenState& screen;
    HWND handle = nullptr;
    std::vector<HWND> buttons;  // by element index; null where no button
    HWND focus = nullptr;       // the button that gets the focus back
    HWND pressed = nullptr;     // the button drawn pressed for the core (a pad's press)
    bool painted = false;       // has had its first paint

    const ScreenSpec& declared() const { return screen.declared(); }
    const ElementSpec* element_of(HWND button) const {
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i] && buttons[i] == button) return &declared().elements[i];
        return nullptr;
    }
    std::size_t index_of(const ElementSpec& e) const { return static_cast<std::size_t>(&e - declared().elements.data()); }
};

ATOM screen_atom = 0;
WNDPROC button_class_proc = nullptr;

// The screen a window of ours shows; null for any other window (the hidden
// owner, a message box), whose user data is not ours to read.
Window* window_of(HWND handle) {
    if (!handle || !screen_atom || GetClassLongPtrW(handle, GCW_ATOM) != screen_atom) return nullptr;
    return reinterpret_cast<Window*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
}

RECT rect_of(Rect r) { return {r.left, r.top, r.right(), r.bottom()}; }

// ---------------------------------------------------------------- controllers

using GetPadState = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);

// One XInput user index, as the core last heard of it.
struct PadSlot {
    bool connected = false;   // its states reach the core
    ULONGLONG next_look = 0;  // when to ask again about an empty slot
};

constexpr UINT_PTR pad_timer = 1;
constexpr UINT pad_period_ms = 16;
// XInput is slow to answer for an empty slot, so new pads are looked for
// less often than known ones are read.
constexpr ULONGLONG empty_slot_period_ms = 1000;

constexpr std::pair<WORD, PadControl> pad_controls[] = {
    {XINPUT_GAMEPAD_A, PadControl::a},
    {XINPUT_GAMEPAD_B, PadControl::b},
    {XINPUT_GAMEPAD_START, PadControl::start},
    {XINPUT_GAMEPAD_LEFT_SHOULDER, PadControl::left_shoulder},
    {XINPUT_GAMEPAD_RIGHT_SHOULDER, PadControl::right_shoulder},
    {XINPUT_GAMEPAD_DPAD_UP, PadControl::dpad_up},
    {XINPUT_GAMEPAD_DPAD_DOWN, PadControl::dpad_down},
    {XINPUT_GAMEPAD_DPAD_LEFT, PadControl::dpad_left},
    {XINPUT_GAMEPAD_DPAD_RIGHT, PadControl::dpad_right},
};

// The pad's state for the core, whose stick points down where XInput's
// points up.
PadState state_of(const XINPUT_GAMEPAD& pad) {
    PadState state;
    for (auto [bit, control] : pad_controls) state.set(control, (pad.wButtons & bit) != 0);
    state.left_x = pad.sThumbLX;
    state.left_y = static_cast<std::int16_t>(std::min(32767, -static_cast<int>(pad.sThumbLY)));
    return state;
}

// ---------------------------------------------------------------- replaying the drawing

// A line cut into what GDI draws as one glyph: a character, or a pair of
// UTF-16 surrogates.
std::vector<std::wstring_view> glyph_units(std::wstring_view line) {
    std::vector<std::wstring_view> units;
    for (std::size_t k = 0; k < line.size();) {
        std::size_t n = IS_HIGH_SURROGATE(line[k]) && k + 1 < line.size() && IS_LOW_SURROGATE(line[k + 1]) ? 2 : 1;
        units.push_back(line.substr(k, n));
        k += n;
    }
    return units;
}

// How far the pen moves past each glyph, in whole pixels: the face's own
// advance, condensed by the face's scale and rounded glyph by glyph, as the
// Linux presenter steps its pen. Kept per font for the characters a paint meets.
class GdiMeasure {
public:
    GdiMeasure(HDC dc, Faces& faces) : dc_(dc), faces_(faces) {}

    void select(const FontSpec& font, int pixel_height) {
        SelectObject(dc_, faces_.label_font(font, pixel_height));
        cache_ = &caches_[{font.size, pixel_height}];
    }
    int advance(std::wstring_view unit) {
        wchar_t c = unit.front();
        bool cacheable = unit.size() == 1 && c < 256;
        if (cacheable && cache_->known[c]) return cache_->advance[c];
        SIZE extent{};
        GetTextExtentPoint32W(dc_, unit.data(), static_cast<int>(unit.size()), &extent);
        int advance = static_cast<int>(std::floor(extent.cx * faces_.label_scale() + 0.5));
        if (cacheable) cache_->known[c] = true, cache_->advance[c] = advance;
        return advance;
    }
    int width(std::string_view text, const FontSpec& font, int pixel_height) {
        select(font, pixel_height);
        int pen = 0;
        // Named: the glyph views point into it, and a temporary would be gone
        // before the loop reads them.
        const std::wstring wide = widen(text);
        for (std::wstring_view unit : glyph_units(wide)) pen += advance(unit);
        return pen;
    }

private:
    struct Cache {
        std::array<int, 256> advance{};
        std::array<bool, 256> known{};
    };
    HDC dc_;
    Faces& faces_;
    std::map<std::pair<std::int32_t, int>, Cache> caches_;  // by declared size and em height
    Cache* cache_ = nullptr;
};

void fill(HDC dc, Rect r, Colour colour) {
    RECT box = rect_of(r);
    HBRUSH brush = CreateSolidBrush(colour);  // Colour is a COLORREF: 0x00BBGGRR
    FillRect(dc, &box, brush);
    DeleteObject(brush);
}

// Edges unit pixels wide: one at 100%.
void frame(HDC dc, Rect r, Colour colour, int unit) {
    HBRUSH brush = CreateSolidBrush(colour);
    for (Rect edge : {Rect{r.left, r.top, r.width, unit}, Rect{r.left, r.bottom() - unit, r.width, unit},
                      Rect{r.left, r.top, unit, r.height}, Rect{r.right() - unit, r.top, unit, r.height}}) {
        RECT box = rect_of(edge.intersect(r));
        FillRect(dc, &box, brush);
    }
    DeleteObject(brush);
}

// The core draws the picture at the box's size (its own pixels at 100%); GDI
// gets the 0x00RRGGBB rows as a top-down 32-bit DIB, which has that layout.
void draw_picture(HDC dc, Rect r, const Picture& picture) {
    Canvas pixels(r.width, r.height);
    draw_picture_in(pixels, picture, {0, 0, r.width, r.height});
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = r.width;
    info.bmiHeader.biHeight = -r.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, r.left, r.top, static_cast<DWORD>(r.width), static_cast<DWORD>(r.height), 0, 0, 0,
                      static_cast<UINT>(r.height), pixels.pixels.data(), &info, DIB_RGB_COLORS);
}

// A line as the core placed it, the pen stepping by the face's advances at
// the size drawn, closer where the core asks the line to keep to a width
// (DrawCommand::fit_width).
void draw_text(HDC dc, const DrawCommand& d, GdiMeasure& measure, double condensed, Scale scale) {
    std::wstring line = widen(d.text);
    std::vector<std::wstring_view> units = glyph_units(line);
    measure.select(d.font, d.pixel_height);
    std::vector<int> pens;  // where each glyph starts, in pixels
    pens.reserve(units.size());
    int wide = 0;
    for (std::wstring_view unit : units) {
        pens.push_back(wide);
        wide += measure.advance(unit);
    }
    for (int& pen : pens) pen = d.x + fitted_pen(pen, wide, d.fit_width);
    int saved = SaveDC(dc);
    IntersectClipRect(dc, d.rect.left, d.rect.top, d.rect.right(), d.rect.bottom());  // in pixels: no transform yet
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
    SetTextColor(dc, d.host_colour ? GetSysColor(COLOR_BTNTEXT) : d.colour);
    if (condensed == 1.0 && scale == Scale{}) {
        ExtTextOutW(dc, d.x, d.baseline, 0, nullptr, line.c_str(), static_cast<UINT>(line.size()), nullptr);
    } else {
        // Glyph by glyph, each condensed about its own origin and placed on a
        // whole pixel, so none sits a fraction off where the pen put it.
        SetGraphicsMode(dc, GM_ADVANCED);
        for (std::size_t i = 0; i < units.size(); ++i) {
            XFORM place{static_cast<FLOAT>(condensed), 0, 0, 1, static_cast<FLOAT>(pens[i]), 0};
            SetWorldTransform(dc, &place);
            ExtTextOutW(dc, 0, d.baseline, 0, nullptr, units[i].data(), static_cast<UINT>(units[i].size()), nullptr);
        }
    }
    RestoreDC(dc, saved);
}

// ---------------------------------------------------------------- the host

class Win32Host final : public Host {
public:
    Win32Host(const Program& program, Faces& faces) : program_(program), faces_(faces) {}
    ~Win32Host() override {
        close_all();
        if (xinput_) FreeLibrary(xinput_);
    }

    void attach(Session& session) { session_ = &session; }

    bool open() {
        instance_ = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = screen_proc;
        wc.hInstance = instance_;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = screen_class;
        screen_atom = RegisterClassExW(&wc);
        if (!screen_atom) return false;
        // Owned popups get no taskbar button; the owner itself is never shown.
        std::wstring name = widen(program_.name);
        owner_ = CreateWindowExW(0, screen_class, name.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance_,
                                 nullptr);
        return owner_ != nullptr;
    }

    // ------------------------------------------------------------ platform calls

    bool ShowWindow(const ScreenState& screen) override {
        Window* w = find(screen);
        if (!w) w = create(screen);
        if (!w) return false;
        // SetWindowPos rather than ShowWindow: a first ShowWindow would take the
        // launcher's show mode, and a minimized window without a taskbar button
        // could not be brought back.
        SetWindowPos(w->handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        SetForegroundWindow(w->handle);
        SetActiveWindow(w->handle);
        start_polling(*w);
        return true;
    }

    void HideWindow(const ScreenState& screen) override {
        if (Window* w = find(screen); w && w->handle) {
            if (HWND f = GetFocus(); f && GetParent(f) == w->handle) w->focus = f;
            stop_polling(*w);
            // The core forgot its presses on this screen without a redraw.
            if (w->pressed) SendMessageW(w->pressed, BM_SETSTATE, FALSE, 0), w->pressed = nullptr;
            ::ShowWindow(w->handle, SW_HIDE);
        }
    }

    void Redraw(const ScreenState& screen, const ElementSpec& element) override {
        if (Window* w = find(screen); w && w->handle) {
            RECT r = rect_of(pixel_rect(element, screen.scale));
            InvalidateRect(w->handle, &r, FALSE);
            if (HWND button = w->buttons[w->index_of(element)]) show_core_state(*w, element, button);
        }
    }

    // The level gets the controllers free: XInput is let go before it starts.
    LaunchResult LaunchProgram(std::string_view command_line, ShowMode mode) override {
        unload_xinput();
        return launch_from(own_folder(), command_line, mode);
    }

    // The system's box, shown from the loop once this call has returned
    // (see run): its own modal loop must not run inside the session's call.
    void ReportLaunchFailure(const LaunchResult& failure) override {
        failure_ = widen(launch_failure_message(failure));
        PostMessageW(owner_, show_failure_message, 0, 0);
    }

    void EndProgram(int) override { close_all(); }

private:
    // ------------------------------------------------------------ helpers

    Window* find(const ScreenState& screen) {
        for (auto& w : windows_)
            if (&w->screen == &screen) return w.get();
        return nullptr;
    }

    HWND active_window() {
        HWND active = GetActiveWindow();
        if (window_of(active)) return active;
        for (auto& w : windows_)
            if (w->handle && IsWindowVisible(w->handle)) return w->handle;
        return nullptr;
    }

    // The window opens where it goes at 100%, learns the scale of the display
    // it is on, and takes its size and place at that scale before it is shown.
    Window* create(const ScreenState& screen) {
        const ScreenSpec& declared = screen.declared();
        auto w = std::make_unique<Window>(*this, screen);
        Rect at = place_screen(declared, Scale{}, work_area());
        std::wstring title = widen(declared.title);
        HWND handle = CreateWindowExW(0, screen_class, title.c_str(), WS_POPUP | WS_CLIPCHILDREN, at.left, at.top,
                                      at.width, at.height, owner_, nullptr, instance_, w.get());
        if (!handle) return nullptr;
        w->handle = handle;
        session_->set_scale(declared.name, scale_of(handle));
        if (screen.scale != Scale{}) {
            at = place_screen(declared, screen.scale, work_area());
            SetWindowPos(handle, nullptr, at.left, at.top, at.width, at.height, SWP_NOZORDER | SWP_NOACTIVATE);
        }

        // Created in the core's tab order: the dialog manager tabs in creation order.
        // Each in its box and with its caption font from the start, so none is
        // moved or drawn again before the window shows.
        for (const ElementSpec* e : screen.focus.order()) {
            // The focused button is the default; the first in tab order starts with both.
            bool first = e == screen.focus.focused();
            DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (first ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
            std::wstring caption = widen(e->text);
            std::size_t index = w->index_of(*e);
            Rect r = pixel_rect(*e, screen.scale);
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

    HFONT button_font(const ElementSpec& e, Scale scale) { return faces_.button_font(e.font, scale.font_pixels(e.font)); }

    // The buttons' boxes and caption fonts at the window's scale.
    void lay_out_buttons(Window& w) {
        for (const ElementSpec* e : w.screen.focus.order()) {
            HWND button = w.buttons[w.index_of(*e)];
            Rect r = pixel_rect(*e, w.screen.scale);
            SetWindowPos(button, nullptr, r.left, r.top, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
            SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(button_font(*e, w.screen.scale)), TRUE);
        }
    }

    // Moved to a display of another scale: the window keeps the place Windows
    // suggests and takes its size at the new scale, and everything is drawn again.
    void rescale(Window& w, Scale scale, const RECT& suggested) {
        session_->set_scale(w.declared().name, scale);
        lay_out_buttons(w);
        Rect size = screen_rect(w.declared(), scale);
        SetWindowPos(w.handle, nullptr, suggested.left, suggested.top, size.width, size.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(w.handle, nullptr, FALSE);
    }

    static Rect work_area() {
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        return {work.left, work.top, work.right - work.left, work.bottom - work.top};
    }

    // The scale of the display the window is on: the window's own DPI where
    // Windows keeps one per monitor (10, version 1607, and later), else the
    // system's, which older Windows gives a system-aware program.
    static Scale scale_of(HWND handle) {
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

    void close_all() {
        for (auto& w : windows_)
            if (w->handle) DestroyWindow(w->handle);
        if (owner_) DestroyWindow(owner_), owner_ = nullptr;
        polled_ = nullptr;
    }

    // The focused push button wears the default frame, as in a dialog box.
    // The core follows the native focus (Tab, a click), so a pad moves on
    // from where the keyboard or the pointer left it.
    void took_focus(Window& w, HWND button) {
        w.focus = button;
        // Only the buttons whose look changes: each change is a redraw.
        for (HWND b : w.buttons) {
            LONG_PTR type = b == button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
            if (b && (GetWindowLongPtrW(b, GWL_STYLE) & BS_TYPEMASK) != type) SendMessageW(b, BM_SETSTYLE, type, TRUE);
        }
        if (const ElementSpec* e = w.element_of(button)) session_->focus_taken(w.declared().name, e->name);
    }

    // A native button shows what the core decided about it: pressed while
    // Space or a pad holds it, focused where a key or a pad moved the focus.
    // Only a look the core put on is taken off here, so the pointer's own
    // presses stay the button's. BM_SETSTATE only draws: a button clicks on a
    // press of its own alone, and the core clicks for the keys and the pads.
    void show_core_state(Window& w, const ElementSpec& e, HWND button) {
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

    // ------------------------------------------------------------ controllers
    //
    // XInput is read on a timer of the window shown last, and only while that
    // window is in the foreground, as keys reach it. The DLL is loaded on the
    // first poll, after the first frame; without one the polling stops
    // for good. Controls held when a pad starts counting (the program starts,
    // the window comes back to the foreground, the pad is plugged in) do
    // nothing until released, as keys held into a new screen.

    void start_polling(Window& w) {
        if (xinput_missing_) return;
        if (polled_ && polled_ != w.handle) KillTimer(polled_, pad_timer);
        polled_ = w.handle;
        // XInput is loaded on the first tick, right after the first frame: a
        // load later on can still be starting its thread when a quick player
        // quits, and Wine then kills the process (status -9, seen in the
        // end-to-end tests) instead of letting it end with its status.
        SetTimer(w.handle, pad_timer, pad_period_ms, nullptr);
    }

    void stop_polling(Window& w) {
        if (polled_ != w.handle) return;
        KillTimer(polled_, pad_timer);
        polled_ = nullptr;
    }

    bool load_xinput() {
        // The process looks for DLLs in the system folder alone; so does this.
        for (const wchar_t* name : {L"xinput1_4.dll", L"xinput9_1_0.dll"}) {
            HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
            if (!module) continue;
            if (auto get = reinterpret_cast<GetPadState>(
                    reinterpret_cast<void*>(GetProcAddress(module, "XInputGetState")))) {
                xinput_ = module;
                get_pad_state_ = get;
                return true;
            }
            FreeLibrary(module);
        }
        return false;
    }

    // Loaded again on the next poll, should a screen show after all.
    void unload_xinput() {
        if (polled_) KillTimer(polled_, pad_timer), polled_ = nullptr;
        if (xinput_) FreeLibrary(xinput_);
        xinput_ = nullptr;
        get_pad_state_ = nullptr;
        slots_ = {};
    }

    std::string_view active_name() const {
        return session_->active() ? session_->active()->declared().name : std::string_view{};
    }

    void poll_pads(Window& timed) {
        if (!get_pad_state_) {
            if (!load_xinput()) {
                xinput_missing_ = true;
                stop_polling(timed);
                return;
            }
            SetTimer(timed.handle, pad_timer, pad_period_ms, nullptr);
        }
        const ScreenState* active = session_->active();
        Window* w = active ? find(*active) : nullptr;
        if (!w || !w->handle || GetForegroundWindow() != w->handle) {
            forget_pads();
            return;
        }
        ULONGLONG now = GetTickCount64();
        // A click may end the program or start a level, which unloads XInput.
        for (DWORD index = 0; index < XUSER_MAX_COUNT && get_pad_state_ && !session_->ended(); ++index)
            read_pad(index, now);
        if (!session_->ended()) session_->tick(static_cast<Millis>(now));
    }

    // Input from the pads stops counting: presses under way are cancelled,
    // and what a pad holds when it is next read is held from before.
    void forget_pads() {
        for (DWORD index = 0; index < XUSER_MAX_COUNT; ++index) {
            if (slots_[index].connected) session_->pad_removed(static_cast<int>(index));
            slots_[index] = {};
        }
    }

    void read_pad(DWORD index, ULONGLONG now) {
        PadSlot& slot = slots_[index];
        if (!slot.connected && now < slot.next_look) return;
        int pad = static_cast<int>(index);
        XINPUT_STATE state{};
        if (get_pad_state_(index, &state) != ERROR_SUCCESS) {
            if (slot.connected) session_->pad_removed(pad);
            slot = {.next_look = now + empty_slot_period_ms};
            return;
        }
        slot.connected = true;
        session_->pad_state(pad, state_of(state.Gamepad), static_cast<Millis>(now));
    }

    void paint(Window& w) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w.handle, &ps);
        if (!w.painted) {
            // The window shows nothing yet, so its first paint goes straight
            // to it, without a bitmap the size of the window to fill and copy.
            draw(w, dc);
            w.painted = true;
            EndPaint(w.handle, &ps);
            return;
        }
        RECT client;
        GetClientRect(w.handle, &client);
        // Drawn off screen and copied at once, so a changed hint does not flicker.
        HDC memory = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
        HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
        draw(w, memory);
        const RECT& r = ps.rcPaint;
        BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, memory, r.left, r.top, SRCCOPY);
        SelectObject(memory, old_bitmap);
        DeleteObject(bitmap);
        DeleteDC(memory);
        EndPaint(w.handle, &ps);
    }

    void draw(Window& w, HDC dc) {
        HGDIOBJ old_font = GetCurrentObject(dc, OBJ_FONT);
        GdiMeasure measure(dc, faces_);
        std::vector<DrawCommand> commands =
            describe(w.screen, [&](std::string_view text, const FontSpec& font, int pixel_height) {
                return measure.width(text, font, pixel_height);
            });
        for (const DrawCommand& d : commands) {
            switch (d.kind) {
            case DrawCommand::Kind::fill: fill(dc, d.rect, d.colour); break;
            case DrawCommand::Kind::frame: frame(dc, d.rect, d.colour, d.unit); break;
            case DrawCommand::Kind::picture: draw_picture(dc, d.rect, *d.picture); break;
            case DrawCommand::Kind::text: draw_text(dc, d, measure, faces_.label_scale(), w.screen.scale); break;
            case DrawCommand::Kind::button: break;  // native controls, above all of it
            }
        }
        SelectObject(dc, old_font);
    }

    // ------------------------------------------------------------ input

    LRESULT on_message(Window& w, UINT message, WPARAM wp, LPARAM lp) {
        switch (message) {
        case WM_PAINT: paint(w); return 0;
        case WM_ERASEBKGND: return 1;  // WM_PAINT covers every pixel
        case WM_COMMAND:
            if (HIWORD(wp) == BN_CLICKED)
                if (const ElementSpec* e = w.element_of(reinterpret_cast<HWND>(lp)))
                    session_->click(w.declared().name, e->name);
            return 0;
        case DM_GETDEFID:
            // The dialog manager's default: the focused push button, as the core has it.
            if (const ElementSpec* e = w.element_of(GetFocus()))
                return MAKELRESULT(first_button_id + w.index_of(*e), DC_HASDEFID);
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wp) == WA_INACTIVE) {
                if (HWND f = GetFocus(); f && GetParent(f) == w.handle) w.focus = f;
                break;
            }
            keys_up_on_activation(w);
            if (w.focus) {
                SetFocus(w.focus);
                return 0;
            }
            break;
        case WM_SETFOCUS:
            if (w.focus) SetFocus(w.focus);
            return 0;
        case WM_TIMER:
            if (wp != pad_timer) break;
            poll_pads(w);
            return 0;
        case WM_DPICHANGED: rescale(w, Scale{HIWORD(wp)}, *reinterpret_cast<const RECT*>(lp)); return 0;
        case WM_CLOSE: session_->close_requested(); return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrW(w.handle, GWLP_USERDATA, 0);
            w.handle = nullptr;
            break;
        }
        return DefWindowProcW(w.handle, message, wp, lp);
    }

    void on_button(Window& w, HWND button, UINT message, LPARAM lp) {
        if (message == WM_SETFOCUS) {
            took_focus(w, button);
        } else if (message == WM_MOUSEMOVE) {
            // In the screen's coordinates; a held button keeps the pointer
            // captured, and the core counts only moves over a button.
            POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            MapWindowPoints(button, w.handle, &p, 1);
            session_->pointer_move(w.declared().name, p.x, p.y);
        }
    }

    static LRESULT CALLBACK screen_proc(HWND handle, UINT message, WPARAM wp, LPARAM lp) {
        if (message == WM_NCCREATE) {
            auto* w = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
            if (w) {
                w->handle = handle;
                SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
            }
        }
        if (Window* w = window_of(handle)) return w->host.on_message(*w, message, wp, lp);
        return DefWindowProcW(handle, message, wp, lp);
    }

    static LRESULT CALLBACK button_proc(HWND button, UINT message, WPARAM wp, LPARAM lp) {
        // The button's own handling first: ours may end the program and take
        // the button with it.
        LRESULT result = CallWindowProcW(button_class_proc, button, message, wp, lp);
        if ((message == WM_SETFOCUS || message == WM_MOUSEMOVE) && IsWindow(button))
            if (Window* w = window_of(GetParent(button))) w->host.on_button(*w, button, message, lp);
        return result;
    }

    // The keys the core rules (Tab, Enter, Space, Escape, Alt+F4) go to it,
    // not to the dialog manager or the buttons: the core moves the focus,
    // presses and clicks, and the buttons show it (show_core_state). True if
    // the message was one of them.
    bool take_key(Window& w, const MSG& msg) {
        bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
        if (!down && msg.message != WM_KEYUP && msg.message != WM_SYSKEYUP) return false;
        std::optional<Key> key = key_of(msg.wParam, msg.lParam);
        if (!key) return false;
        if (!down) {
            session_->key_up(w.declared().name, *key);
            return true;
        }
        // Bit 29: Alt is down; bit 30: the key was down before (auto-repeat).
        Modifiers modifiers{.shift = GetKeyState(VK_SHIFT) < 0, .alt = (msg.lParam & (1L << 29)) != 0};
        session_->key_down(w.declared().name, *key, modifiers, (msg.lParam & (1L << 30)) ? Repeat::yes : Repeat::no);
        return true;
    }

    static std::optional<Key> key_of(WPARAM vk, LPARAM lp) {
        switch (vk) {
        case VK_TAB: return Key::tab;
        case VK_RETURN: return (lp & (1L << 24)) ? Key::keypad_enter : Key::enter;  // bit 24: the keypad's
        case VK_SPACE: return Key::space;
        case VK_ESCAPE: return Key::escape;
        case VK_F4: return Key::f4;
        default: return std::nullopt;
        }
    }

    // A key let go while another program had the keyboard sent us no
    // release: a window of ours taking the keyboard asks which keys are up,
    // and the core forgets those.
    void keys_up_on_activation(Window& w) {
        constexpr std::pair<int, Key> keys[] = {{VK_TAB, Key::tab},       {VK_RETURN, Key::enter},
                                                {VK_RETURN, Key::keypad_enter}, {VK_SPACE, Key::space},
                                                {VK_ESCAPE, Key::escape}, {VK_F4, Key::f4}};
        for (auto [vk, key] : keys)
            if (!(GetAsyncKeyState(vk) & 0x8000)) session_->key_forgotten(w.declared().name, key);
    }

    // The system's message box, modal over the screen that launched; the
    // session takes no input meanwhile, and ends the program once it goes.
    void show_failure() {
        std::wstring title = widen(program_.name);
        MessageBoxW(active_window(), failure_.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        session_->failure_dismissed();
    }

public:
    // ------------------------------------------------------------ the loop

    int run() {
        MSG msg;
        bool failed = false;
        while (!session_->ended()) {
            BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            if (got == 0) break;  // WM_QUIT: nobody posts it, but honour it
            if (got == -1) {
                failed = true;
                break;
            }
            if (msg.hwnd == owner_ && msg.message == show_failure_message) {
                show_failure();
                continue;
            }
            HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
            Window* w = window_of(root);
            if (w && take_key(*w, msg)) continue;
            if (w && IsDialogMessageW(root, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        close_all();
        // What was queued for the destroyed windows goes unanswered; bounded,
        // as a window of the system's could keep asking to be painted.
        for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        }
        return failed ? exit_no_display : session_->exit_status();
    }

private:
    const Program& program_;
    Faces& faces_;
    Session* session_ = nullptr;
    HINSTANCE instance_ = nullptr;
    HWND owner_ = nullptr;
    std::vector<std::unique_ptr<Window>> windows_;

    HMODULE xinput_ = nullptr;
    GetPadState get_pad_state_ = nullptr;
    bool xinput_missing_ = false;
    HWND polled_ = nullptr;  // the window whose timer polls the pads
    std::array<PadSlot, XUSER_MAX_COUNT> slots_{};

    std::wstring failure_;  // the failure box's message, on its way
};

// DLLs only from the system folder: never from the current directory.
void harden_dll_search() {
    SetDllDirectoryW(L"");
    using SetDefault = BOOL(WINAPI*)(DWORD);
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll"))
        if (auto set_default = reinterpret_cast<SetDefault>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories"))))
            set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// The screens take no typed text, so this thread needs no input method:
// without one, no IME is started as the first window takes the focus.
// Loaded by name, which keeps the programs' imports to their four DLLs.
void disable_input_method() {
    HMODULE imm = GetModuleHandleW(L"imm32.dll");
    if (!imm) imm = LoadLibraryExW(L"imm32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    using DisableIme = BOOL(WINAPI*)(DWORD);
    if (imm)
        if (auto disable = reinterpret_cast<DisableIme>(reinterpret_cast<void*>(GetProcAddress(imm, "ImmDisableIME"))))
            disable(0);  // this thread, before its first window
}

}  // namespace

int run(const Program& program) {
    harden_dll_search();
    disable_input_method();
    Faces faces;
    Win32Host host(program, faces);
    if (!host.open()) return exit_no_display;
    Session session(program, host);
    host.attach(session);
    session.start();
    return host.run();
}

}  // namespace screens
