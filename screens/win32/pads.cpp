// Game controllers on Windows, through XInput: xinput1_4.dll, else
// xinput9_1_0.dll, from the system folder, loaded at run time so that the
// programs import only Windows' own four DLLs. Each pad's state goes to the
// core raw; the core does edges, directions, repeats and presses.
//
// What the platform forces: XInput has no events, so the pads are read on a
// timer of the window shown last: at the display's refresh while a pad is
// connected, once a second to look for one while none is, and not at all
// while none of our windows is active (activation starts it again).
// A pad that stops counting (the window loses the foreground) is removed for
// the core, and what it holds when it counts again is held from before.
// XInput is slow to answer for an empty slot, so new pads are looked for
// less often than known ones are read. A pad unplugged is a failed read:
// its press is cancelled, and a release read just before it is no click
// (a release counts from the next read that finds the pad still there, a
// refresh later). Its stick's y points up, the core's down.

#include <algorithm>
#include <optional>
#include <utility>

#include "screens/win32/win32_host.h"

namespace screens::win32 {

namespace {

constexpr UINT first_period_ms = 16;
constexpr UINT empty_slot_period_ms = 1000;
// A timer's tick may come a little early.
constexpr ULONGLONG early_ms = 50;

// The display's refresh period, at least 1 ms.
UINT refresh_period_ms() {
    int hz = 0;
    if (HDC screen = GetDC(nullptr)) {
        hz = GetDeviceCaps(screen, VREFRESH);
        ReleaseDC(nullptr, screen);
    }
    // 0 and 1 stand for the hardware's default.
    if (hz <= 1) hz = 60;
    return static_cast<UINT>(std::max(1, 1000 / hz));
}

constexpr std::pair<WORD, PadControl> controls[] = {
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

PadState state_of(const XINPUT_GAMEPAD& pad) {
    PadState state;
    for (auto [bit, control] : controls) state.set(control, (pad.wButtons & bit) != 0);
    state.left_x = pad.sThumbLX;
    state.left_y = static_cast<std::int16_t>(std::min(32767, -static_cast<int>(pad.sThumbLY)));
    return state;
}

}  // namespace

void Pads::start_polling(HWND window) {
    if (missing_) return;
    if (polled_ && polled_ != window) KillTimer(polled_, timer);
    polled_ = window;
    paused_ = false;
    // XInput is loaded on the first tick, right after the first frame: a
    // load later on can still be starting its thread when a quick player
    // quits, and Wine then kills the process (status -9, seen in the
    // end-to-end tests) instead of letting it end with its status.
    period_ = first_period_ms;
    // Shown behind another program's window: read once one of ours is activated.
    if (GetForegroundWindow() != window) {
        paused_ = true;
        KillTimer(window, timer);
        return;
    }
    SetTimer(window, timer, period_, nullptr);
}

void Pads::stop_polling(HWND window) {
    if (polled_ != window) return;
    KillTimer(polled_, timer);
    polled_ = nullptr;
}

void Pads::pause() {
    forget();
    if (polled_) KillTimer(polled_, timer);
    paused_ = true;
}

void Pads::resume() {
    if (!polled_ || !paused_ || missing_) return;
    paused_ = false;
    SetTimer(polled_, timer, period_, nullptr);
}

bool Pads::load() {
    // The process looks for DLLs in the system folder alone; so does this.
    for (const wchar_t* name : {L"xinput1_4.dll", L"xinput9_1_0.dll"}) {
        HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) continue;
        if (auto get = reinterpret_cast<GetState>(reinterpret_cast<void*>(GetProcAddress(module, "XInputGetState")))) {
            xinput_ = module;
            get_state_ = get;
            refresh_ms_ = refresh_period_ms();
            return true;
        }
        FreeLibrary(module);
    }
    return false;
}

void Pads::unload() {
    if (polled_) KillTimer(polled_, timer), polled_ = nullptr;
    forget();
    if (xinput_) FreeLibrary(xinput_);
    xinput_ = nullptr;
    get_state_ = nullptr;
}

void Pads::poll(HWND timed, HWND foreground) {
    if (!get_state_ && !load()) {
        // Without either DLL the polling stops for good.
        missing_ = true;
        stop_polling(timed);
        return;
    }
    // Activation tells whether our window is in the foreground (pause and
    // resume): asking each tick would cost a round trip to the system.
    if (!foreground) {
        pause();
        return;
    }
    ULONGLONG now = GetTickCount64();
    // A click may end the program or start a level, which unloads XInput.
    for (DWORD index = 0; index < XUSER_MAX_COUNT && get_state_ && !session_->ended(); ++index) read(index, now);
    if (session_->ended() || !get_state_) return;
    session_->tick(static_cast<Millis>(now));
    bool connected = false;
    for (const Slot& slot : slots_) connected = connected || slot.connected;
    if (UINT wanted = connected ? refresh_ms_ : empty_slot_period_ms; wanted != period_) {
        period_ = wanted;
        SetTimer(timed, timer, period_, nullptr);
    }
}

// Input from the pads stops counting: presses under way are cancelled, and
// what a pad holds when it is next read is held from before.
void Pads::forget() {
    for (DWORD index = 0; index < XUSER_MAX_COUNT; ++index) {
        if (slots_[index].connected && session_) session_->pad_removed(static_cast<int>(index));
        slots_[index] = {};
    }
}

void Pads::read(DWORD index, ULONGLONG now) {
    Slot& slot = slots_[index];
    if (!slot.connected && now + early_ms < slot.next_look) return;
    int pad = static_cast<int>(index);
    XINPUT_STATE state{};
    if (get_state_(index, &state) != ERROR_SUCCESS) {
        if (slot.connected) session_->pad_removed(pad);
        slot = {.next_look = now + empty_slot_period_ms};
        return;
    }
    slot.connected = true;
    if (slot.held_back) {
        // Still there: the release held back counts.
        PadState earlier = *slot.held_back;
        slot.held_back.reset();
        session_->pad_state(pad, earlier, static_cast<Millis>(now));
        if (session_->ended() || !get_state_) return;  // a click ended the program or started a level
    }
    PadState read_now = state_of(state.Gamepad);
    // A release may be the last state of a pad on its way out: it waits for
    // the next read to find the pad still connected.
    const bool releases = (slot.reported & ~read_now.down) != 0;
    slot.reported = read_now.down;
    if (releases) slot.held_back = read_now;
    else session_->pad_state(pad, read_now, static_cast<Millis>(now));
}

}  // namespace screens::win32
