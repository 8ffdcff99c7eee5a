// Every binding of every program, driven through the runner into a recording
// of its actions: the input script on the left, the actions it must cause on the right.
#include <gtest/gtest.h>

#include "recording_host.h"
#include "tools/all_programs.h"

namespace screens::testing {
namespace {

// One scripted input: the screen and element names that FlowRunner::dispatch takes, and the event
// to send. The views point at string literals in flow_cases, so they stay valid for the whole run.
struct Input {
    std::string_view screen, element;
    Event event;
};

// click and hover only fill in the event, so each script reads as a list of actions on named
// elements.
Input click(std::string_view screen, std::string_view element) { return {screen, element, Event::OnClick}; }
Input hover(std::string_view screen, std::string_view element) { return {screen, element, Event::OnPointerMove}; }

// One parameterised case. expected holds only the calls caused by script, because the test checks
// and then clears the single show of the start screen. launch_fails is copied into
// RecordingActions before the runner is built, so every launch in that case fails.
struct FlowCase {
    std::string name;
    const Program* program;
    std::vector<Input> script;
    std::vector<std::string> expected;  // after the start screen is shown
    bool launch_fails = false;
};

const Program& lobby_program = lobby::program;

// The three hint lines are the recorded form of setting Form1.Des's text. Cases also show what
// happens after an end: in QuitEndsAtOnce the click on Command2 after "end 0" adds nothing. In
// FailedLaunchIsReportedAndEnds the first click alone yields launch, report and "end 2", and the
// second click yields nothing.
std::vector<FlowCase> flow_cases() {
    const std::string play = "text Form1.Des = Play Tovik's Adventure...";
    const std::string story = "text Form1.Des = Learn a bit of history...";
    const std::string about = "text Form1.Des = About the creators...";
    return {
        {"HintsFollowThePointer", &lobby_program,
         {hover("Form1", "Command2"), hover("Form1", "Command1"), hover("Form1", "Command3")},
         {play, story, about}},
        {"QuitAndLabelsHaveNoHover", &lobby_program,
         {hover("Form1", "Command2"), hover("Form1", "Command4"), hover("Form1", "Des"), hover("Form1", "Image1")},
         {play}},
        {"QuitEndsAtOnce", &lobby_program, {click("Form1", "Command4"), click("Form1", "Command2")}, {"end 0"}},
        {"PlayGameLeadsToTheBriefing", &lobby_program,
         {click("Form1", "Command2"), click("Midpoint1", "Command4"), click("Midpoint1", "Command4")},
         {"show Midpoint1", "hide Form1", "launch [Level1.exe] 2", "end 0"}},
        {"StorylineLoopAndSecondPass", &lobby_program,
         {click("Form1", "Command1"), click("Story1", "Command4"), click("Story2", "Command4"),
          click("Story3", "Command4"), click("Form1", "Command1"), click("Story1", "Command4")},
         {"show Story1", "hide Form1", "show Story2", "hide Story1", "show Story3", "hide Story2", "show Form1",
          "hide Story3", "show Story1", "hide Form1", "show Story2", "hide Story1"}},
        {"CreditsAndBackKeepTheHint", &lobby_program,
         {hover("Form1", "Command3"), click("Form1", "Command3"), click("Form2", "Command4"), hover("Form1", "Command4")},
         {about, "show Form2", "hide Form1", "show Form1", "hide Form2"}},
        {"QuitWithHiddenScreens", &lobby_program,
         {click("Form1", "Command3"), click("Form2", "Command4"), click("Form1", "Command1"),
          click("Story1", "Command4"), click("Story2", "Command4"), click("Story3", "Command4"),
          click("Form1", "Command4")},
         {"show Form2", "hide Form1", "show Form1", "hide Form2", "show Story1", "hide Form1", "show Story2",
          "hide Story1", "show Story3", "hide Story2", "show Form1", "hide Story3", "end 0"}},
        {"Intro2Continue", &briefing::intro2, {click("Midpoint1", "Command4")}, {"launch [Level2.exe] 2", "end 0"}},
        {"Intro3ContinueKeepsTheTrailingBlank", &briefing::intro3, {click("Midpoint1", "Command4")},
         {"launch [Level3.exe ] 2", "end 0"}},
        {"Intro4ContinueKeepsTheTrailingBlank", &briefing::intro4, {click("Midpoint1", "Command4")},
         {"launch [Level4.exe ] 2", "end 0"}},
        {"FailedLaunchIsReportedAndEnds", &briefing::intro2,
         {click("Midpoint1", "Command4"), click("Midpoint1", "Command4")},
         {"launch [Level2.exe] 2", "report Level2.exe: No such file or directory", "end 2"}, true},
        {"EndingQuit", &ending::program, {hover("Story1", "Command4"), click("Story1", "Command4")}, {"end 0"}},
    };
}

// Google Test calls this to print a parameter in failure messages, so a failing case is shown by
// its name rather than as raw bytes.
void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

class Flow : public ::testing::TestWithParam<FlowCase> {};

// start must show exactly the program's start screen, and nothing else, before any input is sent.
TEST_P(Flow, CausesExactlyTheseHostCalls) {
    const FlowCase& c = GetParam();
    RecordingActions actions;
    actions.launch_fails = c.launch_fails;
    FlowRunner runner(*c.program, actions);
    runner.start();
    ASSERT_EQ(actions.calls, std::vector<std::string>{"show " + std::string(c.program->flow.start_screen)});
    actions.calls.clear();
    for (const Input& input : c.script) runner.dispatch(input.screen, input.element, input.event);
    EXPECT_EQ(actions.calls, c.expected);
}

// The name generator turns each case's name into the test's suffix, so names must be unique and
// made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllPrograms, Flow, ::testing::ValuesIn(flow_cases()),
                         [](const auto& info) { return info.param.name; });

// The second close request and the later hover must each add nothing, so "end 0" appears once and
// the runner reports that it has ended.
TEST(Flow, CloseRequestEndsLikeQuitAndOnlyOnce) {
    RecordingActions actions;
    FlowRunner runner(lobby::program, actions);
    runner.start();
    runner.close_requested();
    runner.close_requested();
    runner.dispatch("Form1", "Command2", Event::OnPointerMove);
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"show Form1", "end 0"}));
    EXPECT_TRUE(runner.ended());
}

// A window that cannot be created stops the list: Form1 is not hidden.
TEST(Flow, AScreenThatCannotBeShownStopsTheListAndEnds) {
    // show_fails names the one screen whose show the recording host refuses; Form1 is shown
    // normally at start.
    RecordingActions actions;
    actions.show_fails = "Midpoint1";
    FlowRunner runner(lobby::program, actions);
    runner.start();
    runner.dispatch("Form1", "Command2", Event::OnClick);
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"show Form1", "show Midpoint1", "end 1"}));
    EXPECT_EQ(runner.exit_status(), exit_no_display);
}

}  // namespace
}  // namespace screens::testing
