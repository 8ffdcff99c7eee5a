// What a host (SDL2 on Linux, Win32 on Windows, the recording host in tests)
// promises the flow runner. Nothing of SDL, Win32 or FreeType here.
#pragma once

#include <string>
#include <string_view>

namespace screens {

enum class Event { OnClick, OnPointerMove };

// 2: the new program's first window opens minimized and active.
enum class ShowMode : int { minimized_active = 2 };

struct LaunchResult {
    bool started = false;
    long process_id = 0;
    std::string program;  // the program's name, the command line's first word
    std::string path;     // the file that was (or would have been) run
    std::string reason;   // why it could not start, in the system's words
};

class Host {
public:
    virtual ~Host() = default;

    // Creates the screen on its first call (declared texts, declared place);
    // later calls show it again exactly as it was left. It becomes active.
    // False if it could not be shown (its window could not be created): the
    // program cannot go on, and the host has said why.
    virtual bool ShowScreen(std::string_view screen) = 0;
    // Makes the screen invisible; it keeps its state.
    virtual void HideScreen(std::string_view screen) = 0;
    // Replaces a label's text and redraws it.
    virtual void SetText(std::string_view screen, std::string_view element, std::string_view text) = 0;
    // Starts a program from a relative command line and returns at once.
    virtual LaunchResult LaunchProgram(std::string_view command_line, ShowMode mode) = 0;
    // Tells the user that a launch failed; returns once they have seen it.
    virtual void ReportLaunchFailure(const LaunchResult& failure) = 0;
    // Every screen disappears at once; the host's loop stops taking events
    // and the process exits with this status.
    virtual void EndProgram(int exit_status) = 0;
};

}  // namespace screens
