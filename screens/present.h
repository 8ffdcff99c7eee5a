// Draws a screen's current state into a pixel buffer: what the SDL host shows
// and what the snapshot tool saves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "screens/canvas.h"
#include "screens/focus.h"
#include "screens/font.h"
#include "screens/model.h"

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

// What can change on a shown screen: label texts, focus, a button held down.
class ScreenState {
public:
    explicit ScreenState(const ScreenSpec& declared);

    const ScreenSpec& declared() const { return *declared_; }
    std::string_view text(const ElementSpec& element) const;
    // True if the label's text changed; false if it was already so, or if the
    // screen has no such label.
    bool set_text(std::string_view element, std::string_view text);

    Focus focus;
    const ElementSpec* pressed = nullptr;  // drawn sunken while held

private:
    const ScreenSpec* declared_;
    std::vector<std::string> texts_;  // by element index
};

// The screen's size in pixels.
Rect screen_rect(const ScreenSpec& declared);

// Fills canvas (resized to the screen) with the screen as it stands.
void present(const ScreenState& state, const Typeface& face, Canvas& canvas, const HostColours& colours = {});

// Draws one label's lines into canvas, clipped to the label's box.
void draw_label(Canvas& canvas, const ElementSpec& label, std::string_view text, const Typeface& face, Pixel colour);

}  // namespace screens
