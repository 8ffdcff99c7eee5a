/*
 * Decodes one UTF-8 sequence at a time under the strict rules (no overlong forms, no surrogates,
 * nothing past U+10FFFF), and uses it to copy bytes. Valid sequences pass unchanged; each byte
 * that starts no valid sequence becomes a four-character \xHH escape.
 */
#include "screens/utf8.h"

namespace screens {

// bytes must not be empty; escape_non_utf8 only calls it with bytes left.
Utf8Step next_utf8(std::string_view bytes) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return {lead, 1, true};
    // An invalid step uses up only its lead byte and carries that byte as the character, which is
    // what the escape prints.
    const Utf8Step invalid{lead, 1, false};
    std::size_t length = 0;
    // Narrowing the second byte's range rejects overlong forms after E0 and F0, surrogates after
    // ED, and code points above U+10FFFF after F4.
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else return invalid;
    if (bytes.size() < length || at(1) < low || at(1) > high) return invalid;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3, 4. C3 A9 gives
    // 0x03 << 6 | 0x29 = U+00E9.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (at(i) < 0x80 || at(i) > 0xBF) return invalid;
        c = c << 6 | (at(i) & 0x3F);
    }
    return {c, length, true};
}

std::string escape_non_utf8(std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const Utf8Step step = next_utf8(bytes);
        if (step.valid) text += bytes.substr(0, step.length);
        else text += {'\\', 'x', hex[step.character >> 4], hex[step.character & 0xF]};
        bytes.remove_prefix(step.length);
    }
    return text;
}

}  // namespace screens
