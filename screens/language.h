// The language the screens speak: English as declared, or one of the
// translations built in from po/. Each host chooses it once, from the
// system, before the first screen is made; until then it is English.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace screens {

// English first, then the translations, by gettext's names for them.
std::span<const std::string_view> shipped_languages();

// The shipped language a locale name stands for ("fr_CA.UTF-8" is "fr",
// "pt" and "pt_PT" are "pt_BR", "en_GB" is "en"), or empty if none does.
// Windows' names ("de-DE") are taken too.
std::string_view match_language(std::string_view locale);

// As gettext reads the environment: the locale of messages is LC_ALL, else
// LC_MESSAGES, else LANG; where it is C or POSIX, English. Otherwise the
// LANGUAGE list (colon-separated), where set, decides alone: its first
// shipped language, else English. Without one, the locale's language, else
// English.
std::string_view language_from_environment(const std::function<const char*(const char*)>& get);

// From Windows' preferred UI languages, in order ("fr-FR", "en-US"): the
// first shipped one; where the list is empty, the user's default UI
// language id (LANGID); else English.
std::string_view language_from_windows(std::span<const std::string> preferred, std::uint16_t default_ui_language);

// The language chosen for this run; "en" until a host sets one.
std::string_view current_language();
// Sets it; a language not shipped leaves English.
void set_language(std::string_view language);

// The text to show for a declared English text, in the current language (or
// the one given): its translation where the catalogue has one for this
// context ("Screen.Element"), else the English as declared.
std::string_view translate(std::string_view context, std::string_view english);
std::string_view translate(std::string_view language, std::string_view context, std::string_view english);

// A catalogue entry, as the build makes them from the PO files.
struct Translation {
    std::string_view context, english, text;
};
struct Catalogue {
    std::string_view language;
    std::span<const Translation> entries;
};
// The translations built in (the build generates them from po/*.po).
std::span<const Catalogue> catalogues();

}  // namespace screens
