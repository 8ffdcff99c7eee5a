/*
 * Finds the running executable's directory and starts a level program from it with posix_spawn,
 * without waiting for it. prepare_launch parses the command line and may refuse it; the result
 * then carries either the reason or the child's process id.
 */
#include "screens/sdl/launcher.h"

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "screens/launch.h"

extern char** environ;

namespace screens {

std::string own_directory() {
    std::vector<char> buffer(4096);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    // A failed read gives an empty directory, which launch_from passes on to prepare_launch as no
    // directory.
    if (n <= 0) return {};
    std::string path(buffer.data(), static_cast<std::size_t>(n));
    // Keeps the root slash: "/game" gives "/", while "/opt/t/game" gives "/opt/t".
    return path.substr(0, path.rfind('/') == 0 ? 1 : path.rfind('/'));
}

LaunchResult launch_from(const std::string& dir, std::string_view command_line) {
    LaunchResult result = prepare_launch(command_line, !dir.empty());
    if (!result.reason.empty()) return result;
    // A slash is added only when dir lacks one, so "/" and "lvl" make "/lvl".
    result.path = dir + (dir.back() == '/' ? "" : "/") + result.program;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    // Its own session, default signal handling, and none of our descriptors.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // With no mask and every signal at its default, signals this process blocks or ignores do not
    // stay so in the level.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // Copied because argv needs writable char pointers.
    std::string argument_zero = result.program;
    char* argv[] = {argument_zero.data(), nullptr};
    pid_t pid = 0;
    int error = posix_spawn(&pid, result.path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number instead of setting errno.
    if (error != 0) {
        result.reason = std::strerror(error);
        return result;
    }
    result.started = true;
    result.process_id = pid;
    return result;
}

}  // namespace screens
