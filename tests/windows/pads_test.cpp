// What wakes the program from a resting pad, run under Wine: a press, a
// move or a press come and gone between two looks does; the stick's noise
// does not. Prints each failure; exits non-zero if any.
#include <windows.h>
#include <xinput.h>

#include <cstdio>

#include "screens/win32/win32_host.h"
#include "tests/windows/expect.h"

namespace {

using wine_checks::expect;
using wine_checks::failures;

XINPUT_STATE pad(DWORD packet, WORD buttons = 0, SHORT lx = 0, SHORT ly = 0, BYTE left_trigger = 0) {
    XINPUT_STATE state{};
    state.dwPacketNumber = packet;
    state.Gamepad.wButtons = buttons;
    state.Gamepad.sThumbLX = lx;
    state.Gamepad.sThumbLY = ly;
    state.Gamepad.bLeftTrigger = left_trigger;
    return state;
}

}  // namespace

int main() {
    const XINPUT_STATE resting = pad(7, 0, 300, -200);
    const struct {
        const char* what;
        XINPUT_STATE now;
        bool stirred;
    } cases[] = {
        {"nothing new", resting, false},
        {"the stick's noise", pad(8, 0, 340, -260), false},
        {"the stick's noise back where it was, a new packet", pad(9, 0, 300, -200, 1), false},
        {"A held", pad(8, XINPUT_GAMEPAD_A, 300, -200), true},
        {"the D-pad held", pad(8, XINPUT_GAMEPAD_DPAD_DOWN, 300, -200), true},
        {"X, which does nothing, held", pad(8, XINPUT_GAMEPAD_X, 300, -200), true},
        {"the stick inside its dead zone but moved", pad(8, 0, 300, -6000), true},
        {"the stick past its dead zone", pad(8, 0, 300, -20000), true},
        {"a press come and gone, the stick still", pad(9, 0, 300, -200), true},
    };
    for (const auto& c : cases) {
        bool stirred = screens::win32::stirred_since(resting, c.now);
        expect(stirred == c.stirred, c.what, stirred ? "woke" : "slept on");
    }
    // A pad held still from the start: a press and release between looks.
    expect(screens::win32::stirred_since(pad(1), pad(3)), "a press come and gone on a pad at the centre");
    std::printf("%s\n", failures ? "pads_test: failed" : "pads_test: passed");
    return failures ? 1 : 0;
}
