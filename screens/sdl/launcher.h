// Starting a level program on a POSIX system.
#pragma once

#include <string>
#include <string_view>

#include "screens/host.h"

namespace screens {

// The directory that holds the running program.
std::string own_directory();

// Starts the command line's program from dir alone: argument zero is the
// program word and there are no further arguments; it runs in a session of
// its own with none of our descriptors beyond the standard three, and is not
// waited for. Has no counterpart to a show mode.
LaunchResult launch_from(const std::string& dir, std::string_view command_line);

}  // namespace screens
