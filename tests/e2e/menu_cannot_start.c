/* Preloaded into every process of a run of run-lobby, it ends the menu before
   main as the run-time linker does when a library the menu needs is missing
   (a line on stderr, status 127), and lets every other process be. The menu
   opens its face libraries only at their first call, so a broken library of
   its own cannot stop it any more: every library it needs to start is one
   the virtual display needs too. */
#define _GNU_SOURCE
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void refuse_the_menu(void) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    exe[n] = '\0';
    const char* name = strrchr(exe, '/');
    if (!name || strcmp(name, "/lobby") != 0) return;
    static const char line[] = "lobby: error while loading shared libraries: libX11.so.6: cannot open shared object file\n";
    ssize_t ignored = write(STDERR_FILENO, line, sizeof line - 1);
    (void)ignored;
    _exit(127);
}
