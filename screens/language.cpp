/*
 * Picks the language for a run and finds translated texts. Hosts turn the environment or Windows'
 * preferences into a shipped language with match_language, then store it with set_language. Every
 * later translate call reads that choice and scans the built-in catalogues for the language,
 * context and English text.
 */
#include "screens/language.h"

#include <array>

namespace screens {

namespace {

// Only these names count: match_language and set_language accept nothing else.
constexpr std::array<std::string_view, 7> shipped = {"en", "fr", "de", "es", "it", "pt_BR", "pl"};

// Always points into a literal of shipped, never into a caller's string, so it stays valid for the
// whole run.
std::string_view chosen = "en";

constexpr bool is_c_locale(std::string_view locale) {
    return locale == "C" || locale == "POSIX" || locale.starts_with("C.") || locale.starts_with("C@");
}

}  // namespace

std::span<const std::string_view> shipped_languages() { return shipped; }

// The codeset and modifier are cut first, then the territory: "fr_CA.UTF-8" becomes "fr_CA", then
// "fr"; "de-DE" gives "de".
std::string_view match_language(std::string_view locale) {
    // language[_territory][.codeset][@modifier]; Windows writes language-territory.
    locale = locale.substr(0, locale.find_first_of(".@"));
    std::string_view language = locale.substr(0, locale.find_first_of("_-"));
    if (language.empty() || is_c_locale(locale)) return {};
    if (language == "pt") return "pt_BR";  // the only Portuguese we ship
    for (std::string_view l : shipped)
        if (l == language) return l;
    return {};
}

std::string_view language_from_environment(const std::function<const char*(const char*)>& get) {
    auto value = [&](const char* name) -> std::string_view {
        const char* v = get(name);
        return v ? v : "";
    };
    std::string_view locale = value("LC_ALL");
    if (locale.empty()) locale = value("LC_MESSAGES");
    if (locale.empty()) locale = value("LANG");
    // A C or POSIX message locale wins even over LANGUAGE.
    if (!locale.empty() && is_c_locale(locale)) return "en";
    if (std::string_view list = value("LANGUAGE"); !list.empty()) {
        while (!list.empty()) {
            std::size_t colon = list.find(':');
            if (std::string_view found = match_language(list.substr(0, colon)); !found.empty()) return found;
            // An entry with no shipped match, or an empty one from "::", is skipped, so "xx:pl"
            // gives "pl".
            list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
        }
        // When LANGUAGE is set but names nothing shipped, the result is English and the locale is
        // never consulted.
        return "en";
    }
    std::string_view found = match_language(locale);
    return found.empty() ? "en" : found;
}

std::string_view language_from_windows(std::span<const std::string> preferred, std::uint16_t default_ui_language) {
    for (const std::string& tag : preferred)
        if (std::string_view found = match_language(tag); !found.empty()) return found;
    if (!preferred.empty()) return "en";
    // The primary language of a LANGID: its low ten bits.
    switch (default_ui_language & 0x3FF) {
    case 0x0C: return "fr";
    case 0x07: return "de";
    case 0x0A: return "es";
    case 0x10: return "it";
    case 0x16: return "pt_BR";
    case 0x15: return "pl";
    default: return "en";
    }
}

std::string_view current_language() { return chosen; }

void set_language(std::string_view language) {
    chosen = "en";
    for (std::string_view l : shipped)
        if (l == language) chosen = l;
}

// Where no entry matches, the caller's own view comes back, so the result lives only as long as
// english does. An entry with an empty translation also falls back to it.
std::string_view translate(std::string_view language, std::string_view context, std::string_view english) {
    if (language == "en") return english;
    for (const Catalogue& c : catalogues()) {
        if (c.language != language) continue;
        for (const Translation& t : c.entries)
            if (t.context == context && t.english == english) return t.text.empty() ? english : t.text;
    }
    return english;
}

std::string_view translate(std::string_view context, std::string_view english) {
    return translate(chosen, context, english);
}

}  // namespace screens
