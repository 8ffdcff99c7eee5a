// Starting a level program on a POSIX system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "screens/model.h"

namespace screens {

// The whole target of a symbolic link, however long; empty if it cannot be read.
std::string link_target(const char* link);

// The directory that holds the running program; empty if it is unknown.
std::string own_directory();

// Starts the command line's program from dir (an absolute path) alone:
// argument zero is the program word and there are no further arguments; it
// runs in dir as its working folder, in a session of its own with none of our
// descriptors beyond the standard three, and is not waited for. If any of
// that cannot be set up, nothing starts and the reason says why. Has no
// counterpart to a show mode. The program gets environment (by default ours).
LaunchResult launch_from(const std::string& dir, std::string_view command_line, char* const* environment = nullptr);

// The environment the player started us with, kept before the program sets
// anything for itself, so that a level gets it unchanged.
class PlayerEnvironment {
public:
    PlayerEnvironment();
    char* const* get() const { return pointers_.data(); }
    // Sets a variable for this process alone, if the player has not set it.
    static void set_for_us(const char* name, const char* value);

private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

}  // namespace screens
