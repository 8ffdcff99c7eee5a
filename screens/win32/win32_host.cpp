// The Windows host on the Win32 API alone.
//
// What it implements: borderless popup windows owned by a hidden window (so
// they have no taskbar button but stay in Alt+Tab), placed centred on the work
// area or at their fixed place; native push buttons, created in tab order so
// the dialog manager (IsDialogMessage) gives Tab, Shift+Tab, Enter and Space
// their usual meaning; labels, panels and pictures painted by the window in
// the declared stacking order; hover hints from the buttons' pointer moves;
// close requests; the launcher and its failure message box.
//
// Laid out as the Linux presenter does: labels are broken by the core's
// layout with a GDI measure and their lines placed by line_metrics.

#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "screens/launch.h"
#include "screens/run.h"
#include "screens/text.h"
#include "screens/win32/face.h"
#include "screens/win32/launcher.h"
#include "screens/win32/wide.h"

namespace screens {

namespace {

constexpr wchar_t screen_class[] = L"TovikScreen";
// Control ids: clear of IDOK and IDCANCEL, which the dialog manager sends for
// Enter without a default and for Escape.
constexpr int first_button_id = 100;

class Win32Host;

struct Window {
    Window(Win32Host& h, const ScreenSpec& s) : host(h), declared(s), texts(s.elements.size()), buttons(s.elements.size()) {
        for (std::size_t i = 0; i < s.elements.size(); ++i) texts[i] = s.elements[i].text;
    }
    Win32Host& host;
    const ScreenSpec& declared;
    HWND handle = nullptr;
    std::vector<std::string> texts;  // by element index; labels change
    std::vector<HWND> buttons;       // by element index; null where no button
    HWND focus = nullptr;            // the button that gets the focus back

    const ElementSpec* element_of(HWND button) const {
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i] && buttons[i] == button) return &declared.elements[i];
        return nullptr;
    }
    std::size_t index_of(const ElementSpec& e) const { return static_cast<std::size_t>(&e - declared.elements.data()); }
};

ATOM screen_atom = 0;

// The screen a window of ours shows; null for any other window (the hidden
// owner, a message box), whose user data is not ours to read.
Window* window_of(HWND handle) {
    if (!handle || !screen_atom || GetClassLongPtrW(handle, GCW_ATOM) != screen_atom) return nullptr;
    return reinterpret_cast<Window*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
}

RECT rect_of(const ElementSpec& e) {
    int left = pixels(e.left), top = pixels(e.top);
    return {left, top, left + pixels(e.width), top + pixels(e.height)};
}

// ---------------------------------------------------------------- painting

void fill(HDC dc, const RECT& r, Colour colour) {
    HBRUSH brush = CreateSolidBrush(colour);  // Colour is a COLORREF: 0x00BBGGRR
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void draw_panel(HDC dc, const ElementSpec& e) {
    RECT r = rect_of(e);
    fill(dc, r, e.fill_colour);
    HBRUSH border = CreateSolidBrush(e.border_colour);
    FrameRect(dc, &r, border);
    DeleteObject(border);
}

// Pixel for pixel from the compiled-in BMP; its header is the DIB's.
void draw_picture(HDC dc, const ElementSpec& e) {
    const Picture& p = *e.picture;
    const std::uint8_t* file = p.bmp.data();
    auto read32 = [](const std::uint8_t* at) {
        return static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24);
    };
    // Copied out: the header inside the byte array need not be aligned.
    BITMAPINFO info{};
    std::memcpy(&info.bmiHeader, file + 14, sizeof info.bmiHeader);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    const std::uint8_t* bits = file + read32(file + 10);
    int height = std::abs(info.bmiHeader.biHeight);
    SetDIBitsToDevice(dc, pixels(e.left), pixels(e.top), static_cast<DWORD>(info.bmiHeader.biWidth),
                      static_cast<DWORD>(height), 0, 0, 0, static_cast<UINT>(height), bits, &info, DIB_RGB_COLORS);
}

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
// advance, condensed by scale and rounded glyph by glyph, as the Linux
// presenter steps its pen. Kept for the characters a paint meets.
class Advances {
public:
    Advances(HDC dc, double scale) : dc_(dc), scale_(scale) {}

    int of(std::wstring_view unit) {
        wchar_t c = unit.front();
        bool cacheable = unit.size() == 1 && c < 256;
        if (cacheable && known_[c]) return cache_[c];
        SIZE extent{};
        GetTextExtentPoint32W(dc_, unit.data(), static_cast<int>(unit.size()), &extent);
        int advance = static_cast<int>(std::floor(extent.cx * scale_ + 0.5));
        if (cacheable) known_[c] = true, cache_[c] = advance;
        return advance;
    }
    int width(std::wstring_view line) {
        int pen = 0;
        for (std::wstring_view unit : glyph_units(line)) pen += of(unit);
        return pen;
    }

private:
    HDC dc_;
    double scale_;
    std::array<int, 256> cache_{};
    std::array<bool, 256> known_{};
};

void draw_label(HDC dc, const ElementSpec& e, std::string_view text, Faces& faces) {
    RECT box = rect_of(e);
    int size = e.font.pixel_height();
    double scale = faces.label_scale();
    SelectObject(dc, faces.label_font(e.font));
    Advances advances(dc, scale);
    MeasureText measure = [&](std::string_view s) { return advances.width(widen(s)); };
    LabelLayout layout = layout_label(text, box.right - box.left, box.bottom - box.top, size, measure);
    if (layout.shown == 0) return;

    int saved = SaveDC(dc);
    IntersectClipRect(dc, box.left, box.top, box.right, box.bottom);  // in pixels: no transform yet
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
    SetTextColor(dc, e.text_colour ? *e.text_colour : GetSysColor(COLOR_BTNTEXT));
    if (scale != 1.0) SetGraphicsMode(dc, GM_ADVANCED);
    for (int i = 0; i < layout.shown; ++i) {
        std::wstring line = widen(layout.lines[static_cast<std::size_t>(i)]);
        int baseline = box.top + i * layout.metrics.line_height + layout.metrics.ascent;
        if (scale == 1.0) {
            ExtTextOutW(dc, box.left, baseline, 0, nullptr, line.c_str(), static_cast<UINT>(line.size()), nullptr);
            continue;
        }
        // Glyph by glyph, each condensed about its own origin and placed on a
        // whole pixel, so none sits a fraction off where the pen put it.
        int pen = box.left;
        for (std::wstring_view unit : glyph_units(line)) {
            XFORM place{static_cast<FLOAT>(scale), 0, 0, 1, static_cast<FLOAT>(pen), 0};
            SetWorldTransform(dc, &place);
            ExtTextOutW(dc, 0, baseline, 0, nullptr, unit.data(), static_cast<UINT>(unit.size()), nullptr);
            pen += advances.of(unit);
        }
    }
    RestoreDC(dc, saved);
}

// ---------------------------------------------------------------- the host

class Win32Host final : public Host {
public:
    Win32Host(const Program& program, Faces& faces) : program_(program), faces_(faces) {}
    ~Win32Host() override { close_all(); }

    void attach(FlowRunner& runner) { runner_ = &runner; }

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

    // ------------------------------------------------------------ host calls

    void ShowScreen(std::string_view screen) override {
        Window* w = find(screen);
        if (!w) w = create(screen);
        if (!w) {
            // Without its window the program cannot go on.
            failed_ = ended_ = true;
            return;
        }
        // SetWindowPos rather than ShowWindow: a first ShowWindow would take the
        // launcher's show mode, and a minimized window without a taskbar button
        // could not be brought back.
        SetWindowPos(w->handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        SetForegroundWindow(w->handle);
        SetActiveWindow(w->handle);
    }

    void HideScreen(std::string_view screen) override {
        if (Window* w = find(screen); w && w->handle) {
            if (HWND f = GetFocus(); f && GetParent(f) == w->handle) w->focus = f;
            ShowWindow(w->handle, SW_HIDE);
        }
    }

    void SetText(std::string_view screen, std::string_view element, std::string_view text) override {
        Window* w = find(screen);
        if (!w) return;
        const ElementSpec* e = w->declared.find(element);
        if (!e || e->kind != ElementKind::label) return;
        std::string& current = w->texts[w->index_of(*e)];
        if (current == text) return;  // a hover repeats its hint
        current = text;
        RECT r = rect_of(*e);
        InvalidateRect(w->handle, &r, FALSE);
    }

    LaunchResult LaunchProgram(std::string_view command_line, ShowMode mode) override {
        return launch_from(own_folder(), command_line, mode);
    }

    void ReportLaunchFailure(const LaunchResult& failure) override {
        std::wstring text = widen(launch_failure_message(failure));
        std::wstring title = widen(program_.name);
        MessageBoxW(active_window(), text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    }

    void EndProgram(int) override {
        ended_ = true;
        close_all();
    }

    // ------------------------------------------------------------ the loop

    int run() {
        MSG msg;
        while (!ended_) {
            BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            if (got == 0) break;  // WM_QUIT: nobody posts it, but honour it
            if (got == -1) {
                failed_ = true;
                break;
            }
            HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
            Window* w = window_of(root);
            if (w && msg.message == WM_SYSKEYDOWN && msg.wParam == VK_F4) {
                // Alt+F4 asks to close, even without a system menu to hold Close.
                runner_->close_requested();
                continue;
            }
            if (w && msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN && (msg.lParam & (1L << 30))) {
                // A held Enter presses once, not again on each screen it opens.
                continue;
            }
            if (w && IsDialogMessageW(root, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        close_all();
        // What was queued for the destroyed windows goes unanswered; bounded,
        // as a window of the system's could keep asking to be painted.
        for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        }
        return failed_ ? 1 : runner_->exit_status();
    }

private:
    // ------------------------------------------------------------ windows

    Window* find(std::string_view screen) {
        for (auto& w : windows_)
            if (w->declared.name == screen) return w.get();
        return nullptr;
    }

    HWND active_window() {
        HWND active = GetActiveWindow();
        if (window_of(active)) return active;
        for (auto& w : windows_)
            if (w->handle && IsWindowVisible(w->handle)) return w->handle;
        return nullptr;
    }

    Window* create(std::string_view screen) {
        const ScreenSpec* declared = program_.find_screen(screen);
        if (!declared) return nullptr;
        auto w = std::make_unique<Window>(*this, *declared);
        int width = pixels(declared->width), height = pixels(declared->height);
        int x = pixels(declared->left), y = pixels(declared->top);
        if (declared->start_position == StartPosition::centred) {
            RECT work{};
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            x = work.left + (work.right - work.left - width) / 2;
            y = work.top + (work.bottom - work.top - height) / 2;
        }
        std::wstring title = widen(declared->title);
        HWND handle = CreateWindowExW(0, screen_class, title.c_str(), WS_POPUP | WS_CLIPCHILDREN, x, y, width, height,
                                      owner_, nullptr, instance_, w.get());
        if (!handle) return nullptr;
        w->handle = handle;

        // Created in tab-index order: the dialog manager tabs in creation order.
        std::vector<const ElementSpec*> order;
        for (const ElementSpec& e : declared->elements)
            if (e.kind == ElementKind::button) order.push_back(&e);
        std::stable_sort(order.begin(), order.end(),
                         [](const ElementSpec* a, const ElementSpec* b) { return a->tab_index < b->tab_index; });
        for (const ElementSpec* e : order) {
            // The first in tab order takes the focus, and with it the default look.
            DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (e == order.front() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
            RECT r = rect_of(*e);
            std::wstring caption = widen(e->text);
            std::size_t index = w->index_of(*e);
            HWND button = CreateWindowExW(0, L"BUTTON", caption.c_str(), style, r.left, r.top, r.right - r.left,
                                          r.bottom - r.top, handle,
                                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(first_button_id + index)),
                                          instance_, nullptr);
            if (!button) {
                DestroyWindow(handle);
                return nullptr;
            }
            SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(faces_.button_font(e->font)), FALSE);
            SetWindowLongPtrW(button, GWLP_USERDATA, GetWindowLongPtrW(button, GWLP_WNDPROC));
            SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(button_proc));
            w->buttons[index] = button;
            if (!w->focus) w->focus = button;
        }
        // Focus rectangles shown from the start, as the Linux host draws them.
        SendMessageW(handle, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
        windows_.push_back(std::move(w));
        return windows_.back().get();
    }

    void close_all() {
        for (auto& w : windows_)
            if (w->handle) DestroyWindow(w->handle);
        if (owner_) DestroyWindow(owner_), owner_ = nullptr;
    }

    // The focused push button wears the default frame, as in a dialog box.
    void took_focus(Window& w, HWND button) {
        w.focus = button;
        for (HWND b : w.buttons)
            if (b) SendMessageW(b, BM_SETSTYLE, b == button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }

    void paint(Window& w) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w.handle, &ps);
        RECT client;
        GetClientRect(w.handle, &client);
        // Drawn off screen and copied at once, so a changed hint does not flicker.
        HDC memory = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
        HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
        HGDIOBJ old_font = GetCurrentObject(memory, OBJ_FONT);
        fill(memory, client, w.declared.back_colour);
        // Last listed first, so each element covers those listed after it.
        // Buttons are child windows and lie above all of it.
        for (std::size_t i = w.declared.elements.size(); i-- > 0;) {
            const ElementSpec& e = w.declared.elements[i];
            switch (e.kind) {
            case ElementKind::panel: draw_panel(memory, e); break;
            case ElementKind::picture: draw_picture(memory, e); break;
            case ElementKind::label: draw_label(memory, e, w.texts[i], faces_); break;
            case ElementKind::button: break;
            }
        }
        const RECT& r = ps.rcPaint;
        BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, memory, r.left, r.top, SRCCOPY);
        SelectObject(memory, old_font);
        SelectObject(memory, old_bitmap);
        DeleteObject(bitmap);
        DeleteDC(memory);
        EndPaint(w.handle, &ps);
    }

    // ------------------------------------------------------------ messages

    LRESULT on_message(Window& w, UINT message, WPARAM wp, LPARAM lp) {
        switch (message) {
        case WM_PAINT: paint(w); return 0;
        case WM_ERASEBKGND: return 1;  // WM_PAINT covers every pixel
        case WM_COMMAND:
            if (HIWORD(wp) == BN_CLICKED)
                if (const ElementSpec* e = w.element_of(reinterpret_cast<HWND>(lp)))
                    runner_->dispatch(w.declared.name, e->name, Event::OnClick);
            return 0;
        case DM_GETDEFID:
            // What Enter presses: the focused push button, else the declared
            // default, as a dialog box's default follows the focus.
            if (const ElementSpec* e = w.element_of(GetFocus()))
                return MAKELRESULT(first_button_id + w.index_of(*e), DC_HASDEFID);
            for (const ElementSpec& e : w.declared.elements)
                if (e.kind == ElementKind::button && e.is_default)
                    return MAKELRESULT(first_button_id + w.index_of(e), DC_HASDEFID);
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wp) == WA_INACTIVE) {
                if (HWND f = GetFocus(); f && GetParent(f) == w.handle) w.focus = f;
            } else if (w.focus) {
                SetFocus(w.focus);
                return 0;
            }
            break;
        case WM_SETFOCUS:
            if (w.focus) SetFocus(w.focus);
            return 0;
        case WM_CLOSE: runner_->close_requested(); return 0;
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
            // A held button keeps the pointer captured; only moves over it count.
            RECT r;
            GetClientRect(button, &r);
            POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            if (const ElementSpec* e = w.element_of(button); e && PtInRect(&r, p))
                runner_->dispatch(w.declared.name, e->name, Event::OnPointerMove);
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
        auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(button, GWLP_USERDATA));
        // The button's own handling first: ours may end the program and take
        // the button with it.
        LRESULT result = CallWindowProcW(original, button, message, wp, lp);
        if ((message == WM_SETFOCUS || message == WM_MOUSEMOVE) && IsWindow(button))
            if (Window* w = window_of(GetParent(button))) w->host.on_button(*w, button, message, lp);
        return result;
    }

    const Program& program_;
    Faces& faces_;
    FlowRunner* runner_ = nullptr;
    HINSTANCE instance_ = nullptr;
    HWND owner_ = nullptr;
    std::vector<std::unique_ptr<Window>> windows_;
    bool ended_ = false;
    bool failed_ = false;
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

}  // namespace

int run(const Program& program) {
    harden_dll_search();
    Faces faces;
    Win32Host host(program, faces);
    if (!host.open()) return 1;
    FlowRunner runner(program, host);
    host.attach(runner);
    runner.start();
    return host.run();
}

}  // namespace screens
