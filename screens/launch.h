// The launcher's rules, the same on every host: the program is the command
// line's first blank-delimited word, a plain file name looked for only in the
// directory of the running program.
#pragma once

#include <string>
#include <string_view>

#include "screens/host.h"

namespace screens {

// The first blank-delimited word ("Level3.exe " gives "Level3.exe").
std::string_view program_word(std::string_view command_line);

// Why the word cannot name a program beside ours, or empty if it can: it must
// be a plain file name, with no directory part.
std::string_view plain_name_fault(std::string_view word);

// The checks every host makes before starting anything: the result names the
// program, and carries a reason when the launch must not go ahead.
LaunchResult prepare_launch(std::string_view command_line, bool folder_known);

// What the user is told when a level program cannot start.
std::string launch_failure_message(const LaunchResult& failure);

}  // namespace screens
