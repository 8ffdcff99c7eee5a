// Memory pages: canvases taken in one call, address space held for later
// under a limit, and the pages of loaded files handed back (pages.cpp).
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

#include "screens/canvas.h"
#include "screens/geometry.h"

namespace screens::x11 {

// A canvas of this size, its pages taken from the system in one call rather
// than one fault at a time as drawing first touches them (faults are dear on
// some machines, and a canvas at 200% is over 500 pages).
Canvas fresh_canvas(Rect size);

// Address space without pages, held so that an allocation of its size later
// finds room under an address-space limit (ulimit -v): given back just
// before that allocation.
class Room {
public:
    Room() = default;
    ~Room() { give_back(); }
    Room(Room&& other) noexcept : at_(std::exchange(other.at_, nullptr)), bytes_(other.bytes_) {}
    Room& operator=(Room&&) = delete;

    // False if the system would not give that much.
    bool take(std::size_t bytes);
    void give_back();
    bool held() const { return at_ != nullptr; }

private:
    void* at_ = nullptr;
    std::size_t bytes_ = 0;
};

// Hands back the resident pages of constant data, and of code too with
// code, of the loaded objects which picks by file name (the program itself
// has none): for libraries that will not run here again (start-up's), or
// the program's pictures once drawn, so that they count
// against the program no more. Writable data stays, and a page read again
// comes back from the file.
void forget_pages(const std::function<bool(std::string_view file)>& which, bool code);
bool is_program(std::string_view file);
// After the first frame: every library but those the loop and the drawing
// run (fontconfig runs in children only).
void forget_start_up_libraries();

}  // namespace screens::x11
