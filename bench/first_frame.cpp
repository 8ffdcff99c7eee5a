// Time from start to the whole first frame on the X server, and peak memory,
// of one program against reference programs, run alternately.
//
//   first_frame [--runs N] [--warmup N] [--settle-ms M] [--wrap PROGRAM] [--logs DIR] [--results FILE]
//               [--raw FILE]  (one line a run)
//               --entry NAME REFERENCE PATH  (the program measured)
//               --entry NAME REFERENCE PATH ...  (what it is measured against)
//
// REFERENCE is what the window shows once its first frame is whole: a PNG
// (the snapshot tool's picture of the screen), fill:RRGGBB (a window filled
// with one colour), or settled (what the window shows once it has stopped
// changing, taken in the warm-up round: for programs nothing else can draw).
// The entries after the first are started as PATH X Y WIDTH HEIGHT, with the
// geometry of the first entry's window, so each opens the same window.
// --wrap runs every entry through a loader (wine64).
//
// Everything is seen from outside on $DISPLAY: each new top-level window gets
// a Damage object when created; once mapped, its pixels are read back after
// every change until they equal the reference. Peak memory is the child's
// ru_maxrss (from wait4 in the launcher), --settle-ms after its first frame.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/xprobe.h"

extern char** environ;

using namespace xprobe;

namespace {

struct Entry {
    std::string name, reference, path;
    Image want;  // visual values; empty until known
    bool settled = false;
    std::vector<std::string> environment;  // NAME=VALUE set for this entry alone (--entry-env)
    std::vector<char*> envp;                // the environment it starts with, built once
};

// The process's environment with the entry's own variables in place of any
// of the same name.
char** environment_of(Entry& e) {
    if (e.environment.empty()) return environ;
    if (e.envp.empty()) {
        for (char** v = environ; *v; ++v) {
            std::string_view own(*v);
            bool replaced = false;
            for (const std::string& mine : e.environment)
                replaced |= own.substr(0, own.find('=') + 1) == std::string_view(mine).substr(0, mine.find('=') + 1);
            if (!replaced) e.envp.push_back(*v);
        }
        for (std::string& mine : e.environment) e.envp.push_back(mine.data());
        e.envp.push_back(nullptr);
    }
    return e.envp.data();
}

struct Options {
    int runs = 20;
    int warmup = 1;
    int settle_ms = 200;
    std::string wrap, logs, results, raw;
    std::vector<Entry> entries;
};

struct Run {
    bool ok = false;
    double map_ms = 0, frame_ms = 0, cpu_ms = 0;
    bool by_damage = false;
    long maxrss_kb = 0, hwm_kb = 0;
    Box geometry;
    int round = 0;
    std::string error;
    std::optional<Image> last;  // the last read, when it never matched
};

int usage() {
    std::fprintf(stderr,
                 "usage: first_frame [--runs N] [--warmup N] [--settle-ms M] [--wrap PROGRAM] [--logs DIR] "
                 "[--results FILE] [--raw FILE] --entry NAME REFERENCE PATH [--entry-env NAME=VALUE]... "
                 "[--entry NAME REFERENCE PATH [--entry-env NAME=VALUE]...]...\n");
    return 2;
}

bool parse_fill(const std::string& reference, std::uint32_t& rgb) {
    if (reference.rfind("fill:", 0) != 0 || reference.size() != 11) return false;
    char* end = nullptr;
    rgb = static_cast<std::uint32_t>(std::strtoul(reference.c_str() + 5, &end, 16));
    return *end == '\0';
}

std::string log_path(const Options& o, const std::string& name, const char* suffix) {
    if (o.logs.empty()) return "";
    std::string safe = name;
    for (char& c : safe)
        if (c == '/' || c == ' ') c = '_';
    return o.logs + "/" + safe + suffix;
}

// One start of one entry, from spawn to its first frame, then its memory.
Run run_once(Watcher& x, const Options& o, Entry& e, const Box* geometry, char** env) {
    Run r;
    x.forget_unmapped();
    x.move_pointer(0, 0);  // off every window, so no hover changes a first frame
    XSync(x.display(), False);
    x.pump();

    std::vector<std::string> argv;
    if (!o.wrap.empty()) argv.push_back(o.wrap);
    argv.push_back(e.path);
    if (geometry)
        for (int v : {geometry->x, geometry->y, geometry->width, geometry->height}) argv.push_back(std::to_string(v));
    Child child;
    if (!child.start(argv, env, log_path(o, e.name, ".log"), r.error)) return r;
    const auto t0 = child.started();
    const auto deadline = t0 + std::chrono::seconds(20);
    ::Window w = x.wait_for_map(child.pid(), deadline, &child);
    if (w) {
        r.map_ms = ms_between(t0, x.top(w) ? x.top(w)->mapped_at : Clock::now());
        if (auto g = x.geometry(w)) r.geometry = *g;
        if (e.want.pixels.empty() && e.settled) {
            // What the window shows once it has stopped changing.
            x.settle(std::chrono::milliseconds(700), Clock::now() + std::chrono::seconds(8));
            if (auto image = x.grab(w)) {
                e.want = *image;
                std::string where = log_path(o, e.name, "-reference.png");
                if (!where.empty()) write_png(where, x.to_rgb(e.want));
            }
        }
        if (e.want.pixels.empty() && e.reference.rfind("fill:", 0) == 0) {
            std::uint32_t rgb = 0;
            parse_fill(e.reference, rgb);
            e.want = x.to_visual(Image::filled(r.geometry.width, r.geometry.height, rgb));
        }
        if (r.geometry.width != e.want.width || r.geometry.height != e.want.height) {
            r.error = "window " + std::to_string(r.geometry.width) + "x" + std::to_string(r.geometry.height) +
                      ", reference " + std::to_string(e.want.width) + "x" + std::to_string(e.want.height);
        } else {
            auto frame = x.wait_for_image(w, e.want, deadline, &child);
            if (frame.ok) {
                r.ok = true;
                r.frame_ms = ms_between(t0, frame.at);
                r.by_damage = frame.timed_by_damage;
            } else {
                r.error = child.exited() ? "ended before its first frame"
                                         : "no whole first frame (" + std::to_string(frame.differing) +
                                               " pixels differ in the last read)";
                r.last = std::move(frame.last);
            }
        }
    } else {
        r.error = child.exited() ? "ended before mapping a window" : "no window mapped";
    }
    if (r.ok) std::this_thread::sleep_for(std::chrono::milliseconds(o.settle_ms));
    r.hwm_kb = child.vm_hwm_kb();
    Child::End end = child.stop(SIGKILL, std::chrono::milliseconds(0));
    r.maxrss_kb = end.maxrss_kb;
    r.cpu_ms = end.cpu_ms;
    // The server takes the windows away with the connection.
    const auto gone_by = Clock::now() + std::chrono::seconds(5);
    while (w && !x.gone(w) && Clock::now() < gone_by) x.pump_until(Clock::now() + std::chrono::milliseconds(5));
    x.pump_until(Clock::now() + std::chrono::milliseconds(50));  // let the server settle
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        auto number = [&](int& into) {
            const char* v = value();
            if (!v) return false;
            into = std::atoi(v);
            return true;
        };
        if (a == "--runs") { if (!number(o.runs)) return usage(); }
        else if (a == "--warmup") { if (!number(o.warmup)) return usage(); }
        else if (a == "--settle-ms") { if (!number(o.settle_ms)) return usage(); }
        else if (a == "--wrap" && i + 1 < argc) o.wrap = argv[++i];
        else if (a == "--logs" && i + 1 < argc) o.logs = argv[++i];
        else if (a == "--results" && i + 1 < argc) o.results = argv[++i];
        else if (a == "--raw" && i + 1 < argc) o.raw = argv[++i];
        else if (a == "--entry" && i + 3 < argc) {
            Entry e{argv[i + 1], argv[i + 2], argv[i + 3]};
            i += 3;
            o.entries.push_back(e);
        } else if (a == "--entry-env" && i + 1 < argc && !o.entries.empty() && std::strchr(argv[i + 1], '=')) {
            o.entries.back().environment.push_back(argv[++i]);
        } else return usage();
    }
    if (o.entries.size() < 2 || o.runs < 1) return usage();
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "first_frame: no DISPLAY (bench/run starts a virtual one)\n");
        return 1;
    }

    stop_children_on_signals();
    Watcher x(display);
    if (!x.ok()) {
        std::fprintf(stderr, "first_frame: %s\n", x.problem().c_str());
        return 1;
    }
    for (Entry& e : o.entries) {
        std::uint32_t rgb;
        if (e.reference == "settled") {
            e.settled = true;
            o.warmup = std::max(o.warmup, 1);
        } else if (!parse_fill(e.reference, rgb)) {
            Image png;
            std::string error;
            if (!read_png(e.reference, png, error)) {
                std::fprintf(stderr, "first_frame: %s: %s\n", e.reference.c_str(), error.c_str());
                return 1;
            }
            e.want = x.to_visual(png);
        }
        if (access(e.path.c_str(), o.wrap.empty() ? X_OK : R_OK) != 0) {
            std::fprintf(stderr, "first_frame: cannot run %s\n", e.path.c_str());
            return 1;
        }
    }

    const std::size_t n = o.entries.size();
    std::vector<std::vector<Run>> results(n);
    std::FILE* raw = o.raw.empty() ? nullptr : std::fopen(o.raw.c_str(), "a");
    std::FILE* out = o.results.empty() ? nullptr : std::fopen(o.results.c_str(), "a");
    const std::string subject = o.entries[0].name;
    Box geometry;
    bool have_geometry = false;
    int failures = 0;
    const int failures_allowed = std::max(3, o.runs / 4);
    std::string failure;
    for (int round = 0; round < o.warmup + o.runs && failure.empty(); ++round) {
        // The measured program first in the warm-up, for its window's geometry;
        // then each round starts one place further along.
        for (std::size_t k = 0; k < n && failure.empty(); ++k) {
            std::size_t which = round < o.warmup ? k : (k + round) % n;
            if (which != 0 && !have_geometry) continue;
            Entry& e = o.entries[which];
            Run r = run_once(x, o, e, which == 0 ? nullptr : &geometry, environment_of(e));
            if (!r.ok) {
                std::fprintf(stderr, "first_frame: %s: %s\n", e.name.c_str(), r.error.c_str());
                if (r.last && !o.logs.empty()) {
                    std::string where = log_path(o, e.name, "-last-read.png");
                    if (write_png(where, x.to_rgb(*r.last))) std::fprintf(stderr, "  its last read: %s\n", where.c_str());
                }
                if (++failures > failures_allowed) failure = e.name + ": " + r.error;
                continue;
            }
            if (which == 0 && !have_geometry) {
                geometry = r.geometry;
                have_geometry = true;
            } else if (which != 0 && (r.geometry.width != geometry.width || r.geometry.height != geometry.height)) {
                failure = e.name + " opened a window of another size";
            }
            if (round < o.warmup) continue;
            r.round = round;
            if (raw)
                std::fprintf(raw, "%s\t%s\t%d\t%.3f\t%.3f\t%d\t%.1f\t%ld\t%ld\n", subject.c_str(), e.name.c_str(), round,
                             r.map_ms, r.frame_ms, r.by_damage, r.cpu_ms, r.maxrss_kb, r.hwm_kb);
            results[which].push_back(std::move(r));
        }
    }
    if (raw) std::fclose(raw);
    for (const auto& rs : results)
        if (rs.empty() && failure.empty()) failure = "no figures";
    if (!failure.empty()) {
        std::fprintf(stderr, "first_frame: %s: %s\n", subject.c_str(), failure.c_str());
        if (out) {
            std::fprintf(out, "error\t%s\t%s\n", subject.c_str(), failure.c_str());
            std::fclose(out);
        }
        return 1;
    }

    std::printf("First frame of %s on DISPLAY=%s (%s): %d runs each, alternating, %d warm-up round(s) left out; "
                "window %dx%d at %d,%d; memory %d ms after the first frame.\n",
                subject.c_str(), display, x.visual_note().c_str(), o.runs, o.warmup, geometry.width, geometry.height,
                geometry.x, geometry.y, o.settle_ms);
    std::printf("  %-14s %5s %9s %9s %9s %9s %9s %9s %10s %8s\n", "", "runs", "map med", "frame med", "frame p90",
                "min", "max", "CPU med", "maxrss med", "damage");
    std::vector<double> median(n), p90(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::vector<double> map, frame, rss, cpu;
        int by_damage = 0;
        for (const Run& r : results[k]) {
            map.push_back(r.map_ms);
            frame.push_back(r.frame_ms);
            rss.push_back(static_cast<double>(r.maxrss_kb));
            cpu.push_back(r.cpu_ms);
            by_damage += r.by_damage;
        }
        median[k] = percentile(frame, 50);
        p90[k] = percentile(frame, 90);
        std::printf("  %-14s %5zu %6.1f ms %6.1f ms %6.1f ms %6.1f ms %6.1f ms %6.1f ms %7.0f KiB %4d/%zu\n",
                    o.entries[k].name.c_str(), frame.size(), percentile(map, 50), median[k], p90[k],
                    percentile(frame, 0), percentile(frame, 100), percentile(cpu, 50), percentile(rss, 50), by_damage,
                    frame.size());
        if (out)
            std::fprintf(out, "frame\t%s\t%s\t%zu\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.0f\t%d\t%dx%d\n", subject.c_str(),
                         o.entries[k].name.c_str(), frame.size(), median[k], p90[k], percentile(frame, 0),
                         percentile(frame, 100), percentile(map, 50), percentile(rss, 50), by_damage, geometry.width,
                         geometry.height);
    }
    if (out) std::fprintf(out, "visual\t%s\n", x.visual_note().c_str());
    for (std::size_t k = 1; k < n; ++k) {
        // Both of a round ran back to back: the least swayed by passing load.
        std::vector<double> paired;
        for (const Run& a : results[0])
            for (const Run& b : results[k])
                if (a.round == b.round && b.frame_ms > 0) paired.push_back(a.frame_ms / b.frame_ms);
        double ratio = median[k] > 0 ? median[0] / median[k] : 0;
        double ratio90 = p90[k] > 0 ? p90[0] / p90[k] : 0;
        std::printf("  %s / %s: %.2f at the median, %.2f at p90, median of per-round ratios %.2f\n", subject.c_str(),
                    o.entries[k].name.c_str(), ratio, ratio90, percentile(paired, 50));
        if (out)
            std::fprintf(out, "ratio\t%s\t%s\t%.3f\t%.3f\t%.3f\n", subject.c_str(), o.entries[k].name.c_str(), ratio,
                         ratio90, percentile(paired, 50));
    }
    if (out) std::fclose(out);
    return 0;
}
