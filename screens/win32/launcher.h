// Starting a level program on Windows.
#pragma once

#include <string>
#include <string_view>

#include "screens/model.h"

namespace screens {

// The folder that holds the running program, without a trailing backslash;
// empty if it is unknown.
std::wstring own_folder();

// Starts the command line's program from folder alone: the program word is
// joined to folder and given as the file to run, so nothing is looked for in
// the current directory or on PATH; the command line goes to the program
// exactly as declared, and folder is its working folder. Both handles are
// closed at once; nothing waits.
LaunchResult launch_from(const std::wstring& folder, std::string_view command_line, ShowMode mode);

// The system's words for an error code, without the trailing line break.
std::string system_message(unsigned long error);

}  // namespace screens
