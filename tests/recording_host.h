// A host that records every call as a line of text, so flow tests read like
// the screen flow itself.
#pragma once

#include <string>
#include <vector>

#include "screens/host.h"

namespace screens::testing {

class RecordingHost final : public Host {
public:
    std::vector<std::string> calls;
    bool launch_fails = false;

    void ShowScreen(std::string_view screen) override { calls.push_back("show " + std::string(screen)); }
    void HideScreen(std::string_view screen) override { calls.push_back("hide " + std::string(screen)); }
    void SetText(std::string_view screen, std::string_view element, std::string_view text) override {
        calls.push_back("text " + std::string(screen) + "." + std::string(element) + " = " + std::string(text));
    }
    LaunchResult LaunchProgram(std::string_view command_line, ShowMode mode) override {
        calls.push_back("launch [" + std::string(command_line) + "] " + std::to_string(static_cast<int>(mode)));
        LaunchResult result{.started = !launch_fails, .process_id = 42, .program = std::string(command_line)};
        if (launch_fails) result.reason = "No such file or directory";
        return result;
    }
    void ReportLaunchFailure(const LaunchResult& failure) override {
        calls.push_back("report " + failure.program + ": " + failure.reason);
    }
    void EndProgram(int exit_status) override { calls.push_back("end " + std::to_string(exit_status)); }
};

}  // namespace screens::testing
