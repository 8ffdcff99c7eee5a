// Reading texts as UTF-8: each character once, whatever its length, and each
// byte that starts no valid sequence as its \xNN form, next to valid ones.
#include "screens/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace screens {
namespace {

std::u32string characters(std::string_view text) {
    std::u32string out;
    for_each_character(text, [&](char32_t c) { out += c; });
    return out;
}

TEST(Utf8, EachCharacterOnceAndEachInvalidByteAsItsEscape) {
    struct Case {
        std::string_view name, bytes;
        std::u32string_view read;
    } cases[] = {
        {"ASCII", "Play game", U"Play game"},
        {"two bytes", "caf\xC3\xA9", U"caf\u00E9"},
        {"three bytes", "\xE7\x9B\xAE\xE5\xBD\x95", U"\u76EE\u5F55"},
        {"four bytes", "a\xF0\x9F\x98\x80z", U"a\U0001F600z"},
        {"first and last of each length", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         U"\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF"},
        {"Latin-1 byte amid ASCII", "caf\xE9/x", U"caf\\xE9/x"},
        {"cut-short sequence before a valid one", "\xE7\x9B\xC3\xA9", U"\\xE7\\x9B\u00E9"},
        {"lead byte before a three-byte character", "\xE2\xE7\x9B\xAE", U"\\xE2\u76EE"},
        {"lone continuation bytes between characters", "\xC3\xA9\x80\xBF\xC3\xA9", U"\u00E9\\x80\\xBF\u00E9"},
        {"cut short at the end", "ok\xF0\x9F\x98", U"ok\\xF0\\x9F\\x98"},
        {"overlong", "\xC0\xAF\xE0\x80\xAF", U"\\xC0\\xAF\\xE0\\x80\\xAF"},
        {"surrogate", "\xED\xA0\x80", U"\\xED\\xA0\\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", U"\\xF4\\x90\\x80\\x80"},
        {"bytes that never lead", "\xF5\xFE\xFF", U"\\xF5\\xFE\\xFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(characters(c.bytes), c.read) << c.name;
        // Escaping first reads the same: a host that gets the text escaped
        // draws what this one does.
        EXPECT_EQ(characters(escape_non_utf8(c.bytes)), c.read) << c.name;
    }
}

}  // namespace
}  // namespace screens
