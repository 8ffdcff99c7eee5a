// Game controllers through SDL's game controller support, loaded at run
// time once the watch on /dev/input (pad_watch.h) sees a device that could
// be a pad.
//
// What the platform forces: nothing of SDL is linked. Its library is opened
// at run time and its functions found by name (run_time_library.h; types
// from its headers at build time only), so a machine without SDL, or
// without a pad, never maps it. Its settings go through SDL_SetHint, not
// the environment, which a level gets unchanged. Hot-plug and the mapping database (with players' own
// mappings from SDL_GAMECONTROLLERCONFIG) stay SDL's. SDL has no descriptor
// to wait on, and its own wait reads the pads every millisecond: here SDL is
// pumped only when one of the pad devices, opened beside it, has events, the
// watch sees a device come, or SDL queues an event from another thread. SDL
// reports a pad's held buttons released just before the pad's removal, with
// the pad already detached: such a release is its removal, not a click.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "screens/posix/run_time_library.h"
#include "screens/x11/pads.h"
#include "screens/x11/x11_host.h"

namespace screens {

namespace {
bool pads_at_once = false;
}  // namespace

void load_pads_at_once() { pads_at_once = true; }

namespace x11 {

// SDL's functions, found by name in the library once it is loaded.
struct Pads::Sdl {
    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&SDL_AddEventWatch) AddEventWatch = nullptr;
    decltype(&SDL_PumpEvents) PumpEvents = nullptr;
    decltype(&SDL_PeepEvents) PeepEvents = nullptr;
    decltype(&SDL_GameControllerOpen) Open = nullptr;
    decltype(&SDL_GameControllerClose) Close = nullptr;
    decltype(&SDL_GameControllerGetJoystick) GetJoystick = nullptr;
    decltype(&SDL_JoystickInstanceID) InstanceID = nullptr;
    decltype(&SDL_GameControllerGetButton) GetButton = nullptr;
    decltype(&SDL_GameControllerGetAxis) GetAxis = nullptr;
    decltype(&SDL_GameControllerGetAttached) GetAttached = nullptr;

    struct Pad {
        SDL_GameController* handle = nullptr;
        SDL_JoystickID id = 0;
        PadState state;
        bool gone = false;  // reported removed to the core; SDL's removal still to come
    };
    std::vector<Pad> pads;
    bool running = false;  // the game controller subsystem is up
    const Wake* wake = nullptr;
    std::thread::id loop_thread = std::this_thread::get_id();

    // False without the library, or if it lacks one of them.
    bool load() {
        return load_library("libSDL2-2.0.so.0",
                            {{"SDL_SetHint", SetHint},
                             {"SDL_InitSubSystem", InitSubSystem},
                             {"SDL_QuitSubSystem", QuitSubSystem},
                             {"SDL_AddEventWatch", AddEventWatch},
                             {"SDL_PumpEvents", PumpEvents},
                             {"SDL_PeepEvents", PeepEvents},
                             {"SDL_GameControllerOpen", Open},
                             {"SDL_GameControllerClose", Close},
                             {"SDL_GameControllerGetJoystick", GetJoystick},
                             {"SDL_JoystickInstanceID", InstanceID},
                             {"SDL_GameControllerGetButton", GetButton},
                             {"SDL_GameControllerGetAxis", GetAxis},
                             {"SDL_GameControllerGetAttached", GetAttached}})
            .loaded;
    }

    // An event queued from another thread (SDL's virtual controller in a
    // test, a device thread) wakes the loop, which then pumps.
    static int on_queued(void* self, SDL_Event*) {
        auto* sdl = static_cast<Sdl*>(self);
        if (std::this_thread::get_id() != sdl->loop_thread) sdl->wake->signal();
        return 0;
    }

    Pad* find_pad(SDL_JoystickID id) {
        for (Pad& p : pads)
            if (p.id == id) return &p;
        return nullptr;
    }

    // The pad's state changed: to the core, with whether the pad is still
    // there. Nothing more of a pad gone.
    void report(Pad& p, Session& session, Millis at) {
        if (p.gone) return;
        p.state.attached = GetAttached(p.handle) == SDL_TRUE;
        p.gone = !p.state.attached;
        session.pad_state(p.id, p.state, at);
    }
};

namespace {

constexpr std::pair<SDL_GameControllerButton, PadControl> pad_controls[] = {
    {SDL_CONTROLLER_BUTTON_A, PadControl::a},
    {SDL_CONTROLLER_BUTTON_B, PadControl::b},
    {SDL_CONTROLLER_BUTTON_START, PadControl::start},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PadControl::left_shoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PadControl::right_shoulder},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, PadControl::dpad_up},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PadControl::dpad_down},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PadControl::dpad_left},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PadControl::dpad_right},
};

}  // namespace

Pads::Pads(const Wake& wake) : wake_(wake) {}
Pads::~Pads() = default;

void Pads::start() {
    if (started_) return;
    started_ = true;
    watch_ = std::make_unique<PadWatch>();
    if (watch_->fd() < 0) watch_.reset();
    if (pads_at_once || (watch_ && watch_->look_now())) load();
}

[[gnu::hot]] int Pads::fd() const { return watch_ ? watch_->fd() : -1; }

void Pads::on_readable() {
    if (!watch_) return;
    // Once SDL is there it watches for itself: the change is a pump of SDL,
    // and perhaps a device more to wait on.
    bool found = watch_->take_changes();
    if (!sdl_) {
        if (found) load();
        return;
    }
    due_ = true;
    if (sdl_->running) open_devices();
}

void Pads::on_device_readable(std::size_t i) {
    if (i >= devices_.size()) return;
    due_ = true;
    input_event events[16];
    for (;;) {
        ssize_t n = read(devices_[i], events, sizeof events);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        // Unplugged (ENODEV), or read to the end.
        if (n == 0 || errno != EAGAIN) {
            close(devices_[i]);
            devices_.erase(devices_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return;
    }
}

void Pads::open_devices() {
    close_devices();
    if (!watch_) return;
    for (const std::string& path : watch_->pad_devices())
        if (devices_.size() < most_devices)
            if (int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) devices_.push_back(fd);
}

void Pads::close_devices() {
    for (int fd : devices_) close(fd);
    devices_.clear();
}

void Pads::load() {
    // Once: without the library, or without its functions, no pads at all.
    auto sdl = std::make_unique<Sdl>();
    if (!sdl->load()) {
        watch_.reset();
        return;
    }
    sdl->wake = &wake_;
    sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Devices come and go through inotify on /dev/input, without loading
    // udev and all it brings along.
    sdl->SetHint("SDL_JOYSTICK_DISABLE_UDEV", "1");
    sdl->SetHint("SDL_HIDAPI_JOYSTICK_DISABLE_UDEV", "1");
    sdl_ = std::move(sdl);
    take_again();
}

void Pads::take_again() {
    if (!sdl_ || sdl_->running) return;
    // Where it does not start there are no controllers: as without SDL.
    sdl_->running = sdl_->InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!sdl_->running) return;
    // SDL forgets its watches when its events stop (see let_go).
    sdl_->AddEventWatch(&Sdl::on_queued, sdl_.get());
    open_devices();
    due_ = true;  // the pads there now
}

void Pads::let_go(Session& session) {
    if (!sdl_ || !sdl_->running) return;
    for (Sdl::Pad& p : sdl_->pads) {
        session.pad_removed(p.id);
        sdl_->Close(p.handle);
    }
    sdl_->pads.clear();
    sdl_->QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    sdl_->running = false;
    close_devices();
}

[[gnu::hot]] std::optional<Millis> Pads::wait_limit() const {
    // Without the watch, SDL looks for new pads itself, every 3 s.
    if (!sdl_ || !sdl_->running || watch_) return std::nullopt;
    return 3000;
}

[[gnu::hot]] void Pads::pump(Session& session) {
    due_ = false;
    if (!sdl_ || !sdl_->running) return;
    const Millis at = now();
    Sdl& sdl = *sdl_;
    sdl.PumpEvents();
    SDL_Event event;
    while (sdl.PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
        switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            SDL_GameController* handle = sdl.Open(event.cdevice.which);
            if (!handle) break;
            SDL_JoystickID id = sdl.InstanceID(sdl.GetJoystick(handle));
            if (sdl.find_pad(id)) {
                sdl.Close(handle);  // already open: SDL counts the second opening
                break;
            }
            // What it holds as it is opened is its connection, for the core.
            Sdl::Pad pad{.handle = handle, .id = id};
            for (auto [button, control] : pad_controls) pad.state.set(control, sdl.GetButton(handle, button));
            pad.state.left_x = sdl.GetAxis(handle, SDL_CONTROLLER_AXIS_LEFTX);
            pad.state.left_y = sdl.GetAxis(handle, SDL_CONTROLLER_AXIS_LEFTY);
            sdl.pads.push_back(pad);
            session.pad_state(id, pad.state, at);
            break;
        }
        case SDL_CONTROLLERDEVICEREMOVED:
            for (auto it = sdl.pads.begin(); it != sdl.pads.end(); ++it)
                if (it->id == event.cdevice.which) {
                    if (!it->gone) session.pad_removed(it->id);
                    sdl.Close(it->handle);
                    sdl.pads.erase(it);
                    break;
                }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (Sdl::Pad* p = sdl.find_pad(event.cbutton.which))
                for (auto [button, control] : pad_controls)
                    if (event.cbutton.button == button) {
                        p->state.set(control, event.type == SDL_CONTROLLERBUTTONDOWN);
                        sdl.report(*p, session, at);
                    }
            break;
        case SDL_CONTROLLERAXISMOTION:
            if (Sdl::Pad* p = sdl.find_pad(event.caxis.which)) {
                if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) p->state.left_x = event.caxis.value;
                else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) p->state.left_y = event.caxis.value;
                else break;
                sdl.report(*p, session, at);
            }
            break;
        default: break;  // the joystick events beneath, and wake-ups
        }
    }
}

}  // namespace x11
}  // namespace screens
