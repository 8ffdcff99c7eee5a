// Reads the pixels of a compiled-in 24-bit uncompressed BMP (already checked
// at build time): rows bottom-up (or top-down, with a negative height), each
// padded to four bytes, blue first. The one BMP reader of every host.
#pragma once

#include "screens/canvas.h"
#include "screens/model.h"

namespace screens {

class BitmapView {
public:
    explicit BitmapView(const Picture& picture);

    int width() const { return width_; }
    int height() const { return height_; }
    Pixel at(int x, int y) const;  // y = 0 is the top row

    // The rows as stored, for a host that hands them to the system whole.
    const std::uint8_t* rows() const { return pixels_; }
    bool top_down() const { return top_down_; }

private:
    const std::uint8_t* pixels_ = nullptr;
    int width_ = 0, height_ = 0, stride_ = 0;
    bool top_down_ = false;
};

// Copies the picture into the canvas with its top-left corner at (x, y), unscaled.
void draw_picture(Canvas& canvas, const Picture& picture, int x, int y);

// Draws the picture filling box: pixel for pixel at its own size, else
// resampled from its 2x pixels where it has them. Only the canvas's drawable
// part is touched. Every host draws pictures through this.
void draw_picture_in(Canvas& canvas, const Picture& picture, Rect box);

}  // namespace screens
