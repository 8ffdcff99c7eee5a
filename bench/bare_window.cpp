// The least SDL2 program that opens the window a program under measure opens:
// the same hints, flags and place, filled through the window surface with the
// screens' background colour, then waiting.
//   bare_window [X Y WIDTH HEIGHT]   (the menu's size, centred, without them)
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace {
void fill(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 181, 237, 255));
    SDL_UpdateWindowSurface(window);
}
}  // namespace

int main(int argc, char** argv) {
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, width = 433, height = 329;
    if (argc == 5) {
        x = std::atoi(argv[1]);
        y = std::atoi(argv[2]);
        width = std::atoi(argv[3]);
        height = std::atoi(argv[4]);
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_StopTextInput();
    SDL_Window* window = SDL_CreateWindow("Form1", x, y, width, height,
                                          SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR);
    if (!window) {
        std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
    fill(window);
    SDL_Event event;
    bool open = true;
    while (open && SDL_WaitEvent(&event)) {
        if (event.type == SDL_QUIT) open = false;
        else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
        else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) fill(window);
    }
    return 0;  // the server removes the window with the connection, as the programs leave theirs
}
