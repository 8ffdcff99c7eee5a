// The core's accessible description as AT-SPI 2 sees it: object paths, roles,
// states, the interfaces each object answers, boxes in the coordinates a
// reader asks for, and text split at the boundaries it asks for. No D-Bus
// here (bridge.cpp and the files beside it carry it), so it is tested
// without a bus.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "screens/accessible.h"

namespace screens::x11::atspi {

// The application is the root; its children are the shown windows, by the
// host's number for each; a window's children are its elements in reading
// order.
struct ObjectId {
    int window = -1;  // -1: the application
    int child = -1;   // -1: the window itself
    constexpr bool operator==(const ObjectId&) const = default;
};

inline constexpr std::string_view root_path = "/org/a11y/atspi/accessible/root";
inline constexpr std::string_view null_path = "/org/a11y/atspi/null";
std::string path_of(ObjectId id);
std::optional<ObjectId> parse_path(std::string_view path);

// AtspiRole's numbers.
enum class Role : std::uint32_t { dialog = 16, frame = 23, image = 27, label = 29, push_button = 43, application = 75 };
Role role_of(AccessibleRole role);
std::string_view role_name(Role role);

// AtspiStateType's numbers, as bits of GetState's two words.
enum class State : std::uint32_t {
    active = 1, defunct = 6, enabled = 8, focusable = 11, focused = 12, modal = 16, pressed = 20,
    sensitive = 24, showing = 25, visible = 30, is_default = 39,
};
using StateSet = std::array<std::uint32_t, 2>;
constexpr bool has(const StateSet& set, State s) {
    auto n = static_cast<std::uint32_t>(s);
    return (set[n / 32] >> (n % 32)) & 1;
}
struct WindowLook {
    bool shown = false;
    bool active = false;  // the window the player is on
};
StateSet states_of(const AccessibleElement& element, WindowLook window);

inline constexpr std::string_view accessible_interface = "org.a11y.atspi.Accessible";
inline constexpr std::string_view application_interface = "org.a11y.atspi.Application";
inline constexpr std::string_view component_interface = "org.a11y.atspi.Component";
inline constexpr std::string_view action_interface = "org.a11y.atspi.Action";
inline constexpr std::string_view text_interface = "org.a11y.atspi.Text";
// The application's, or an element's by its role and whether it has text.
std::vector<std::string_view> interfaces_of_application();
std::vector<std::string_view> interfaces_of(const AccessibleElement& element);

// AtspiCoordType: a box in screen pixels as the reader asks for it.
enum class Coords : std::uint32_t { screen = 0, window = 1, parent = 2 };
Rect box_in(Rect box, Coords coords, Rect window, Rect parent);

// Text, counted in characters (code points), as AT-SPI counts it.
int character_count(std::string_view utf8);
// From start to end (-1 or past the end: to the end).
std::string slice(std::string_view utf8, int start, int end);
// AtspiTextBoundaryType, and the newer AtspiTextGranularity.
enum class Boundary : std::uint32_t { character, word_start, word_end, sentence_start, sentence_end, line_start, line_end };
std::optional<Boundary> boundary_of_granularity(std::uint32_t granularity);
struct TextRange {
    std::string text;
    int start = 0, end = 0;
    bool operator==(const TextRange&) const = default;
};
// The piece of text around offset from the last boundary at or before it to
// the next one after it; empty at or past the end. lines: where the drawn
// lines start (in characters), which line boundaries follow; without them a
// line ends at a line feed.
TextRange text_at(std::string_view utf8, int offset, Boundary boundary, std::span<const int> lines = {});

}  // namespace screens::x11::atspi
