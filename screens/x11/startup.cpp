// Start-up and the end: the program's run from main to its exit status. The
// X connection is opened while a second thread opens the bundled face and
// draws the start screen (then looks the host's Impact up); signals and the
// display's loss end the program at once with their statuses.
//
// What the platform forces: Xlib's default handlers exit the process on any
// X error and print several lines when the connection breaks, so both are
// replaced: errors from windows that went meanwhile are no fault, and a lost
// display gets one line and status 1. The connection is closed on exec, so a
// level never inherits it. The screens' colours need a true-colour visual of
// 15 bits a pixel or more. The desktop's scale is the Xft.dpi resource that
// came with the connection.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "screens/language.h"
#include "screens/presenter/child_query.h"
#include "screens/presenter/present.h"
#include "screens/run.h"
#include "screens/start_frame.h"
#include "screens/x11/x11_host.h"

namespace screens {

namespace x11 {

char program_name[64] = "";

namespace {

std::atomic<bool> creation_failed{false};
std::atomic<XID> window_error{0};

// The scale the player sets with TOVIK_SCALE (1.5 for 150%), if any.
std::optional<Scale> scale_set_by_player() {
    const char* set = std::getenv("TOVIK_SCALE");
    if (!set) return std::nullopt;
    char* end = nullptr;
    double factor = std::strtod(set, &end);
    if (end != set && *end == '\0' && factor >= 0.5 && factor <= 4) return Scale::of(factor);
    return std::nullopt;
}

// The desktop's scale, as X11 programs read it: the Xft.dpi resource (what
// GTK and Qt programs honour), unless the player sets TOVIK_SCALE. The
// resources came with the connection: reading them asks the server nothing.
Scale desktop_scale(Display* display) {
    if (std::optional<Scale> set = scale_set_by_player()) return *set;
    Scale scale;
    const char* resources = XResourceManagerString(display);
    for (std::string_view rest = resources ? resources : ""; !rest.empty();) {
        std::size_t end = rest.find('\n');
        std::string line(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.rfind("Xft.dpi:", 0) != 0) continue;
        double dpi = std::strtod(line.c_str() + 8, nullptr);
        if (dpi >= 48 && dpi <= 384) scale.dpi = static_cast<int>(dpi + 0.5);
    }
    return scale;
}

// Ends at once on a signal, whatever is under way (the failure box included):
// the X server removes the windows with the connection, and nothing else of
// ours outlives the process.
void on_signal(int signal) {
    end_children_now();  // the font look-up's, if one is under way
    _exit(128 + signal);
}

void handle_signals() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
}

// Xlib calls this when the connection breaks, then would exit with lines of its own.
int on_display_lost(Display*) {
    static constexpr char lost[] = ": lost the display\n";
    ssize_t ignored = write(STDERR_FILENO, program_name, std::strlen(program_name));
    ignored = write(STDERR_FILENO, lost, sizeof lost - 1);
    (void)ignored;
    end_children_now();
    _exit(exit_no_display);
}

// A focus the server would not give yet changes nothing; a window the server
// would not make ends the program, and one of ours that is gone ends it as a
// close does (see X11Host::run).
int on_x_error(Display*, XErrorEvent* error) {
    if (error->request_code == X_CreateWindow) creation_failed = true;
    else if (error->error_code == BadWindow || error->error_code == BadDrawable) window_error = error->resourceid;
    return 0;
}

// One line for what the program cannot do.
void say_why(const std::exception& error) {
    const bool memory = dynamic_cast<const std::bad_alloc*>(&error) != nullptr;
    std::fprintf(stderr, "%s: %s\n", program_name, memory ? "not enough memory" : error.what());
}

// Opens the display and checks it can show the screens; says why not.
bool open_display(Connection& x) {
    x.display = XOpenDisplay(nullptr);
    if (!x.display) {
        const char* name = std::getenv("DISPLAY");
        if (name && *name) std::fprintf(stderr, "%s: cannot open the display %s\n", program_name, name);
        else std::fprintf(stderr, "%s: cannot open a display: DISPLAY is not set\n", program_name);
        return false;
    }
    fcntl(ConnectionNumber(x.display), F_SETFD, FD_CLOEXEC);
    XSetIOErrorHandler(on_display_lost);
    XSetErrorHandler(on_x_error);
    x.screen = DefaultScreen(x.display);
    x.root = RootWindow(x.display, x.screen);
    x.visual = DefaultVisual(x.display, x.screen);
    x.depth = DefaultDepth(x.display, x.screen);
    if (x.visual->c_class != TrueColor || x.depth < 15) {
        std::fprintf(stderr, "%s: the display shows too few colours (fewer than 15 bits a pixel)\n", program_name);
        return false;
    }
    if (!x.atoms.intern(x.display)) {
        std::fprintf(stderr, "%s: the display would not name its window properties\n", program_name);
        return false;
    }
    x.scale = desktop_scale(x.display);
    return true;
}

}  // namespace

[[gnu::hot]] bool window_creation_failed() { return creation_failed; }

[[gnu::hot]] ::Window take_window_error() { return window_error.load(std::memory_order_relaxed) ? window_error.exchange(0) : 0; }

bool Atoms::intern(Display* display) {
    struct Name {
        Atom Atoms::*atom;
        const char* name;
    };
    static constexpr Name names[] = {
        {&Atoms::wm_protocols, "WM_PROTOCOLS"},
        {&Atoms::wm_delete_window, "WM_DELETE_WINDOW"},
        {&Atoms::wm_client_leader, "WM_CLIENT_LEADER"},
        {&Atoms::net_wm_ping, "_NET_WM_PING"},
        {&Atoms::net_wm_name, "_NET_WM_NAME"},
        {&Atoms::utf8_string, "UTF8_STRING"},
        {&Atoms::motif_wm_hints, "_MOTIF_WM_HINTS"},
        {&Atoms::net_wm_state, "_NET_WM_STATE"},
        {&Atoms::net_wm_state_skip_taskbar, "_NET_WM_STATE_SKIP_TASKBAR"},
        {&Atoms::net_wm_state_skip_pager, "_NET_WM_STATE_SKIP_PAGER"},
        {&Atoms::net_wm_state_modal, "_NET_WM_STATE_MODAL"},
        {&Atoms::net_wm_window_type, "_NET_WM_WINDOW_TYPE"},
        {&Atoms::net_wm_window_type_normal, "_NET_WM_WINDOW_TYPE_NORMAL"},
        {&Atoms::net_wm_window_type_dialog, "_NET_WM_WINDOW_TYPE_DIALOG"},
        {&Atoms::net_wm_pid, "_NET_WM_PID"},
        {&Atoms::net_wm_user_time, "_NET_WM_USER_TIME"},
        {&Atoms::net_active_window, "_NET_ACTIVE_WINDOW"},
        {&Atoms::net_supporting_wm_check, "_NET_SUPPORTING_WM_CHECK"},
        {&Atoms::net_supported, "_NET_SUPPORTED"},
        {&Atoms::net_workarea, "_NET_WORKAREA"},
        {&Atoms::net_current_desktop, "_NET_CURRENT_DESKTOP"},
        {&Atoms::net_wm_icon, "_NET_WM_ICON"},
    };
    constexpr int count = sizeof names / sizeof names[0];
    char* strings[count];
    Atom atoms[count];
    for (int i = 0; i < count; ++i) strings[i] = const_cast<char*>(names[i].name);
    if (!XInternAtoms(display, strings, count, False, atoms)) return false;
    for (int i = 0; i < count; ++i) this->*names[i].atom = atoms[i];
    return true;
}

// ---------------------------------------------------------------- Preparation

Preparation::Preparation(const Program& program, Scale scale, const Wake& wake)
    : program_(program), scale_(scale), wake_(wake) {
    try {
        thread_ = std::thread([this] { prepare(); });
    } catch (const std::system_error& error) {
        throw std::runtime_error(std::string("cannot start a thread: ") + error.what());
    }
}

// A program that ends, before its first frame (no display) or while the
// look-up is under way (Quit at once), does not wait for a look-up it no
// longer needs.
Preparation::~Preparation() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    stop_asking_children();  // a look-up under way ends now, unanswered
    thread_.join();
}

void Preparation::look_up() {
    {
        std::lock_guard lock(mutex_);
        look_up_ = true;
    }
    changed_.notify_all();
}

StartScreen Preparation::take_start_screen() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return start_ready_; });
    return std::move(start_screen_);
}

std::unique_ptr<Typeface> Preparation::take_bundled() {
    std::unique_lock lock(mutex_);
    face_wanted_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return bundled_ready_; });
    if (failure_) std::rethrow_exception(failure_);
    return std::move(bundled_);
}

std::optional<std::unique_ptr<Typeface>> Preparation::take_host() {
    std::lock_guard lock(mutex_);
    if (!host_ready_) return std::nullopt;
    return std::move(host_);
}

// As the build drew it where it did, so that the first frame needs no face
// (nor a canvas: it is unpacked as it goes to the server); else drawn now
// with the bundled face, opened for it.
StartScreen Preparation::first_frame(const ScreenState& start, std::unique_ptr<Typeface>& face,
                                     std::exception_ptr& failure) {
    StartScreen frame;
    try {
        frame.packed = find_start_frame(start_frames(), start.declared(), scale_);
        if (frame.packed) return frame;
        face = Typeface::open_bundled();
        frame.drawn = fresh_canvas(screen_rect(start.declared(), scale_));
        present(start, *face, frame.drawn);
    } catch (...) {
        failure = std::current_exception();
        frame = StartScreen{};
    }
    return frame;
}

// Nothing thrown here may leave the thread: the main one learns of a failure
// from take_bundled (the first frame then comes empty), and a failed look-up
// leaves the bundled face.
void Preparation::prepare() {
    std::optional<ScreenState> start;
    std::unique_ptr<Typeface> bundled;
    std::exception_ptr failure;
    StartScreen frame;
    try {
        start.emplace(*program_.find_screen(program_.flow.start_screen));
        start->scale = scale_;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) frame = first_frame(*start, bundled, failure);
    {
        std::lock_guard lock(mutex_);
        start_screen_ = std::move(frame);
        start_ready_ = true;
    }
    changed_.notify_all();

    // Where the build drew the first frame, the bundled face waits for it to
    // be up, so as not to share the machine with it, unless a drawing wants
    // the face sooner.
    if (!failure) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return look_up_ || face_wanted_ || ending_; });
        if (ending_ && !look_up_) return;
    }
    std::string bundled_family;
    try {
        if (!bundled && !failure) bundled = Typeface::open_bundled();
        if (bundled) bundled_family = bundled->family();
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        bundled_ = std::move(bundled);
        failure_ = failure;
        bundled_ready_ = true;
    }
    changed_.notify_all();
    if (failure) return;

    // The look-up reads the whole font configuration: it waits for the first
    // frame, and then yields to the main thread and to the X server. It runs
    // in a child process (Typeface::open), so only the face comes back here.
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return look_up_ || ending_; });
        if (ending_ && !look_up_) return;
    }
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    std::unique_ptr<Typeface> host;
    try {
        host = Typeface::open();
        if (host && host->family() == bundled_family) host.reset();  // no Impact: the bundled face stays
    } catch (...) {
        host.reset();  // the bundled face stays
    }
    {
        std::lock_guard lock(mutex_);
        host_ = std::move(host);
        host_ready_ = true;
    }
    wake_.signal();
    // What the look-up took and gave back goes back to the system, with the
    // pages of the pictures and faces the start screen was drawn from.
    malloc_trim(0);
    forget_pages(is_program, false);
}

namespace {

// The program on an open display, to its exit status.
int run_on(const Connection& connection, const Program& program, Preparation& prepared,
           const PlayerEnvironment& player, const Wake& wake) {
    try {
        X11Host host(program, connection, prepared, player, wake);
        Session session(program, host);
        host.attach(session);
        session.start();
        return host.run();
    } catch (const std::exception& error) {
        say_why(error);
    }
    return exit_cannot_run;
}

}  // namespace

}  // namespace x11

// ---------------------------------------------------------------- the program

int run(const Program& program) {
    using namespace x11;
    std::snprintf(program_name, sizeof program_name, "%.*s", static_cast<int>(program.name.size()), program.name.data());
    // One heap for both threads: start-up's second thread would otherwise
    // keep an arena of its own, resident, for the rest of the run.
    mallopt(M_ARENA_MAX, 1);
    // A canvas comes from the system and goes back whole when its screen is
    // hidden: glibc's threshold would otherwise rise with the first one freed,
    // and the later ones would stay in the heap, resident.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // What fails before the display is open (memory, a thread) ends the
    // program as plainly as what fails after.
    try {
        // Kept as the player started us: a level gets it unchanged.
        const PlayerEnvironment player;
        set_language(language_from_environment(std::getenv));
        // SDL, once loaded for game controllers, asks for the session bus; where
        // there is none, libdbus would start one (dbus-launch) that outlives us.
        // Set before the second thread starts: nothing reads the environment yet.
        PlayerEnvironment::set_for_us("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        // The second thread next: the first frame waits on its drawing. The start
        // screen is drawn at the scale the player set, else at 100%; at another
        // desktop scale it is drawn again.
        Wake wake;
        Preparation prepared(program, scale_set_by_player().value_or(Scale{}), wake);
        handle_signals();
        Connection connection;
        int status = open_display(connection) ? run_on(connection, program, prepared, player, wake) : exit_no_display;
        // The server removes the (already unmapped) windows with the connection;
        // Xlib's own memory goes with it.
        if (connection.display) XCloseDisplay(connection.display);
        return status;
    } catch (const std::exception& error) {
        say_why(error);
    }
    return exit_cannot_run;
}

}  // namespace screens
