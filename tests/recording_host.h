// Hosts that record every call as a line of text, so flow and input tests
// read like the screen flow itself.
#pragma once

#include <string>
#include <vector>

#include "screens/flow.h"
#include "screens/host.h"
#include "screens/session.h"

namespace screens::testing {

// The game's actions as the flow runner asks for them.
class RecordingActions final : public FlowActions {
public:
    std::vector<std::string> calls;
    bool launch_fails = false;
    std::string show_fails;  // the screen whose window cannot be created

    bool ShowScreen(std::string_view screen) override {
        calls.push_back("show " + std::string(screen));
        return screen != show_fails;
    }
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

// The host under a Session. Redraws are counted by element, not logged, so
// scripts read as what the player sees happen. The failure box of our own
// shows as "box "Title" over Screen: message" (its lines joined by '|').
class RecordingHost final : public Host {
public:
    std::vector<std::string> calls;
    std::vector<std::string> redraws;  // "Screen.Element", in order
    bool launch_fails = false;
    bool own_box = false;    // failures go to the session's box, not the system's
    std::string show_fails;  // the screen whose window cannot be created
    Session* session = nullptr;  // for the box of our own
    std::vector<int> pads_let_go;  // removed as a launch starts, as the real hosts do

    bool ShowWindow(const ScreenState& screen) override {
        if (const ScreenState* over = session ? session->modal_over(screen) : nullptr) {
            const ElementSpec* message = screen.declared().find("Label1");
            std::string text(message ? screen.text(*message) : "");
            for (char& c : text) c = c == '\n' ? '|' : c;
            calls.push_back("box \"" + std::string(screen.declared().title) + "\" over " +
                            std::string(over->declared().name) + ": " + text);
        } else {
            calls.push_back("show " + std::string(screen.declared().name));
        }
        return screen.declared().name != show_fails;
    }
    void HideWindow(const ScreenState& screen) override {
        calls.push_back("hide " + std::string(screen.declared().name));
    }
    std::vector<std::string> activated;  // the screens given the keyboard back, in order
    void ActivateWindow(const ScreenState& screen) override { activated.emplace_back(screen.declared().name); }
    void Redraw(const ScreenState& screen, const ElementSpec& element) override {
        redraws.push_back(std::string(screen.declared().name) + "." + std::string(element.name));
    }
    LaunchResult StartProcess(std::string_view command_line, ShowMode mode) override {
        calls.push_back("launch [" + std::string(command_line) + "] " + std::to_string(static_cast<int>(mode)));
        for (int pad : pads_let_go) session->pad_removed(pad);
        LaunchResult result{.started = !launch_fails, .process_id = 42, .program = std::string(command_line)};
        if (launch_fails) result.reason = "No such file or directory";
        return result;
    }
    void ShowLaunchFailure(const LaunchResult& failure) override {
        if (!own_box) return calls.push_back("report " + failure.program + ": " + failure.reason);
        session->open_failure_box(
            failure, [](std::string_view text, const FontSpec&, int) { return static_cast<int>(text.size()) * 7; });
    }
    void CloseAllWindows(int exit_status) override { calls.push_back("end " + std::to_string(exit_status)); }

    // What a screen reader was told: "shown Form1", "focus Form1.Command2",
    // "text Form1.Des", "hidden Form1".
    std::vector<std::string> announced;
    void Announce(const ScreenState& screen, const ElementSpec* element, AccessibleChange change) override {
        static constexpr const char* words[] = {"shown ", "hidden ", "focus ", "text "};
        std::string line = words[static_cast<int>(change)] + std::string(screen.declared().name);
        if (element) line += "." + std::string(element->name);
        announced.push_back(line);
    }
};

}  // namespace screens::testing
