// The menu program with a virtual game controller, for the end-to-end test
// that plays it from a pad alone. The controller is SDL's own virtual one,
// so the real host's controller code reads it as it would a real pad. The
// host loads SDL at run time; this program links it, so the host's loading
// finds this very SDL, and asks the host to start its controllers without
// waiting for a device.
//
// Standard input takes one command a line, each answered "ok" on standard
// output once done:
//   attach                 plugs the pad in (once the host has started SDL's controllers)
//   press BUTTON           a, b, start, lb, rb, up, down, left, right (D-pad)
//   release BUTTON
//   stick X Y              the left stick, -32768..32767 each
//   detach                 unplugs it
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "lobby/lobby.h"
#include "screens/run.h"
#include "screens/x11/pads.h"

namespace {

int button_of(const std::string& name) {
    if (name == "a") return SDL_CONTROLLER_BUTTON_A;
    if (name == "b") return SDL_CONTROLLER_BUTTON_B;
    if (name == "start") return SDL_CONTROLLER_BUTTON_START;
    if (name == "lb") return SDL_CONTROLLER_BUTTON_LEFTSHOULDER;
    if (name == "rb") return SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
    if (name == "up") return SDL_CONTROLLER_BUTTON_DPAD_UP;
    if (name == "down") return SDL_CONTROLLER_BUTTON_DPAD_DOWN;
    if (name == "left") return SDL_CONTROLLER_BUTTON_DPAD_LEFT;
    if (name == "right") return SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
    return -1;
}

void feed() {
    SDL_Joystick* pad = nullptr;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string verb, what;
        in >> verb >> what;
        if (verb == "attach") {
            // The host starts SDL's controllers after its first frame.
            while (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            SDL_VirtualJoystickDesc desc{};
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            desc.name = "stand-in pad";
            int index = SDL_JoystickAttachVirtualEx(&desc);
            pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
            if (!pad) {
                std::printf("error %s\n", SDL_GetError());
                std::fflush(stdout);
                continue;
            }
        } else if (verb == "detach" && pad) {
            SDL_JoystickID id = SDL_JoystickInstanceID(pad);
            SDL_JoystickClose(pad);
            pad = nullptr;
            for (int i = 0; i < SDL_NumJoysticks(); ++i)
                if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        } else if ((verb == "press" || verb == "release") && pad && button_of(what) >= 0) {
            SDL_JoystickSetVirtualButton(pad, button_of(what), verb == "press" ? SDL_PRESSED : SDL_RELEASED);
        } else if (verb == "stick" && pad) {
            int x = std::stoi(what), y = 0;
            in >> y;
            SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(x));
            SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, static_cast<Sint16>(y));
        } else {
            std::printf("error %s\n", line.c_str());
            std::fflush(stdout);
            continue;
        }
        // The host's event loop picks the change up on its next wake-up.
        SDL_Event wake{};
        wake.type = SDL_USEREVENT;
        SDL_PushEvent(&wake);
        std::printf("ok\n");
        std::fflush(stdout);
    }
}

}  // namespace

int main() {
    screens::load_pads_at_once();
    std::thread(feed).detach();
    return screens::run(lobby::program);
}
