// Texts are UTF-8. Each character is read in turn; a byte that starts no
// valid sequence is shown as \xNN, so a name that is not UTF-8 (a file name
// is bytes) is still seen as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace screens {

// The character at the start of bytes and how many bytes it takes; or, where
// no valid sequence starts (overlong forms, surrogates, past U+10FFFF, cut
// short), the first byte alone, not valid.
struct Utf8Step {
    char32_t character = 0;  // the byte itself when not valid
    std::size_t length = 1;
    bool valid = true;
};
Utf8Step next_utf8(std::string_view bytes);

// Every character of text in turn; a byte that is not UTF-8 comes as the
// four characters of its \xNN form.
template <class Each>
void for_each_character(std::string_view text, Each&& each) {
    static constexpr char hex[] = "0123456789ABCDEF";
    while (!text.empty()) {
        if (static_cast<unsigned char>(text[0]) < 0x80) {  // most texts are ASCII
            each(static_cast<char32_t>(text[0]));
            text.remove_prefix(1);
            continue;
        }
        const Utf8Step step = next_utf8(text);
        if (step.valid) {
            each(step.character);
        } else {
            for (char32_t c : {char32_t{'\\'}, char32_t{'x'}, char32_t(hex[step.character >> 4]),
                               char32_t(hex[step.character & 0xF])})
                each(c);
        }
        text.remove_prefix(step.length);
    }
}

// The bytes with what is not UTF-8 written as \xNN: the text drawn is then
// what for_each_character reads, whichever host draws it.
std::string escape_non_utf8(std::string_view bytes);

}  // namespace screens
