// Game controllers on Windows, through XInput: xinput1_4.dll, else
// xinput9_1_0.dll, from the system folder, loaded at run time so that the
// programs import only Windows' own four DLLs. Each pad's state goes to the
// core raw; the core does edges, directions, repeats and presses.
//
// What the platform forces: XInput has no events, so the pads are read. The
// main thread reads them on a timer of the window shown last, at the
// display's refresh, while a pad is stirring: something held, a repeat due,
// or anything that moved in the last few seconds. Once every pad rests, a
// thread of their own looks at them a few times a second, and at empty slots
// once a second, without waking the main thread; whatever stirs (a pad
// pressed, moved, plugged or unplugged) it posts to the window, and the main
// thread reads at the refresh again. Each of the watch's looks is a sleep
// and a read: on Windows a timer's tick on the main thread would cost as
// little, but under Wine each message costs several trips to its server.
// Nothing is read while none of our windows is active (activation starts it
// again).
// A pad that stops counting (the window loses the foreground) is removed for
// the core, and what it holds when it counts again is held from before.
// XInput is slow to answer for an empty slot, so new pads are looked for
// less often than known ones are read. A pad unplugged is a failed read:
// its press is cancelled, and a release read just before it is no click
// (a release counts from the next read that finds the pad still there, a
// refresh later). Its stick's y points up, the core's down.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "screens/win32/win32_host.h"

namespace screens::win32 {

namespace {

constexpr UINT first_period_ms = 16;
constexpr ULONGLONG empty_slot_period_ms = 1000;
// The watch's look at resting pads: a press that stirs one is read at most
// this late, and one held less long may pass unseen.
constexpr DWORD watch_period_ms = 125;
// After the last stir, reading goes on at the refresh this long: a player
// between two presses is answered at once.
constexpr ULONGLONG quick_ms = 2000;
// A stick moving less than this at rest is its noise, not the player.
constexpr int stick_noise = 1024;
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

bool at_rest(const XINPUT_GAMEPAD& pad) {
    PadState state = state_of(pad);
    return state.down == 0 && !direction_of(state);
}

}  // namespace

bool stirred_since(const XINPUT_STATE& before, const XINPUT_STATE& now) {
    const XINPUT_GAMEPAD &a = before.Gamepad, &b = now.Gamepad;
    if (!at_rest(b) || a.wButtons != b.wButtons) return true;
    if (std::abs(a.sThumbLX - b.sThumbLX) > stick_noise || std::abs(a.sThumbLY - b.sThumbLY) > stick_noise) return true;
    return now.dwPacketNumber != before.dwPacketNumber && a.sThumbLX == b.sThumbLX && a.sThumbLY == b.sThumbLY &&
           a.sThumbRX == b.sThumbRX && a.sThumbRY == b.sThumbRY && a.bLeftTrigger == b.bLeftTrigger &&
           a.bRightTrigger == b.bRightTrigger;
}

void Pads::start_polling(HWND window) {
    if (missing_) return;
    if (polled_ && polled_ != window) KillTimer(polled_, timer);
    polled_ = window;
    paused_ = false;
    // Shown behind another program's window: read once one of ours is activated.
    if (GetForegroundWindow() != window) {
        paused_ = true;
        KillTimer(window, timer);
        park_watch();
        return;
    }
    read_quickly(window);
}

void Pads::stop_polling(HWND window) {
    if (polled_ != window) return;
    KillTimer(polled_, timer);
    park_watch();
    polled_ = nullptr;
}

void Pads::pause() {
    forget();
    if (polled_) KillTimer(polled_, timer);
    park_watch();
    paused_ = true;
}

void Pads::resume() {
    if (!polled_ || !paused_ || missing_) return;
    paused_ = false;
    read_quickly(polled_);
}

// The main thread reads at the refresh. XInput is loaded on the first tick,
// right after the first frame: a load later on can still be starting its
// thread when a quick player quits, and Wine then kills the process (status
// -9, seen in the end-to-end tests) instead of letting it end with its status.
void Pads::read_quickly(HWND window) {
    park_watch();
    quick_ = true;
    period_ = get_state_ ? refresh_ms_ : first_period_ms;
    SetTimer(window, timer, period_, nullptr);
}

// Every pad rests: the main thread's timer stops and the watch looks on from
// what the main thread read last.
void Pads::watch_quietly(HWND window) {
    KillTimer(window, timer);
    quick_ = false;
    EnterCriticalSection(&guard_);
    watched_window_ = window;
    ++handover_;
    for (DWORD index = 0; index < XUSER_MAX_COUNT; ++index)
        watched_[index] = {.connected = slots_[index].connected, .raw = slots_[index].raw};
    LeaveCriticalSection(&guard_);
    if (!watch_) {
        wake_ = CreateSemaphoreW(nullptr, 0, 1, nullptr);
        if (wake_) watch_ = CreateThread(nullptr, 0, &Pads::watch_thread, this, 0, nullptr);
        if (!watch_) {
            // No thread: the main thread reads on, at the refresh.
            if (wake_) CloseHandle(wake_), wake_ = nullptr;
            read_quickly(window);
            return;
        }
    }
    order_.store(watch);
    ReleaseSemaphore(wake_, 1, nullptr);
}

// The watch sleeps until told to watch again; one looking at the pads now
// stops after its look.
void Pads::park_watch() {
    Order watching = watch;
    order_.compare_exchange_strong(watching, park);
}

// The watch's thread ends, before XInput is let go.
void Pads::end_watch() {
    if (!watch_) return;
    order_.store(stop);
    ReleaseSemaphore(wake_, 1, nullptr);
    WaitForSingleObject(watch_, INFINITE);
    CloseHandle(watch_);
    CloseHandle(wake_);
    watch_ = wake_ = nullptr;
    order_.store(park);
}

DWORD WINAPI Pads::watch_thread(void* pads) {
    static_cast<Pads*>(pads)->watching();
    return 0;
}

void Pads::watching() {
    std::array<Watched, XUSER_MAX_COUNT> seen{};
    std::array<ULONGLONG, XUSER_MAX_COUNT> next_look{};
    unsigned seen_handover = 0;
    for (;;) {
        Order order = order_.load();
        if (order == stop) return;
        if (order == park) {
            WaitForSingleObject(wake_, INFINITE);
            continue;
        }
        // What the main thread read last, to look on from, each time it
        // hands the pads over.
        EnterCriticalSection(&guard_);
        if (seen_handover != handover_) {
            seen_handover = handover_;
            seen = watched_;
            next_look.fill(0);
        }
        LeaveCriticalSection(&guard_);
        ULONGLONG now = GetTickCount64();
        bool stirred = false;
        for (DWORD index = 0; index < XUSER_MAX_COUNT && !stirred; ++index) {
            Watched& pad = seen[index];
            if (!pad.connected && now + early_ms < next_look[index]) continue;
            XINPUT_STATE state{};
            if (get_state_(index, &state) != ERROR_SUCCESS) {
                stirred = pad.connected;  // unplugged
                next_look[index] = now + empty_slot_period_ms;
                continue;
            }
            stirred = !pad.connected || stirred_since(pad.raw, state);
            pad.raw = state;  // the stick's noise, taken as it drifts
        }
        if (stirred) {
            Order watching = watch;
            if (order_.compare_exchange_strong(watching, park)) {
                EnterCriticalSection(&guard_);
                HWND window = watched_window_;
                LeaveCriticalSection(&guard_);
                PostMessageW(window, stirred_message, 0, 0);
            }
            continue;
        }
        // Until the next look: a resting pad's, else an empty slot's.
        ULONGLONG next = now + empty_slot_period_ms;
        for (DWORD index = 0; index < XUSER_MAX_COUNT; ++index)
            next = std::min(next, seen[index].connected ? now + watch_period_ms : next_look[index]);
        Sleep(static_cast<DWORD>(std::max<ULONGLONG>(next, now + early_ms) - now));
    }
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
    end_watch();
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
    // The watch's word (the timer is stopped while it watches): a pad stirred.
    if (!quick_) {
        quick_until_ = now + quick_ms;
        for (Slot& slot : slots_) slot.next_look = 0;  // it may be a new one
    }
    // A click may end the program or start a level, which unloads XInput.
    for (DWORD index = 0; index < XUSER_MAX_COUNT && get_state_ && !session_->ended(); ++index) read(index, now);
    if (session_->ended() || !get_state_) return;
    session_->tick(static_cast<Millis>(now));
    bool stirring = session_->next_tick().has_value();
    for (const Slot& slot : slots_)
        stirring = stirring || (slot.connected && (slot.stirred || !at_rest(slot.raw.Gamepad) || slot.held_back));
    if (stirring) quick_until_ = now + quick_ms;
    if (now < quick_until_) {
        if (!quick_ || period_ != refresh_ms_) read_quickly(timed);
        return;
    }
    watch_quietly(timed);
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
    slot.stirred = !slot.connected || stirred_since(slot.raw, state);
    slot.connected = true;
    slot.raw = state;
    if (slot.held_back) {
        // Still there: the release held back counts.
        PadState earlier = *slot.held_back;
        slot.held_back.reset();
        session_->pad_state(pad, earlier, static_cast<Millis>(now));
        // A click ended the program or started a level; or it changed the
        // screen, whose activation let the pads go (forget): this read is
        // of a pad the core no longer has, and the next finds it anew,
        // plugged in or not.
        if (session_->ended() || !get_state_ || !slot.connected) return;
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
