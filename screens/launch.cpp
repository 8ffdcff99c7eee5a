#include "screens/launch.h"

namespace screens {

std::string_view program_word(std::string_view command_line) {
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
    result.program = word.empty() ? std::string(command_line) : std::string(word);
    if (std::string_view fault = plain_name_fault(word); !fault.empty()) result.reason = fault;
    else if (!folder_known) result.reason = "the folder of the running program is unknown";
    return result;
}

namespace {

// The length of the valid UTF-8 sequence at the start of bytes, or 0 if none
// starts there: no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t utf8_sequence_length(std::string_view bytes) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else return 0;
    if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (at(i) < 0x80 || at(i) > 0xBF) return 0;
    return length;
}

// A file name is bytes: what is not UTF-8 is written as \xNN instead of being
// lost when the text is shown, so the user sees the path that was tried.
std::string escape_non_utf8(std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t length = utf8_sequence_length(bytes);
        if (length > 0) {
            text += bytes.substr(0, length);
        } else {
            const auto byte = static_cast<unsigned char>(bytes[0]);
            text += {'\\', 'x', hex[byte >> 4], hex[byte & 0xF]};
            length = 1;
        }
        bytes.remove_prefix(length);
    }
    return text;
}

}  // namespace

std::string launch_failure_message(const LaunchResult& failure) {
    std::string text = "Could not start " + failure.program + ".";
    if (!failure.path.empty()) text += "\n\n" + failure.path;
    if (!failure.reason.empty()) text += (failure.path.empty() ? "\n\n" : ": ") + failure.reason;
    return escape_non_utf8(text);
}

}  // namespace screens
