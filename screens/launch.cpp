/*
 * Applies the launch rules every host shares. It finds the program word and refuses empty names,
 * "." and "..", and names with a directory part. It also builds the failure text from a
 * LaunchResult, in the current language.
 */
#include "screens/launch.h"

#include "screens/language.h"
#include "screens/utf8.h"

namespace screens {

std::string_view program_word(std::string_view command_line) {
    // Only spaces count as blanks: "  Level3.exe -x" gives "Level3.exe", and a line of blanks
    // gives an empty word.
    std::size_t start = command_line.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    std::size_t end = command_line.find(' ', start);
    return command_line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::string_view plain_name_fault(std::string_view word) {
    if (word.empty()) return "the command line names no program";
    if (word == "." || word == "..") return "not a program name";
    // A directory part could point the launch anywhere; a drive letter too.
    if (word.find_first_of("/\\:") != std::string_view::npos) return "a program name must not contain a directory";
    if (word.find('\0') != std::string_view::npos) return "not a program name";
    return {};
}

LaunchResult prepare_launch(std::string_view command_line, bool folder_known) {
    LaunchResult result;
    std::string_view word = program_word(command_line);
    // With no word, the whole command line stands as the program, so the failure message still
    // names something.
    result.program = word.empty() ? std::string(command_line) : std::string(word);
    // A name fault takes precedence over an unknown folder, and only one reason is kept.
    if (std::string_view fault = plain_name_fault(word); !fault.empty()) result.reason = fault;
    else if (!folder_known) result.reason = "the folder of the running program is unknown";
    return result;
}

std::string launch_failure_message(const LaunchResult& failure) {
    std::string_view format = translate(failure_context, failure_format);
    std::size_t slot = format.find("%s");
    std::string text = slot == std::string_view::npos
                           ? std::string(format)
                           : std::string(format.substr(0, slot)) + failure.program + std::string(format.substr(slot + 2));
    if (!failure.path.empty()) text += "\n\n" + failure.path;
    // Reason "Permission denied" with path "/g/L.exe" gives "Could not start L.exe.", a blank
    // line, then "/g/L.exe: Permission denied". A reason with no catalogue entry stays as given.
    if (!failure.reason.empty())
        text += (failure.path.empty() ? "\n\n" : ": ") + std::string(translate(failure_context, failure.reason));
    return escape_non_utf8(text);
}

}  // namespace screens
