// The Windows host's parts, shared by its files (the host the core sees is
// screens/host.h; this is how the Win32 one is built):
//   windows.cpp  the screens' popup windows and their native push buttons
//   readers.cpp  what screen readers read beyond the buttons: the labels
//   paint.cpp    the core's drawing replayed with GDI
//   pads.cpp     game controllers through XInput
//   face.cpp     the face (face.h), launcher.cpp the launcher (launcher.h)
//   loop.cpp     the message loop, the keys, the failure box, start-up
#pragma once

#include <windows.h>
#include <xinput.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screens/host.h"
#include "screens/session.h"
#include "screens/win32/face.h"

namespace screens::win32 {

class Win32Host;

// A screen's window: a borderless popup with a native push button for each
// of the screen's buttons, and a static window for each label and picture,
// which only screen readers see (readers.cpp).
struct ScreenWindow {
    ScreenWindow(Win32Host& h, const ScreenState& s)
        : host(h), screen(s), buttons(s.declared().elements.size()), statics(buttons.size()) {}
    Win32Host& host;
    const ScreenState& screen;
    HWND handle = nullptr;
    std::vector<HWND> buttons;  // by element index; null where no button
    std::vector<HWND> statics;  // by element index; null where no label or picture
    HWND focus = nullptr;       // the button that gets the focus back
    HWND pressed = nullptr;     // the button drawn pressed for the core (Space's or a pad's press)
    bool painted = false;       // has had its first paint

    const ScreenSpec& declared() const { return screen.declared(); }
    std::string_view name() const { return declared().name; }
    const ElementSpec* element_of(HWND button) const {
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i] && buttons[i] == button) return &declared().elements[i];
        return nullptr;
    }
    std::size_t index_of(const ElementSpec& e) const { return static_cast<std::size_t>(&e - declared().elements.data()); }
};

// The screen a window of ours shows; null for any other window (the hidden
// owner, a message box), whose user data is not ours to read.
ScreenWindow* window_of(HWND handle);

inline RECT rect_of(Rect r) { return {r.left, r.top, r.right(), r.bottom()}; }

// ---------------------------------------------------------------- paint.cpp

// Answers WM_PAINT: the screen's drawing as the core describes it, but for
// the buttons, which are native controls above it.
void paint(ScreenWindow& w, Faces& faces);

// ---------------------------------------------------------------- readers.cpp

// The order of the window's children, which readers follow (see readers.cpp).
std::vector<const ElementSpec*> child_order(const ScreenState& screen);
// A label's or a picture's static window in box, on parent, holding the
// label's text as it is now; null if it cannot be made.
HWND make_static(HWND parent, const ScreenState& screen, const ElementSpec& e, Rect box);
// The label's static window takes its new text and readers are told.
void text_changed(HWND label, const ScreenState& screen, const ElementSpec& e);
// WM_GETOBJECT, on a screen's window or one of its push buttons: the
// window's object for a reader, a screen's named by its heading, a button's
// described by its hint; 0 where the system's own answers.
LRESULT answer_reader(HWND window, WPARAM wp, LPARAM lp);

// ---------------------------------------------------------------- pads.cpp

// Whether a resting pad read now has stirred since it was read as before:
// held or moved past the stick's noise, or changed and back between two
// looks (a short press), which its packet number tells.
bool stirred_since(const XINPUT_STATE& before, const XINPUT_STATE& now);

// The pads, read through XInput on a timer of the window shown last, while
// that window is in the foreground, and reported to the session raw. While
// every pad rests, a thread of their own watches them instead (see pads.cpp).
class Pads {
public:
    static constexpr UINT_PTR timer = 1;
    // Posted to the polled window by the watch: a pad stirred.
    static constexpr UINT stirred_message = WM_APP + 1;

    explicit Pads(Session*& session) : session_(session) { InitializeCriticalSection(&guard_); }
    // The session may be gone by now: it is told nothing.
    ~Pads() {
        end_watch();
        if (xinput_) FreeLibrary(xinput_);
        DeleteCriticalSection(&guard_);
    }
    Pads(const Pads&) = delete;
    Pads& operator=(const Pads&) = delete;

    // Reading follows the window shown last.
    void start_polling(HWND window);
    void stop_polling(HWND window);
    // None of our windows is active: reading stops, and the pads stop
    // counting, until one of ours is active again.
    void pause();
    void resume();
    // The timer's tick, or the watch's message, on timed; foreground is the
    // active screen's window, if any.
    void poll(HWND timed, HWND foreground);
    // Lets XInput go (a level is starting); loaded again on the next poll.
    void unload();

private:
    struct Slot {
        bool connected = false;   // its states reach the core
        ULONGLONG next_look = 0;  // when to ask again about an empty slot
        std::uint32_t reported = 0;          // controls held as last read
        XINPUT_STATE raw{};                  // as last read
        bool stirred = false;                // by the last read: plugged in, pressed or moved
        std::optional<PadState> held_back;   // a release, until the next read finds the pad there
    };
    using GetState = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);
    enum Order { park, watch, stop };

    bool load();
    void forget();
    void read(DWORD index, ULONGLONG now);
    void read_quickly(HWND window);
    void watch_quietly(HWND window);
    void park_watch();
    void end_watch();
    static DWORD WINAPI watch_thread(void* pads);
    void watching();

    Session*& session_;
    HMODULE xinput_ = nullptr;
    GetState get_state_ = nullptr;
    bool missing_ = false;
    HWND polled_ = nullptr;  // the window whose timer polls the pads
    bool paused_ = false;    // its timer stopped while not in the foreground
    bool quick_ = false;     // its timer runs (else the watch looks)
    UINT period_ = 0;        // its timer's period, ms
    UINT refresh_ms_ = 16;   // the display's refresh period, read as XInput loads
    ULONGLONG quick_until_ = 0;  // read at the refresh until then, though every pad rests
    std::array<Slot, XUSER_MAX_COUNT> slots_{};

    // The watch: its thread, told what to do by order_ (and woken from a park
    // by wake_), looks at the slots the main thread's last read left in
    // watched_ and posts stirred to watched_window_.
    HANDLE watch_ = nullptr;
    HANDLE wake_ = nullptr;
    std::atomic<Order> order_ = park;
    CRITICAL_SECTION guard_{};  // over what follows
    HWND watched_window_ = nullptr;
    unsigned handover_ = 0;  // counts the main thread's handing over of the pads
    struct Watched {
        bool connected = false;
        XINPUT_STATE raw{};
    };
    std::array<Watched, XUSER_MAX_COUNT> watched_{};  // as the main thread last read them
};

// ---------------------------------------------------------------- the host

class Win32Host final : public Host {
public:
    Win32Host(const Program& program, Faces& faces) : program_(program), faces_(faces) {}
    ~Win32Host() override { close_all(); }

    void attach(Session& session) { session_ = &session; }
    // Registers the window class and makes the hidden owner.
    bool open();
    // Takes messages until the program ends; returns its exit status.
    int run();

    // windows.cpp
    bool ShowWindow(const ScreenState& screen) override;
    void HideWindow(const ScreenState& screen) override;
    void Redraw(const ScreenState& screen, const ElementSpec& element) override;
    void Announce(const ScreenState& screen, const ElementSpec* element, AccessibleChange change) override;
    // loop.cpp
    LaunchResult StartProcess(std::string_view command_line, ShowMode mode) override;
    void ShowLaunchFailure(const LaunchResult& failure) override;
    void CloseAllWindows(int exit_status) override;

    // The screens' window procedures, for windows.cpp's classes.
    LRESULT on_message(ScreenWindow& w, UINT message, WPARAM wp, LPARAM lp);
    void on_button(ScreenWindow& w, HWND button, UINT message, LPARAM lp);
    // What readers are told of the window's screen (the core's description).
    AccessibleScreen describe(const ScreenWindow& w) const { return session_->describe(w.screen, {}); }

private:
    // windows.cpp
    ScreenWindow* find(const ScreenState& screen);
    HWND active_window();
    void show_children(ScreenWindow& w, bool shown);
    ScreenWindow* create(const ScreenState& screen);
    HFONT button_font(const ElementSpec& e, Scale scale);
    void lay_out_children(ScreenWindow& w);
    void rescale(ScreenWindow& w, Scale scale, const RECT& suggested);
    void keep_windows_inside();
    void close_all();
    void took_focus(ScreenWindow& w, HWND button);
    void show_core_state(ScreenWindow& w, const ElementSpec& e, HWND button);
    // loop.cpp
    bool take_key(ScreenWindow& w, const MSG& msg);
    void keyboard_in(ScreenWindow& w);
    void show_failure();

    const Program& program_;
    Faces& faces_;
    Session* session_ = nullptr;
    HINSTANCE instance_ = nullptr;
    HWND owner_ = nullptr;
    std::vector<std::unique_ptr<ScreenWindow>> windows_;
    Pads pads_{session_};
    std::wstring failure_;    // the failure box's message, on its way
    bool shift_down_ = false;
};

}  // namespace screens::win32
