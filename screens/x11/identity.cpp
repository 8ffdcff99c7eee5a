#include "screens/x11/identity.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// assets/icon/window-icons.argb, made by tools/make-pictures: for each size its
// width, height and ARGB pixels, every value 32-bit little-endian.
#include "assets/window_icons.h"

namespace screens {
namespace {

constexpr std::uint32_t word_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Whole words, and icons that end exactly where the data does: a window
// manager reading past an icon's end would take pixels for a size.
constexpr bool well_formed(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() % 4 != 0) return false;
    std::size_t words = bytes.size() / 4, at = 0;
    while (at < words) {
        if (words - at < 2) return false;
        const std::uint32_t width = word_at(bytes, at * 4), height = word_at(bytes, at * 4 + 4);
        if (width == 0 || height == 0 || width > 256 || height > 256) return false;
        at += 2 + std::size_t{width} * height;
    }
    return at == words;
}
static_assert(well_formed(assets::window_icons), "assets/icon/window-icons.argb is not a list of whole icons");

}  // namespace

void set_window_identity(Display* display, ::Window window, std::string_view program_name, Atom net_wm_icon) {
    std::string name(program_name), window_class(desktop_id);
    XClassHint hint{name.data(), window_class.data()};
    XSetClassHint(display, window, &hint);

    // Xlib takes a property of 32-bit items as an array of longs.
    static const std::vector<unsigned long> icons = [] {
        std::vector<unsigned long> items(sizeof assets::window_icons / 4);
        for (std::size_t i = 0; i < items.size(); ++i) items[i] = word_at(assets::window_icons, i * 4);
        return items;
    }();
    XChangeProperty(display, window, net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icons.data()), static_cast<int>(icons.size()));
}

}  // namespace screens
