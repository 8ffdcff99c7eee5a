// A program's run as every host shares it: the screens shown so far with
// their live state, which one is active, and the rules that turn raw input
// into clicks, focus moves and pressed looks. A host only feeds it input and
// carries out what it asks of the Platform.
//
// The rules:
// - Input counts only on the active screen (the one shown last, while shown).
// - Enter and Space act once per press: a press of a key already down is a
//   repeat, whatever the platform's flag says. A key already down when a
//   screen became active, or first seen repeating, does nothing until it is
//   released. Tab repeats while held, as in a dialog.
// - Space presses the focused button on the way down and clicks it on the way
//   up. Moving the focus or hiding the screen meanwhile cancels the press.
// - A pointer press clicks only when released over the button it went down
//   on; while held, that button looks pressed only while the pointer is on it.
// - The failure box takes the same rules; Escape and a close request also
//   dismiss it.
// - Controllers: a held direction moves the focus toward it at once, then
//   again every 150 ms after 400 ms; the shoulder buttons step back and forth
//   in tab order; A and Start press the focused button as Space does; B does
//   nothing. Each pad's controls act once per press and not on a screen that
//   became active while they were held. A pad removed mid-press cancels it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "screens/failure_box.h"
#include "screens/flow.h"
#include "screens/geometry.h"
#include "screens/screen_state.h"

namespace screens {

// What a platform carries out for the session.
class Platform {
public:
    virtual ~Platform() = default;

    // Creates the screen's window on its first call (placed as declared);
    // shows it and makes it active. False if the window cannot be created,
    // after saying why on standard error.
    virtual bool ShowWindow(const ScreenState& screen) = 0;
    // Hides the window; the screen keeps its state.
    virtual void HideWindow(const ScreenState& screen) = 0;
    // This element of the screen looks different now.
    virtual void Redraw(const ScreenState& screen, const ElementSpec& element) = 0;
    // As Host::LaunchProgram, ReportLaunchFailure and EndProgram. A platform
    // without a message box of the system's reports through the session's
    // failure box (Session::open_failure_box).
    virtual LaunchResult LaunchProgram(std::string_view command_line, ShowMode mode) = 0;
    virtual void ReportLaunchFailure(const LaunchResult& failure) = 0;
    virtual void EndProgram(int exit_status) = 0;
};

enum class Key { tab, enter, keypad_enter, space, escape };

// A game controller's controls, by place: a is the bottom face button.
enum class PadButton { a, b, start, left_shoulder, right_shoulder };
enum class Press { down, up };
// A monotonic clock, in milliseconds, that the platform reads.
using Millis = std::int64_t;
inline constexpr Millis pad_repeat_delay = 400, pad_repeat_interval = 150;
enum class Shift { up, down };
// The platform's own auto-repeat flag; yes also for a key the platform finds
// already down when one of our windows gains the keyboard.
enum class Repeat { no, yes };

class Session final : private Host {
public:
    Session(const Program& program, Platform& platform);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Shows the start screen.
    void start();

    // ---- input, in the named screen's window pixels
    void pointer_move(std::string_view screen, int x, int y);
    void pointer_down(std::string_view screen, int x, int y);
    void pointer_up(std::string_view screen, int x, int y);
    void key_down(std::string_view screen, Key key, Shift shift, Repeat repeat);
    void key_up(std::string_view screen, Key key);
    // The platform found the key up without having seen it go: forgotten,
    // clicking nothing (a Space press under way is cancelled).
    void key_forgotten(std::string_view screen, Key key);
    // Controllers, each by the platform's id for it. The direction is the one
    // the pad holds now (D-pad or stick past its dead zone), if any.
    void pad_button(std::string_view screen, int pad, PadButton button, Press press);
    void pad_direction(std::string_view screen, int pad, std::optional<Direction> held, Millis now);
    void pad_removed(int pad);
    // When a held direction next repeats (call tick then), if one does.
    std::optional<Millis> next_tick() const;
    void tick(Millis now);

    // The platform's own controls moved the focus to this button (native push
    // buttons under a dialog manager): the core follows.
    void focus_taken(std::string_view screen, std::string_view button);
    // The screen's window is on a display of this scale now (a platform
    // draws it all again).
    void set_scale(std::string_view screen, Scale scale);
    // A button the platform's own control says was clicked.
    void click(std::string_view screen, std::string_view button);
    // The window system asked to close: ends the program, as Quit would, or
    // dismisses the failure box.
    void close_requested();

    // ---- the failure box of our own
    // Opens it modal over the active screen and returns it: input then counts
    // on the box alone, until it is dismissed and modal_open() turns false.
    // The platform shows it (over modal_owner()) and feeds input meanwhile.
    const ScreenState& open_failure_box(const LaunchResult& failure, const MeasureAt& measure);
    bool modal_open() const { return box_open_; }
    const ScreenState* modal_owner() const { return box_over_; }

    // ---- what the platform reads
    const ScreenState* find(std::string_view screen) const;
    const ScreenState* active() const { return active_; }
    bool ended() const { return runner_.ended(); }
    int exit_status() const { return runner_.exit_status(); }

private:
    // Host, for the flow runner.
    bool ShowScreen(std::string_view screen) override;
    void HideScreen(std::string_view screen) override;
    void SetText(std::string_view screen, std::string_view element, std::string_view text) override;
    LaunchResult LaunchProgram(std::string_view command_line, ShowMode mode) override;
    void ReportLaunchFailure(const LaunchResult& failure) override;
    void EndProgram(int exit_status) override;

    ScreenState* input_target(std::string_view screen);
    void close_box();
    void start_press(ScreenState& s, KeySource source);
    void end_press(ScreenState& s, KeySource source);
    void move_focus(ScreenState& s, void (Focus::*step)());
    void dispatch(ScreenState& s, const ElementSpec& button, Event event);
    // Asks for a redraw of the buttons whose look changed since before.
    struct Look {
        const ElementSpec* pressed;
        const ElementSpec* focused;
    };
    static Look look_of(const ScreenState& s) { return {s.pressed(), s.focus.focused()}; }
    void redraw_changes(const ScreenState& s, Look before);

    const Program& program_;
    Platform& platform_;
    FlowRunner runner_;
    std::vector<std::unique_ptr<ScreenState>> screens_;  // in the order first shown
    ScreenState* active_ = nullptr;
    std::unique_ptr<FailureBox> box_declared_;
    std::unique_ptr<ScreenState> box_;
    ScreenState* box_over_ = nullptr;
    bool box_open_ = false;

    // Keys by bit (1 << Key): down now, and those that act on nothing until
    // released (down when the active screen became active, or first seen
    // repeating).
    unsigned keys_down_ = 0;
    unsigned keys_stale_ = 0;

    struct Pad {
        int id = 0;
        unsigned down = 0, stale = 0;  // buttons by bit (1 << PadButton)
        std::optional<Direction> direction;
        bool direction_stale = false;
        Millis next_repeat = 0;
    };
    Pad& pad(int id);
    std::vector<Pad> pads_;
};

}  // namespace screens
