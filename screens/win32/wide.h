// The declarations' texts are UTF-8; the Win32 API takes UTF-16.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "screens/utf8.h"

namespace screens {

inline std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

inline std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// A text shown to the player, for GDI: what is not UTF-8 keeps its \xNN form
// there too (MultiByteToWideChar alone would make it U+FFFD).
inline std::wstring widen_shown(std::string_view text) { return widen(escape_non_utf8(text)); }

}  // namespace screens
