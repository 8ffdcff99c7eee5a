// The records every screen is declared in. Plain constant data: positions and
// sizes in twips, colours as 0x00BBGGRR, texts as string views into literals.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace screens {

// 0x00BBGGRR: red in the lowest byte.
using Colour = std::uint32_t;

inline constexpr Colour light_blue = 0x00FFEDB5;
inline constexpr Colour yellow = 0x0000FFFF;
inline constexpr Colour red = 0x000000FF;
inline constexpr Colour black = 0x00000000;

constexpr int red_of(Colour c) { return static_cast<int>(c & 0xFF); }
constexpr int green_of(Colour c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int blue_of(Colour c) { return static_cast<int>((c >> 16) & 0xFF); }

// 1440 twips to the inch; at 96 dots per inch, 15 twips to the pixel. Twips
// become pixels in one place: screens::Scale (geometry.h).
inline constexpr int twips_per_pixel = 15;

// Sizes are stored as points times 10000, as the declarations give them.
struct FontSpec {
    std::string_view face = "Impact";
    std::int32_t size = 0;  // points * 10000
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strike_through = false;
    int charset = 0;  // Western

    // Character (em) height in pixels at this many dots per inch: 11.25 pt is
    // 15 px at 96.
    constexpr int pixel_height(int dpi = 96) const {
        return static_cast<int>((static_cast<long long>(size) * dpi + 360000) / 720000);
    }
};

inline constexpr FontSpec size_1125{.size = 112500};
inline constexpr FontSpec size_1425{.size = 142500};
inline constexpr FontSpec size_1575{.size = 157500};
inline constexpr FontSpec size_2625{.size = 262500};

// A picture compiled into the program, from a 24-bit uncompressed BMP file.
struct Picture {
    std::string_view source;  // the asset file it was built from, for messages
    // Its pixels at its own size, packed (see screens/packed_picture.h); the
    // build holds them to that BMP, pixel for pixel.
    std::span<const std::uint8_t> packed;
    int width = 0;   // pixels
    int height = 0;  // pixels
    // The same picture drawn from its source at twice the size, packed (see
    // screens/packed_picture.h), for display scales above 100%; empty if none.
    std::span<const std::uint8_t> packed_2x = {};
};

enum class ElementKind { button, label, picture, panel };

enum class StartPosition { centred, fixed };

struct ElementSpec {
    std::string_view name;
    ElementKind kind = ElementKind::label;
    int left = 0, top = 0, width = 0, height = 0;  // twips
    std::string_view text;                         // button caption or label text
    FontSpec font{};
    std::optional<Colour> text_colour;  // unset: the host's default text colour
    std::uint16_t tab_index = 0;
    bool is_default = false;
    const Picture* picture = nullptr;
    Colour fill_colour = yellow;
    Colour border_colour = yellow;
};

struct ScreenSpec {
    std::string_view name;
    std::string_view title;
    int width = 0, height = 0;  // twips
    StartPosition start_position = StartPosition::centred;
    int left = 0, top = 0;  // twips, for fixed
    Colour back_colour = light_blue;
    std::span<const ElementSpec> elements;  // top of the stacking order first

    constexpr const ElementSpec* find(std::string_view element) const {
        for (const ElementSpec& e : elements)
            if (e.name == element) return &e;
        return nullptr;
    }
};

// What a screen's button answers to.
enum class Event { OnClick, OnPointerMove };

// How a launched program's first window opens. 2: minimized and active.
enum class ShowMode : int { minimized_active = 2 };

// What came of starting a program.
struct LaunchResult {
    bool started = false;
    long process_id = 0;
    std::string program;  // the program's name, the command line's first word
    std::string path;     // the file that was (or would have been) run
    std::string reason;   // why it could not start, in the system's words
};

}  // namespace screens
