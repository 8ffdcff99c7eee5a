// The canvas presenter: replays a screen's drawing into a pixel buffer. It is
// what the X11 host shows and what the snapshot tool saves.
#pragma once

#include <span>
#include <string>
#include <vector>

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

// Redraws of small areas of one window, kept with how the screen looked: a
// hover that brings back a hint line drawn before puts its kept pixels as
// they are, rather than laying out and drawing its text again. Forget them
// when the face changes.
class DrawnAreas {
public:
    // The area as the screen looks now, where it was kept: a canvas of the
    // area's size, to put as it is and copy into the window's canvas.
    const Canvas* find(const ScreenState& state, Rect area);
    // Keeps a copy of an area of a canvas that holds the screen as it looks
    // now (one just drawn whole), if it is small.
    void keep(const ScreenState& state, const Canvas& canvas, Rect area);
    // As present_area, from the kept copy where there is one.
    void present_area(const ScreenState& state, const Typeface& face, Canvas& canvas, Rect area,
                      const HostColours& colours = {});
    void forget() { kept_.clear(); }

    static constexpr std::size_t most_kept = 8;
    static constexpr long largest_kept = 32 * 1024;  // pixels: a hint line at 200% fits

private:
    struct Kept {
        Rect area;
        std::string drawing;  // how the screen looked (see drawing_key)
        Canvas pixels;        // the area's, from its top left
    };
    std::vector<Kept> kept_;  // the last used last
};

// Copies a canvas of an area's size into that area of another.
void copy_into(const Canvas& part, Canvas& canvas, Rect area);

}  // namespace screens
