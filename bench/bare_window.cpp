// The least SDL2 program that opens the window lobby opens first: the same
// hints, size, flags and placement, filled through the window surface with
// the screen's background colour. The first-frame harness measures lobby
// against it.
#include <SDL.h>

#include <cstdio>

namespace {
void fill(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 181, 237, 255));
    SDL_UpdateWindowSurface(window);
}
}  // namespace

int main(int, char**) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_StopTextInput();
    SDL_Window* window = SDL_CreateWindow("Form1", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 433, 329,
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
    return 0;  // the server removes the window with the connection, as lobby leaves it
}
