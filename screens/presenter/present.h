// The canvas presenter: replays a screen's drawing into a pixel buffer. It is
// what the X11 host shows and what the snapshot tool saves.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "screens/canvas.h"
#include "screens/paint.h"
#include "screens/presenter/font.h"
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
// they are, rather than laying out and drawing its text again. The window's
// canvas takes a copy put that way only when it is next read or drawn
// (settle), so a hover copies nothing into it while the server draws; once
// drawn whole or let go, it owes nothing (drop_owed). Forget them all when
// the face changes or the window hides.
class DrawnAreas {
public:
    // The area as the screen looks now, where it was kept: a canvas of the
    // area's size, to put as it is.
    const Canvas* find(const ScreenState& state, Rect area);
    // The copy find() gave was put on the window: the canvas owes it.
    void owe(Canvas& canvas, Rect area, const Canvas& copy);
    // Copies into the canvas what it owes: before anything reads or draws it.
    void settle(Canvas& canvas);
    // The canvas was drawn whole, or let go: it owes nothing.
    void drop_owed() { owed_.reset(); }
    // Keeps a copy of an area of a canvas that holds the screen as it looks
    // now, if it is small.
    void keep(const ScreenState& state, Canvas& canvas, Rect area);
    // As present_area, from the kept copy where there is one.
    void present_area(const ScreenState& state, const Typeface& face, Canvas& canvas, Rect area,
                      const HostColours& colours = {});
    void forget() {
        kept_.clear();
        owed_.reset();
    }

    struct Owed {
        Rect area;
        const Canvas* copy;
    };
    const std::optional<Owed>& owed() const { return owed_; }

    static constexpr std::size_t most_kept = 8;
    static constexpr long largest_kept = 32 * 1024;  // pixels: a hint line at 200% fits

private:
    struct Kept {
        Rect area;
        std::string drawing;            // how the screen looked (see drawing_key)
        std::unique_ptr<Canvas> pixels;  // the area's, from its top left; where it is stays put for owed_
        unsigned long used = 0;          // when last found or kept
    };
    // The copy of the area kept with the screen's look now, marked used; null if none.
    Kept* kept_as_looks(const ScreenState& state, Rect area);

    std::vector<Kept> kept_;
    std::optional<Owed> owed_;
    unsigned long uses_ = 0;
};

// Copies a canvas of an area's size into that area of another.
void copy_into(const Canvas& part, Canvas& canvas, Rect area);

}  // namespace screens
