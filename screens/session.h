// A program's run as every host shares it: the screens shown so far with
// their live state, which one is active, and the rules that turn raw input
// into clicks, focus moves and pressed looks. A host only feeds it input and
// carries out what it asks of the Host.
//
// The rules:
// - Input counts only on the active screen (the one shown last, while shown).
// - Enter and Space act once per press: a press of a key already down is a
//   repeat, whatever the platform's flag says, and a key first seen with the
//   platform's repeat flag was down before (held since before our screen had
//   the keyboard). A key already down when a screen became active does
//   nothing until it is released. Tab and the arrows repeat while held, as
//   the platform repeats them.
// - The arrow keys move the focus as a pad's D-pad does.
// - The keyboard leaving our windows cancels a press under way by a key or a
//   pad. Coming back, every key counts as up, whatever was seen before (its
//   release may have gone elsewhere); one still held says so by repeating.
// - Alt+F4 asks to close, as the window system would.
// - Space presses the focused button on the way down and clicks it on the way
//   up. Moving the focus or hiding the screen meanwhile cancels the press.
// - A pointer press clicks only when released over the button it went down
//   on; while held, that button looks pressed only while the pointer is on it.
// - A launch that fails shows the failure box, modal: the screens take no
//   input until it goes, and the program then ends with status 2. The box of
//   our own takes the same rules as a screen; Escape and a close request
//   also dismiss it.
// - Controllers: each pad reports its whole state; the first state seen is
//   its connection, and what it holds then does nothing until released. A
//   held direction (the D-pad, else the left stick past a quarter of its
//   range, along the axis it leans on most) moves the focus toward it at
//   once, then again every 150 ms after 400 ms; the shoulder buttons step
//   back and forth in tab order; A and Start press the focused button as
//   Space does; B does nothing. Each pad's controls act once per press and
//   not on a screen that became active while they were held. Pads count only
//   while one of our windows has the keyboard, and what they hold when it
//   comes back does nothing until released. A pad removed mid-press cancels
//   it, and so does a release read as it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screens/failure_box.h"
#include "screens/flow.h"
#include "screens/geometry.h"
#include "screens/host.h"
#include "screens/screen_state.h"

namespace screens {

// The keys the screens answer; f4 only with Alt, which asks to close.
enum class Key { tab, enter, keypad_enter, space, escape, f4, up, down, left, right };
// Held with the key as it went down.
struct Modifiers {
    bool shift = false;
    bool alt = false;
};
// The platform's own auto-repeat flag; yes also for a key the platform finds
// already down when one of our windows gains the keyboard.
enum class Repeat { no, yes };

// A monotonic clock, in milliseconds, that the platform reads.
using Millis = std::int64_t;
inline constexpr Millis pad_repeat_delay = 400, pad_repeat_interval = 150;

// A game controller's controls, by place: a is the bottom face button.
enum class PadControl { a, b, start, left_shoulder, right_shoulder, dpad_up, dpad_down, dpad_left, dpad_right };

// A pad's whole state as the platform read it.
struct PadState {
    std::uint32_t down = 0;               // controls held, by bit (1u << PadControl)
    std::int16_t left_x = 0, left_y = 0;  // the left stick, -32768..32767, y positive down
    // False where the platform already finds the pad gone as it reports this
    // state (SDL releases all a pad held as it goes): its removal.
    bool attached = true;

    static constexpr std::uint32_t bit(PadControl c) { return 1u << static_cast<unsigned>(c); }
    constexpr bool held(PadControl c) const { return (down & bit(c)) != 0; }
    constexpr void set(PadControl c, bool held) { down = held ? down | bit(c) : down & ~bit(c); }
};

// Inside a quarter of its range either way, the stick holds no direction.
inline constexpr int pad_dead_zone = 32768 / 4;

// The direction a pad holds: its D-pad (up, down, left, right first), else
// its left stick past the dead zone, along the axis it leans on most
// (sideways where it leans on both alike).
constexpr std::optional<Direction> direction_of(const PadState& pad) {
    constexpr std::pair<PadControl, Direction> dpad[] = {{PadControl::dpad_up, Direction::up},
                                                         {PadControl::dpad_down, Direction::down},
                                                         {PadControl::dpad_left, Direction::left},
                                                         {PadControl::dpad_right, Direction::right}};
    for (auto [control, direction] : dpad)
        if (pad.held(control)) return direction;
    int x = pad.left_x, y = pad.left_y;
    int across = x < 0 ? -x : x, along = y < 0 ? -y : y;
    if (across < pad_dead_zone && along < pad_dead_zone) return std::nullopt;
    if (across >= along) return x < 0 ? Direction::left : Direction::right;
    return y < 0 ? Direction::up : Direction::down;
}

class Session final : private FlowActions {
public:
    Session(const Program& program, Host& host);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Shows the start screen.
    void start();

    // ---- input, in the named screen's window pixels
    void pointer_move(std::string_view screen, int x, int y);
    void pointer_down(std::string_view screen, int x, int y);
    void pointer_up(std::string_view screen, int x, int y);
    void key_down(std::string_view screen, Key key, Modifiers modifiers = {}, Repeat repeat = Repeat::no);
    void key_up(std::string_view screen, Key key);
    // The keyboard came to the screen's window, or left it. Between two of
    // our windows the leaving may come first or second: only the window
    // that has the keyboard can lose it.
    void keyboard_in(std::string_view screen);
    void keyboard_out(std::string_view screen);
    // A controller's whole state as read now, by the platform's id for it;
    // the same state again changes nothing. It acts on the active screen.
    void pad_state(int pad, const PadState& state, Millis now);
    // The controller is gone (or stops counting): a press it holds is
    // cancelled, and the next state reported for the id is a connection.
    void pad_removed(int pad);
    // When a held direction next repeats (call tick then), if one does:
    // never while the keyboard is elsewhere.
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

    // ---- the failure box
    // For a host without a message box of the system's, from its
    // ShowLaunchFailure: makes the box of our own and the active screen,
    // modal over the screen that was active (modal_over()), and shows it
    // through Host::ShowWindow. False if its window could not be shown: the
    // program then ends with status 2 at once, and the host says why.
    bool open_failure_box(const LaunchResult& failure, const MeasureAt& measure);
    // For a host with the system's box: the player dismissed it. The
    // program ends with status 2.
    void failure_dismissed();
    // The box of our own is up.
    bool modal_open() const { return failure_ == Failure::box_open; }
    // The screen this one is modal over: for the box of our own while it is
    // up, the screen that was active; none for any other.
    const ScreenState* modal_over(const ScreenState& s) const {
        return modal_open() && &s == box_.get() ? box_over_ : nullptr;
    }
    // The box of our own is a dialog, to the window system as to readers;
    // the screens are not.
    bool is_dialog(const ScreenState& s) const { return &s == box_.get(); }

    // ---- what the host reads
    const ScreenState* find(std::string_view screen) const;
    const ScreenState* active() const { return active_; }
    // What readers are told of a screen whose window lies there (screen
    // pixels): the box as a dialog, the focus only on the active screen, the
    // buttons' hints as their descriptions.
    AccessibleScreen describe(const ScreenState& s, Rect window) const;
    bool ended() const { return ended_; }
    int exit_status() const { return runner_.exit_status(); }

private:
    // The game's actions, from the flow runner.
    bool ShowScreen(std::string_view screen) override;
    void HideScreen(std::string_view screen) override;
    void SetText(std::string_view screen, std::string_view element, std::string_view text) override;
    LaunchResult LaunchProgram(std::string_view command_line, ShowMode mode) override;
    void ReportLaunchFailure(const LaunchResult& failure) override;
    void EndProgram(int exit_status) override;

    ScreenState* input_target(std::string_view screen);
    // The active screen, if pads count now.
    ScreenState* pad_target();
    // Presses under way by keys and pads are cancelled.
    void cancel_key_presses();
    // Every press under way on the screen is cancelled, and redrawn so.
    void cancel_presses(ScreenState& s);
    void end_now();
    void start_press(ScreenState& s, KeySource source);
    void end_press(ScreenState& s, KeySource source);
    void move_focus(ScreenState& s, void (Focus::*step)());
    void move_toward(ScreenState& s, Direction toward);
    void dispatch(ScreenState& s, const ElementSpec& button, Event event);
    // Everything held now was pressed for another screen.
    void hold_all_as_held_before();
    struct Look {
        const ElementSpec* pressed;
        const ElementSpec* focused;
    };
    static Look look_of(const ScreenState& s) { return {s.pressed(), s.focus.focused()}; }
    // Asks for a redraw of the buttons whose look changed since before, and
    // announces a focus moved.
    void redraw_changes(const ScreenState& s, Look before);
    void announce_shown(const ScreenState& s);

    const Program& program_;
    Host& host_;
    FlowRunner runner_;
    std::vector<std::unique_ptr<ScreenState>> screens_;  // in the order first shown
    ScreenState* active_ = nullptr;
    bool ended_ = false;  // the host was told to end

    // reported: a launch failed and the host has it (the system's box, or
    // ours on its way); box_open: ours is up. Either way the screens take no
    // input, and the runner's end waits for the box to go.
    enum class Failure { none, reported, box_open };
    Failure failure_ = Failure::none;
    std::unique_ptr<FailureBox> box_declared_;
    std::unique_ptr<ScreenState> box_;
    ScreenState* box_over_ = nullptr;

    // Keys by bit (1 << Key): down now, and those that act on nothing until
    // released (down when the active screen became active, or first seen
    // repeating).
    unsigned keys_down_ = 0;
    unsigned keys_held_before_ = 0;
    // The screen whose window has the keyboard; empty while none has it.
    std::string keyboard_;

    struct Pad {
        int id = 0;
        std::uint32_t down = 0, held_before = 0;  // controls by bit, as PadState
        std::optional<Direction> direction;
        bool direction_held_before = false;
        Millis next_repeat = 0;
    };
    Pad* find_pad(int id);
    void pad_control(Pad& p, PadControl control, bool down);
    std::vector<Pad> pads_;
};

}  // namespace screens
