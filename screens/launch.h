// The launcher's rules, the same on every host: the program is the command
// line's first blank-delimited word, a plain file name looked for only in the
// directory of the running program.
#pragma once

#include <string>
#include <string_view>

#include "screens/model.h"

namespace screens {

// The first blank-delimited word ("Level3.exe " gives "Level3.exe").
std::string_view program_word(std::string_view command_line);

// Why the word cannot name a program beside ours, or empty if it can: it must
// be a plain file name, with no directory part.
std::string_view plain_name_fault(std::string_view word);

// The checks every host makes before starting anything: the result names the
// program, and carries a reason when the launch must not go ahead.
LaunchResult prepare_launch(std::string_view command_line, bool folder_known);

// What the user is told when a level program cannot start, in the current
// language.
std::string launch_failure_message(const LaunchResult& failure);

// The failure box's own words, as the catalogues know them: the message's
// first line (the program's name for %s), and the reasons it gives in
// English: ours, and the system's commonest (strerror's, which the programs
// read in English). Another reason shows as the system gave it.
inline constexpr std::string_view failure_context = "FailureBox.Label1";
inline constexpr std::string_view failure_format = "Could not start %s.";
inline constexpr std::string_view failure_reasons[] = {
    "the command line names no program",
    "not a program name",
    "a program name must not contain a directory",
    "the folder of the running program is unknown",
    "No such file or directory",
    "Permission denied",
    "Exec format error",
};

}  // namespace screens
