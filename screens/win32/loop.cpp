// The Windows host's loop and start-up: the message loop, the keys the core
// rules, launching, the failure box and the end.
//
// What the platform forces: native push buttons and the dialog manager
// would take Tab, Enter, Space, Escape and the arrows for themselves, so the
// loop hands those keys (and Alt+F4, with no system menu to hold Close) to
// the core first, with the platform's repeat flag and Alt, and the buttons
// show what the core decides. The failure box is the system's message box, whose own
// modal loop runs from this loop, on a timer's tick, never inside the
// session's call.
// DLLs come from the system folder alone, and the thread has no input
// method: the screens take no typed text.

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>
#include <exception>
#include <new>
#include <optional>

#include "screens/language.h"
#include "screens/launch.h"
#include "screens/run.h"
#include "screens/win32/launcher.h"
#include "screens/win32/wide.h"
#include "screens/win32/win32_host.h"

namespace screens::win32 {

namespace {

// A timer of the hidden owner's: the failure box is to be shown. A timer,
// not a posted message, so the programs import nothing more; should another
// modal loop take its tick, it ticks again.
constexpr UINT_PTR show_failure_timer = 2;

std::optional<Key> key_of(WPARAM vk, LPARAM lp) {
    switch (vk) {
    case VK_TAB: return Key::tab;
    case VK_RETURN: return (lp & (1L << 24)) ? Key::keypad_enter : Key::enter;  // bit 24: the keypad's
    case VK_SPACE: return Key::space;
    case VK_ESCAPE: return Key::escape;
    case VK_F4: return Key::f4;
    case VK_UP: return Key::up;
    case VK_DOWN: return Key::down;
    case VK_LEFT: return Key::left;
    case VK_RIGHT: return Key::right;
    default: return std::nullopt;
    }
}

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

// The player's language: Windows' preferred UI languages in order, else the
// user's default UI language. Looked up by name, as kernel32 has both
// wherever the programs run, which keeps the imports as they were.
std::string_view system_language() {
    std::vector<std::string> preferred;
    std::uint16_t fallback = 0;
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
        using Preferred = BOOL(WINAPI*)(DWORD, PULONG, PZZWSTR, PULONG);
        using Default = LANGID(WINAPI*)();
        constexpr DWORD by_name = 0x8;  // MUI_LANGUAGE_NAME
        if (auto get = reinterpret_cast<Preferred>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "GetUserPreferredUILanguages")))) {
            ULONG count = 0, size = 0;
            if (get(by_name, &count, nullptr, &size) && size > 0) {
                std::wstring names(size, L'\0');
                if (get(by_name, &count, names.data(), &size))
                    for (const wchar_t* name = names.c_str(); *name; name += std::wcslen(name) + 1)
                        preferred.emplace_back(name, name + std::wcslen(name));  // tags are ASCII
            }
        }
        if (auto get = reinterpret_cast<Default>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "GetUserDefaultUILanguage"))))
            fallback = get();
    }
    return language_from_windows(preferred, fallback);
}

}  // namespace

// ---------------------------------------------------------------- launching and the end

// The level gets the controllers free: XInput is let go before it starts.
LaunchResult Win32Host::StartProcess(std::string_view command_line, ShowMode mode) {
    pads_.unload();
    return launch_from(own_folder(), command_line, mode);
}

// The system's box, shown from the loop once this call has returned (see
// run): its own modal loop must not run inside the session's call.
void Win32Host::ShowLaunchFailure(const LaunchResult& failure) {
    failure_ = widen(launch_failure_message(failure));
    SetTimer(owner_, show_failure_timer, 0, nullptr);
}

// The system's message box, modal over the screen that launched; the session
// takes no input meanwhile, and ends the program once it goes.
void Win32Host::show_failure() {
    KillTimer(owner_, show_failure_timer);
    std::wstring title = widen(program_.name);
    MessageBoxW(active_window(), failure_.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    session_->failure_dismissed();
}

void Win32Host::CloseAllWindows(int) { close_all(); }

// ---------------------------------------------------------------- keys

// The keys the core rules (Tab, Enter, Space, Escape, the arrows, Alt+F4) go to it, not
// to the dialog manager or the buttons: the core moves the focus, presses
// and clicks, and the buttons show it (show_core_state). True if the message
// was one of them.
bool Win32Host::take_key(ScreenWindow& w, const MSG& msg) {
    bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    if (!down && msg.message != WM_KEYUP && msg.message != WM_SYSKEYUP) return false;
    // Shift as its own messages tell it (a held Shift repeats, so one held
    // from elsewhere soon says so too); the dialog manager may have it too.
    if (msg.wParam == VK_SHIFT) {
        shift_down_ = down;
        return false;
    }
    std::optional<Key> key = key_of(msg.wParam, msg.lParam);
    if (!key) return false;
    if (!down) {
        session_->key_up(w.name(), *key);
        return true;
    }
    // Bit 29: Alt is down; bit 30: the key was down before (auto-repeat).
    Modifiers modifiers{.shift = shift_down_, .alt = (msg.lParam & (1L << 29)) != 0};
    session_->key_down(w.name(), *key, modifiers, (msg.lParam & (1L << 30)) ? Repeat::yes : Repeat::no);
    return true;
}

// The keyboard comes to one of our windows: the core forgets every key, as
// releases may have gone to another program meanwhile, and a key still held
// says so by repeating, with the platform's flag.
void Win32Host::keyboard_in(ScreenWindow& w) {
    shift_down_ = false;
    session_->keyboard_in(w.name());
}

// ---------------------------------------------------------------- the loop

int Win32Host::run() {
    MSG msg;
    bool failed = false;
    while (!session_->ended()) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) break;  // WM_QUIT: nobody posts it, but honour it
        if (got == -1) {
            failed = true;
            break;
        }
        if (msg.hwnd == owner_ && msg.message == WM_TIMER && msg.wParam == show_failure_timer) {
            show_failure();
            continue;
        }
        HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
        ScreenWindow* w = window_of(root);
        if (w && take_key(*w, msg)) continue;
        // The dialog manager takes what the core leaves.
        if (w && IsDialogMessageW(root, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    close_all();
    // What was queued for the destroyed windows goes unanswered; bounded, as
    // a window of the system's could keep asking to be painted.
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    }
    return failed ? exit_no_display : session_->exit_status();
}

}  // namespace screens::win32

namespace screens {

int run(const Program& program) {
    // An allocation that fails ends the program with status 1, as on Linux,
    // not through the run-time's abort; a GUI program has no console, but
    // where its standard error is kept, one line says why.
    try {
        win32::harden_dll_search();
        win32::disable_input_method();
        set_language(win32::system_language());
        Faces faces;
        win32::Win32Host host(program, faces);
        if (!host.open()) return exit_no_display;
        Session session(program, host);
        host.attach(session);
        session.start();
        return host.run();
    } catch (const std::exception& error) {
        const bool memory = dynamic_cast<const std::bad_alloc*>(&error) != nullptr;
        // Unformatted: the formatting printf would bring MinGW's own stdio in,
        // and imports with it.
        std::fwrite(program.name.data(), 1, program.name.size(), stderr);
        std::fputs(": ", stderr);
        std::fputs(memory ? "not enough memory" : error.what(), stderr);
        std::fputc('\n', stderr);
    }
    return exit_cannot_run;
}

}  // namespace screens
