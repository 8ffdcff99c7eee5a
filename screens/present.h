// The canvas presenter: replays a screen's drawing into a pixel buffer. It is
// what the X11 host shows and what the snapshot tool saves.
#pragma once

#include <span>

#include "screens/canvas.h"
#include "screens/font.h"
#include "screens/paint.h"
#include "screens/screen_state.h"

namespace screens {

// The host's own colours: default label text and the classic push button.
struct HostColours {
    Pixel text = rgb(0, 0, 0);
    Pixel button_face = rgb(240, 240, 240);
    Pixel button_highlight = rgb(255, 255, 255);
    Pixel button_light = rgb(227, 227, 227);
    Pixel button_shadow = rgb(160, 160, 160);
    Pixel button_dark_shadow = rgb(105, 105, 105);
    Pixel button_text = rgb(0, 0, 0);
    Pixel frame = rgb(0, 0, 0);
};

// Paints the commands into canvas, touching no pixel outside it.
void render(std::span<const DrawCommand> commands, const Typeface& face, Canvas& canvas,
            const HostColours& colours = {});

// Fills canvas (resized to the screen) with the screen as it stands.
void present(const ScreenState& state, const Typeface& face, Canvas& canvas, const HostColours& colours = {});

// Redraws only this part of a canvas that already holds the screen.
void present_area(const ScreenState& state, const Typeface& face, Canvas& canvas, Rect area,
                  const HostColours& colours = {});

}  // namespace screens
