// lobby's peak memory after showing every screen, and the time a hover takes
// from the pointer event to the damage on the window, driven from outside
// with XTest on $DISPLAY.
//
//   lobby_tour [--tours N] [--hovers N] [--hover-rounds N] [--hover-floor BARE_HOVER] [--scale F] [--logs DIR]
//              [--results FILE] [--raw FILE] SNAPSHOTS LOBBY
//
// SNAPSHOTS holds the snapshot tool's pictures of lobby's screens (at the
// same scale: --scale 2 runs lobby with TOVIK_SCALE=2). --hovers 0 leaves the
// hover runs out. A tour:
// the menu, Storyline, Next, Next, Back, Credits, Back, a hover over each
// menu button, Play game (the briefing; Continue is not pressed); each step
// waits until the screen it leads to shows. Peak memory is VmHWM once the
// menu's first frame is whole, and ru_maxrss from wait4 after SIGTERM ends
// the tour. The hover runs move the pointer between Play game and Storyline,
// each move changing the hint line, in rounds (four unless told), each with
// a fresh lobby.
// With --hover-floor, each round is followed by one of the same moves over
// BARE_HOVER (bench/bare_hover), the least Xlib program answering each move
// with the same put: the machine's floor, measured alongside. --raw appends
// one line a hover: who, round, move, ms.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/xprobe.h"
#include "screens/geometry.h"
#include "briefing/briefing.h"
#include "lobby/credits.h"
#include "lobby/menu.h"
#include "lobby/storyline.h"

extern char** environ;

using namespace xprobe;
using screens::ScreenSpec;

namespace {

enum class Act { click, hover };
// What shows that a step is done: the next screen whole; the menu again,
// whole but for its hint line and buttons (as the pointer left them); or a
// new hint line.
enum class Shows { whole, menu_again, new_hint, nothing };

struct Step {
    const char* what;
    Act act;
    const ScreenSpec* on;
    const char* element;
    const ScreenSpec* next;
    Shows shows;
};

constexpr Step tour[] = {
    {"Storyline", Act::click, &lobby::form1, "Command1", &lobby::story1, Shows::whole},
    {"Next", Act::click, &lobby::story1, "Command4", &lobby::story2, Shows::whole},
    {"Next", Act::click, &lobby::story2, "Command4", &lobby::story3, Shows::whole},
    {"Back", Act::click, &lobby::story3, "Command4", &lobby::form1, Shows::menu_again},
    {"Credits", Act::click, &lobby::form1, "Command3", &lobby::form2, Shows::whole},
    {"Back", Act::click, &lobby::form2, "Command4", &lobby::form1, Shows::menu_again},
    {"hover Play game", Act::hover, &lobby::form1, "Command2", &lobby::form1, Shows::new_hint},
    {"hover Storyline", Act::hover, &lobby::form1, "Command1", &lobby::form1, Shows::new_hint},
    {"hover Credits", Act::hover, &lobby::form1, "Command3", &lobby::form1, Shows::new_hint},
    {"hover Quit", Act::hover, &lobby::form1, "Command4", &lobby::form1, Shows::nothing},
    {"Play game", Act::click, &lobby::form1, "Command2", &briefing::level1_screen, Shows::whole},
};

struct Options {
    int tours = 3;
    int hovers = 40;
    int hover_rounds = 4;
    std::string hover_floor;  // bare_hover, if given
    std::string raw;          // one line a hover, if given
    std::string scale_text;  // as given to --scale, empty for 100%
    std::string logs, results, snapshots, lobby;
};

int usage() {
    std::fprintf(stderr, "usage: lobby_tour [--tours N] [--hovers N] [--hover-rounds N] [--hover-floor BARE_HOVER] "
                         "[--scale F] [--logs DIR] [--results FILE] [--raw FILE] SNAPSHOTS LOBBY\n");
    return 2;
}

// The scale lobby draws at, as --scale sets it, and what its logs' names end with.
screens::Scale scale;
std::string log_suffix;

screens::Rect rect_of(const ScreenSpec& screen, const char* element) {
    return screens::pixel_rect(*screen.find(element), scale);
}

// Whether a and b (of one size) agree outside the given boxes.
bool same_except(const Image& a, const Image& b, const std::vector<screens::Rect>& skip) {
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            bool skipped = false;
            for (const screens::Rect& r : skip) skipped = skipped || r.contains(x, y);
            std::size_t i = static_cast<std::size_t>(y) * a.width + x;
            if (!skipped && a.pixels[i] != b.pixels[i]) return false;
        }
    return true;
}

Image crop(const Image& image, screens::Rect r) {
    Image out;
    out.width = std::max(0, std::min(r.width, image.width - r.left));
    out.height = std::max(0, std::min(r.height, image.height - r.top));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pixels.push_back(image.pixels[static_cast<std::size_t>(r.top + y) * image.width + r.left + x]);
    return out;
}

class Lobby {
public:
    // command is lobby, or what stands in for it (bare_hover); its log is LOGS/NAME.log.
    Lobby(Watcher& x, const Options& o, std::vector<std::string> command, std::string name = "lobby-tour")
        : x_(x), o_(o), command_(std::move(command)), name_(std::move(name) + log_suffix) {}

    bool snapshot(const ScreenSpec& screen, Image& want) {
        std::string path = o_.snapshots + "/lobby-" + std::string(screen.name) + ".png";
        Image png;
        std::string error;
        if (!read_png(path, png, error)) return fail(path + ": " + error);
        want = x_.to_visual(png);
        return true;
    }

    // Starts lobby and waits for the menu's whole first frame.
    bool start() {
        x_.forget_unmapped();
        x_.move_pointer(0, 0);
        XSync(x_.display(), False);
        Image want;
        if (!snapshot(lobby::form1, want)) return false;
        std::string error;
        if (!child_.start(command_, environ, o_.logs.empty() ? "" : o_.logs + "/" + name_ + ".log", error))
            return fail(error);
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        window_ = x_.wait_for_map(child_.pid(), deadline, &child_);
        if (!window_) return fail("lobby mapped no window");
        auto frame = x_.wait_for_image(window_, want, deadline, &child_);
        if (!frame.ok) return fail("the menu's first frame never showed whole", frame.last);
        return true;
    }

    // The one mapped window of lobby, once it shows `want` outside the `skip` boxes.
    bool wait_for_screen(const Image& want, const std::vector<screens::Rect>& skip, const char* what) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        std::optional<Image> last;
        while (Clock::now() < deadline) {
            x_.pump();
            auto mapped = x_.mapped_of(child_.pid());
            if (mapped.size() == 1) {
                if (auto image = x_.grab(mapped[0])) {
                    bool same = skip.empty() ? *image == want : same_except(*image, want, skip);
                    if (same) {
                        window_ = mapped[0];
                        return true;
                    }
                    last = std::move(image);
                }
            }
            if (child_.exited()) return fail(std::string("lobby ended waiting for ") + what);
            x_.pump_until(Clock::now() + std::chrono::milliseconds(5));
        }
        return fail(std::string(what) + " never showed", last);
    }

    bool point_at(const ScreenSpec& screen, const char* element) {
        auto g = x_.geometry(window_);
        if (!g) return fail("lost the window of " + std::string(screen.name));
        screens::Rect r = rect_of(screen, element);
        x_.move_pointer(g->x + r.left + r.width / 2, g->y + r.top + r.height / 2);
        x_.flush();
        return true;
    }

    bool take(const Step& step) {
        std::optional<Image> before = x_.grab(window_);
        if (!point_at(*step.on, step.element)) return false;
        if (step.act == Act::click) {
            x_.press(true);
            x_.press(false);
            x_.flush();
        }
        switch (step.shows) {
        case Shows::whole: {
            Image want;
            return snapshot(*step.next, want) && wait_for_screen(want, {}, step.what);
        }
        case Shows::menu_again: {
            Image want;
            std::vector<screens::Rect> pointer_made;
            for (const screens::ElementSpec& e : step.next->elements)
                if (e.kind == screens::ElementKind::button || e.name == "Des") pointer_made.push_back(screens::pixel_rect(e, scale));
            return snapshot(*step.next, want) && wait_for_screen(want, pointer_made, step.what);
        }
        case Shows::new_hint: {
            screens::Rect hint = rect_of(*step.on, "Des");
            const auto deadline = Clock::now() + std::chrono::seconds(5);
            while (Clock::now() < deadline) {
                x_.settle(std::chrono::milliseconds(30), deadline);
                auto now = x_.grab(window_);
                if (now && before && !(crop(*now, hint) == crop(*before, hint))) return true;
                x_.pump_until(Clock::now() + std::chrono::milliseconds(5));
            }
            return fail(std::string(step.what) + ": the hint line did not change");
        }
        case Shows::nothing: x_.settle(std::chrono::milliseconds(50), Clock::now() + std::chrono::seconds(2)); return true;
        }
        return false;
    }

    // One move between two menu buttons: ms from the XTest event to the last
    // damage of the redraw it causes, and the damaged box.
    struct Hover {
        bool ok = false;
        double ms = 0;
        long box_area = 0, rect_area = 0;
        bool hint_changed = false;
        bool inside_hint = false;  // all the damage fell inside the hint line's box
    };
    Hover hover(const char* element) {
        Hover h;
        x_.settle(std::chrono::milliseconds(30), Clock::now() + std::chrono::seconds(2));
        auto before = x_.grab(window_);
        Watcher::Top* t = x_.top(window_);
        if (!t || !before) return h;
        t->damage_box = {};
        t->damage_area = 0;
        const long events = t->damage_events;
        auto g = x_.geometry(window_);
        if (!g) return h;
        screens::Rect r = rect_of(lobby::form1, element);
        const auto t0 = Clock::now();
        x_.move_pointer(g->x + r.left + r.width / 2, g->y + r.top + r.height / 2);
        x_.flush();
        const auto deadline = t0 + std::chrono::seconds(2);
        while (Clock::now() < deadline && (t = x_.top(window_)) && t->damage_events == events)
            x_.pump_until(std::min(deadline, Clock::now() + std::chrono::milliseconds(1)));
        x_.settle(std::chrono::milliseconds(30), deadline);
        t = x_.top(window_);
        if (!t || t->damage_events == events) return h;
        h.ok = true;
        h.ms = ms_between(t0, t->last_damage);
        h.box_area = t->damage_box.area();
        const Box& d = t->damage_box;
        screens::Rect hint = rect_of(lobby::form1, "Des");
        h.inside_hint = d.x >= hint.left && d.y >= hint.top && d.x + d.width <= hint.left + hint.width &&
                        d.y + d.height <= hint.top + hint.height;
        h.rect_area = t->damage_area;
        auto after = x_.grab(window_);
        h.hint_changed = after && !(crop(*after, hint) == crop(*before, hint));
        return h;
    }

    long hwm_kb() const { return child_.vm_hwm_kb(); }
    Child::End end() { return child_.stop(SIGTERM, std::chrono::seconds(3)); }
    const std::string& error() const { return error_; }
    ::Window window() const { return window_; }

private:
    bool fail(const std::string& what, const std::optional<Image>& last = std::nullopt) {
        error_ = what;
        if (last && !o_.logs.empty()) {
            std::string where = o_.logs + "/" + name_ + "-last-read.png";
            if (write_png(where, x_.to_rgb(*last))) error_ += " (its last read: " + where + ")";
        }
        return false;
    }

    Watcher& x_;
    const Options& o_;
    const std::vector<std::string> command_;
    const std::string name_;
    Child child_;
    ::Window window_ = 0;
    std::string error_;
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--tours" && i + 1 < argc) o.tours = std::atoi(argv[++i]);
        else if (a == "--hovers" && i + 1 < argc) o.hovers = std::atoi(argv[++i]);
        else if (a == "--hover-rounds" && i + 1 < argc) o.hover_rounds = std::atoi(argv[++i]);
        else if (a == "--hover-floor" && i + 1 < argc) o.hover_floor = argv[++i];
        else if (a == "--scale" && i + 1 < argc) o.scale_text = argv[++i];
        else if (a == "--logs" && i + 1 < argc) o.logs = argv[++i];
        else if (a == "--results" && i + 1 < argc) o.results = argv[++i];
        else if (a == "--raw" && i + 1 < argc) o.raw = argv[++i];
        else if (a.rfind("--", 0) == 0) return usage();
        else positional.push_back(a);
    }
    if (positional.size() != 2 || o.tours < 1 || o.hovers < 0 || o.hovers == 1 || o.hover_rounds < 1) return usage();
    std::string name = "lobby", tour_fact = "tour";  // lobby_tour's name for what it measures, and its error's
    if (!o.scale_text.empty()) {
        char* end = nullptr;
        double factor = std::strtod(o.scale_text.c_str(), &end);
        if (end == o.scale_text.c_str() || *end || factor < 0.5 || factor > 4) return usage();
        scale = screens::Scale::of(factor);
        // lobby reads its scale from the environment it is started with.
        setenv("TOVIK_SCALE", o.scale_text.c_str(), 1);
        std::string at = " at " + std::to_string(static_cast<int>(factor * 100 + 0.5)) + "%";
        name += at;
        tour_fact += at;
        log_suffix = "-" + std::to_string(static_cast<int>(factor * 100 + 0.5));
    }
    o.snapshots = positional[0];
    o.lobby = positional[1];
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "lobby_tour: no DISPLAY (bench/run starts a virtual one)\n");
        return 1;
    }
    stop_children_on_signals();
    Watcher x(display);
    if (!x.ok()) {
        std::fprintf(stderr, "lobby_tour: %s\n", x.problem().c_str());
        return 1;
    }
    std::FILE* out = o.results.empty() ? nullptr : std::fopen(o.results.c_str(), "a");
    int status = 0;

    // Tours: memory after start and after every screen has shown.
    std::vector<double> start_kb, end_kb, growth_kb;
    for (int n = 0; n < o.tours; ++n) {
        Lobby lobby(x, o, {o.lobby});
        bool ok = lobby.start();
        long at_start = 0;
        if (ok) {
            x.settle(std::chrono::milliseconds(200), Clock::now() + std::chrono::seconds(2));
            at_start = lobby.hwm_kb();
            for (const Step& step : tour)
                if (!(ok = lobby.take(step))) break;
        }
        if (ok) x.settle(std::chrono::milliseconds(200), Clock::now() + std::chrono::seconds(2));
        Child::End end = lobby.end();
        if (!ok) {
            std::fprintf(stderr, "lobby_tour: tour %d: %s\n", n + 1, lobby.error().c_str());
            if (out) std::fprintf(out, "error\t%s\t%s\n", tour_fact.c_str(), lobby.error().c_str());
            status = 1;
            break;
        }
        if (end.forced) std::fprintf(stderr, "lobby_tour: lobby outlived SIGTERM by 3 s and was killed\n");
        start_kb.push_back(static_cast<double>(at_start));
        end_kb.push_back(static_cast<double>(end.maxrss_kb));
        growth_kb.push_back(static_cast<double>(end.maxrss_kb - at_start));
    }
    if (!end_kb.empty()) {
        std::printf("%s tour (%zu): peak after the menu's first frame %.0f KiB, after every screen %.0f KiB "
                    "(highest %.0f), growth %.0f KiB (medians)\n",
                    name.c_str(), end_kb.size(), percentile(start_kb, 50), percentile(end_kb, 50), percentile(end_kb, 100),
                    percentile(growth_kb, 50));
        if (out)
            std::fprintf(out, "tour\t%s\t%zu\t%.0f\t%.0f\t%.0f\t%.0f\n", name.c_str(), end_kb.size(), percentile(start_kb, 50),
                         percentile(end_kb, 50), percentile(end_kb, 100), percentile(growth_kb, 50));
    }

    // Hovers: the pointer event to the end of the damage it causes.
    struct Hovers {
        std::vector<double> ms, box, rects;
        int changed = 0, inside = 0;
        std::string error;
        // Starts the program, then n moves, each from one button to the other.
        bool take(Lobby&& program, int n, std::FILE* raw, const char* who, int round) {
            bool ok = program.start();
            if (ok) ok = program.hover("Command2").ok;  // the hint then alternates with every move
            for (int i = 0; ok && i < n; ++i) {
                auto h = program.hover(i % 2 == 0 ? "Command1" : "Command2");
                if (!(ok = h.ok)) break;
                ms.push_back(h.ms);
                if (raw) std::fprintf(raw, "%s\t%d\t%d\t%.3f\n", who, round, i, h.ms);
                box.push_back(static_cast<double>(h.box_area));
                rects.push_back(static_cast<double>(h.rect_area));
                changed += h.hint_changed;
                inside += h.inside_hint;
            }
            if (!ok) error = program.error().empty() ? "a hover brought no damage to the window" : program.error();
            program.end();
            return ok;
        }
    };
    if (o.hovers > 0) {
        const screens::Rect window = screens::screen_rect(lobby::form1, scale), hint = rect_of(lobby::form1, "Des");
        const std::vector<std::string> floor_command = {o.hover_floor, o.snapshots + "/lobby-Form1.png",
                                                        std::to_string(hint.left), std::to_string(hint.top),
                                                        std::to_string(hint.width), std::to_string(hint.height)};
        Hovers mine, least;
        std::FILE* raw = o.raw.empty() ? nullptr : std::fopen(o.raw.c_str(), "a");
        const int rounds = o.hover_rounds;  // alternated with the floor's, so both see the machine alike
        bool ok = true;
        for (int r = 0; ok && r < rounds; ++r) {
            const int n = o.hovers / rounds + (r < o.hovers % rounds ? 1 : 0);
            if (n == 0) continue;
            ok = mine.take(Lobby(x, o, {o.lobby}), n, raw, "lobby", r);
            if (ok && !o.hover_floor.empty())
                ok = least.take(Lobby(x, o, floor_command, "bare-hover"), n, raw, "least Xlib", r);
        }
        if (raw) std::fclose(raw);
        auto report = [&](const char* who, const Hovers& h) {
            std::printf("%s hover (%zu): %.3f ms median, %.3f ms p90, pointer event to the last damage; damaged box "
                        "%.0f px (window %d px, hint line %d px); hint changed in %d, damage inside the hint line in %d\n",
                        who, h.ms.size(), percentile(h.ms, 50), percentile(h.ms, 90), percentile(h.box, 50),
                        window.width * window.height, hint.width * hint.height, h.changed, h.inside);
            if (out)
                std::fprintf(out, "hover\t%s\t%zu\t%.3f\t%.3f\t%.0f\t%.0f\t%d\t%d\t%d\t%d\n", who, h.ms.size(),
                             percentile(h.ms, 50), percentile(h.ms, 90), percentile(h.box, 50), percentile(h.rects, 50),
                             window.width * window.height, hint.width * hint.height, h.changed, h.inside);
        };
        if (!ok) {
            const std::string& why = mine.error.empty() ? "the least Xlib program: " + least.error : mine.error;
            std::fprintf(stderr, "lobby_tour: hover: %s\n", why.c_str());
            if (out) std::fprintf(out, "error\thover\t%s\n", why.c_str());
            status = 1;
        } else {
            report("lobby", mine);
            if (!o.hover_floor.empty()) report("least Xlib", least);
        }
    }
    if (out) std::fclose(out);
    return status;
}
