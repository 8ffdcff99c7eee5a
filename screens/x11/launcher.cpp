// The launcher on POSIX: a level program started with posix_spawn from the
// folder that holds ours, in a session of its own, with its folder as its
// working folder and none of our descriptors; and the player's environment,
// kept from the start so that a level gets it unchanged.
//
// What the platform forces: readlink cuts long targets short without saying
// so; posix_spawn has no show mode, so a level opens as it chooses.
#include "screens/x11/launcher.h"

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "screens/launch.h"

extern char** environ;

namespace screens {

std::string link_target(const char* link) {
    // Linux caps a target at PATH_MAX; the cap here only ends the loop.
    constexpr std::size_t most = std::size_t{1} << 20;
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = readlink(link, target.data(), target.size());
        if (n <= 0) return {};
        // readlink cuts a long target short without saying so: a full buffer
        // may hold only part of it, so read again with more room.
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        if (target.size() >= most) return {};
        target.resize(target.size() * 2);
    }
}

std::string own_directory() {
    std::string path = link_target("/proc/self/exe");
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash == 0 ? 1 : slash);
}

namespace {

// Set-up objects that are destroyed only if they were initialised.
struct SpawnAttributes {
    posix_spawnattr_t value;
    int error = posix_spawnattr_init(&value);
    ~SpawnAttributes() {
        // Destroying an initialised object cannot fail in a way that changes
        // what happened to the start.
        if (error == 0) posix_spawnattr_destroy(&value);
    }
};

struct SpawnFileActions {
    posix_spawn_file_actions_t value;
    int error = posix_spawn_file_actions_init(&value);
    ~SpawnFileActions() {
        if (error == 0) posix_spawn_file_actions_destroy(&value);
    }
};

std::string failed(std::string_view what, int error) {
    return std::string(what) + " (" + std::strerror(error) + ")";
}

}  // namespace

PlayerEnvironment::PlayerEnvironment() {
    for (char** e = environ; e && *e; ++e) entries_.emplace_back(*e);
    for (std::string& e : entries_) pointers_.push_back(e.data());
    pointers_.push_back(nullptr);
}

void PlayerEnvironment::set_for_us(const char* name, const char* value) { setenv(name, value, 0); }

LaunchResult launch_from(const std::string& dir, std::string_view command_line, char* const* environment) {
    // A relative folder would be taken from the child's new working folder.
    LaunchResult result = prepare_launch(command_line, !dir.empty() && dir.front() == '/');
    if (!result.reason.empty()) return result;
    result.path = dir + (dir.back() == '/' ? "" : "/") + result.program;

    // Every step is checked: a child that would keep our descriptors, our
    // session or our working folder is not started at all.
    SpawnAttributes attributes;
    SpawnFileActions actions;
    if (int e = attributes.error ? attributes.error : actions.error; e != 0) {
        result.reason = failed("its start could not be prepared", e);
        return result;
    }
    // Its own session, default signal handling, and none of our descriptors.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    int error = posix_spawnattr_setsigmask(&attributes.value, &none);
    if (error == 0) error = posix_spawnattr_setsigdefault(&attributes.value, &all);
    if (error == 0)
        error = posix_spawnattr_setflags(&attributes.value,
                                         POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (error != 0) {
        result.reason = failed("it could not be given its own session and signals", error);
        return result;
    }
    if (int e = posix_spawn_file_actions_addclosefrom_np(&actions.value, 3); e != 0) {
        result.reason = failed("our open descriptors could not be kept from it", e);
        return result;
    }
    // A level opens its own files by relative names.
    if (int e = posix_spawn_file_actions_addchdir_np(&actions.value, dir.c_str()); e != 0) {
        result.reason = failed("its folder could not be made its working folder", e);
        return result;
    }

    std::string argument_zero = result.program;
    char* argv[] = {argument_zero.data(), nullptr};
    pid_t pid = 0;
    error = posix_spawn(&pid, result.path.c_str(), &actions.value, &attributes.value, argv,
                        environment ? environment : environ);
    if (error != 0) {
        result.reason = std::strerror(error);
        return result;
    }
    result.started = true;
    result.process_id = pid;
    return result;
}

}  // namespace screens
