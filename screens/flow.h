// A program's screen flow: its start screen and the bindings from
// (screen, element, event) to a fixed list of the game's actions, and the
// runner that carries an event's list out through FlowActions.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

#include "screens/model.h"

namespace screens {

enum class ActionKind { show_screen, hide_screen, set_text, launch_program, end_program };

struct Action {
    ActionKind kind = ActionKind::end_program;
    std::string_view screen;        // show, hide
    std::string_view element;       // set_text, on the current screen
    std::string_view text;          // set_text: the new text; launch: the command line
    ShowMode show_mode = ShowMode::minimized_active;
};

constexpr Action show(std::string_view screen) { return {.kind = ActionKind::show_screen, .screen = screen}; }
constexpr Action hide(std::string_view screen) { return {.kind = ActionKind::hide_screen, .screen = screen}; }
constexpr Action set_text(std::string_view element, std::string_view text) {
    return {.kind = ActionKind::set_text, .element = element, .text = text};
}
constexpr Action launch(std::string_view command_line, ShowMode mode) {
    return {.kind = ActionKind::launch_program, .text = command_line, .show_mode = mode};
}
constexpr Action end_program() { return {.kind = ActionKind::end_program}; }

// What the flow runner asks for, in the game's own words. The session
// carries them out (on the host's windows); tests record them.
class FlowActions {
public:
    virtual ~FlowActions() = default;

    // Shows the screen: created on its first call (declared texts, declared
    // place); later calls show it again exactly as it was left. It becomes
    // active. False if it could not be shown: the program cannot go on, and
    // the host has said why.
    virtual bool ShowScreen(std::string_view screen) = 0;
    // Makes the screen invisible; it keeps its state.
    virtual void HideScreen(std::string_view screen) = 0;
    // Replaces a label's text and redraws it.
    virtual void SetText(std::string_view screen, std::string_view element, std::string_view text) = 0;
    // Starts a program from a relative command line and returns at once.
    virtual LaunchResult LaunchProgram(std::string_view command_line, ShowMode mode) = 0;
    // Tells the player that a launch failed; the program ends with status 2
    // next, once they have seen it.
    virtual void ReportLaunchFailure(const LaunchResult& failure) = 0;
    // The program ends with this status; nothing of it runs after.
    virtual void EndProgram(int exit_status) = 0;
};

// A short fixed list, so bindings can be written inline as constant data.
class ActionList {
public:
    static constexpr std::size_t capacity = 4;

    constexpr ActionList() = default;
    constexpr ActionList(std::initializer_list<Action> actions) {
        if (actions.size() > capacity) throw "an action list holds at most four actions";
        for (const Action& a : actions) items_[count_++] = a;
    }
    constexpr const Action* begin() const { return items_.data(); }
    constexpr const Action* end() const { return items_.data() + count_; }
    constexpr std::size_t size() const { return count_; }

private:
    std::array<Action, capacity> items_{};
    std::size_t count_ = 0;
};

struct Binding {
    std::string_view screen;
    std::string_view element;
    Event event = Event::OnClick;
    ActionList actions;
};

struct ScreenFlow {
    std::string_view start_screen;
    std::span<const Binding> bindings;

    constexpr const ActionList* find(std::string_view screen, std::string_view element, Event event) const {
        for (const Binding& b : bindings)
            if (b.screen == screen && b.element == element && b.event == event) return &b.actions;
        return nullptr;
    }
};

// Everything one program declares.
struct Program {
    std::string_view name;
    std::span<const ScreenSpec* const> screens;
    ScreenFlow flow;

    constexpr const ScreenSpec* find_screen(std::string_view screen) const {
        for (const ScreenSpec* s : screens)
            if (s->name == screen) return s;
        return nullptr;
    }
    constexpr const ElementSpec* find_element(std::string_view screen, std::string_view element) const {
        const ScreenSpec* s = find_screen(screen);
        return s ? s->find(element) : nullptr;
    }
};

// Exit statuses of every program.
inline constexpr int exit_ok = 0;
inline constexpr int exit_no_display = 1;  // no display, lost, or a window it would not give
inline constexpr int exit_cannot_run = 1;  // too little memory, a thread that would not start, no face
inline constexpr int exit_launch_failed = 2;

// Runs bound action lists, one event at a time, until the program ends.
class FlowRunner {
public:
    FlowRunner(const Program& program, FlowActions& actions) : program_(program), actions_(actions) {}

    // Shows the start screen; ends the program if it cannot be shown.
    void start();
    // Runs the list bound to (screen, element, event), if any. Ignored once ended.
    void dispatch(std::string_view screen, std::string_view element, Event event);
    // The window system asked to close: ends the program, as Quit would.
    void close_requested();

    bool ended() const { return ended_; }
    int exit_status() const { return exit_status_; }

private:
    void run(std::string_view screen, const Action& action);
    void end(int status);

    const Program& program_;
    FlowActions& actions_;
    bool ended_ = false;
    int exit_status_ = exit_ok;
};

// Build-time check of a program's declarations, used as
// static_assert(screens::well_formed(program)). A fault stops the compiler at
// the throw that names it.
consteval bool well_formed(const Program& program) {
    if (!program.find_screen(program.flow.start_screen)) throw "the start screen is not declared";
    for (const ScreenSpec* s : program.screens) {
        if (s->width % twips_per_pixel || s->height % twips_per_pixel || s->left % twips_per_pixel ||
            s->top % twips_per_pixel)
            throw "a screen's size or place is not a whole number of pixels";
        int defaults = 0;
        for (const ElementSpec& e : s->elements) {
            if (e.left % twips_per_pixel || e.top % twips_per_pixel || e.width % twips_per_pixel ||
                e.height % twips_per_pixel)
                throw "an element's size or place is not a whole number of pixels";
            if (e.left < 0 || e.top < 0 || e.width <= 0 || e.height <= 0 || e.left + e.width > s->width ||
                e.top + e.height > s->height)
                throw "an element does not lie inside its screen";
            if (e.is_default) ++defaults;
            if (e.kind == ElementKind::picture) {
                if (!e.picture) throw "a picture element has no picture";
                if (e.picture->width * twips_per_pixel != e.width || e.picture->height * twips_per_pixel != e.height)
                    throw "a picture's BMP is not the size its element declares";
            }
        }
        if (defaults > 1) throw "a screen has more than one default button";
    }
    for (const Binding& b : program.flow.bindings) {
        const ElementSpec* e = program.find_element(b.screen, b.element);
        if (!e) throw "a binding names a screen or element that is not declared";
        if (e->kind != ElementKind::button) throw "only buttons have bindings";
        for (const Action& a : b.actions) {
            if ((a.kind == ActionKind::show_screen || a.kind == ActionKind::hide_screen) &&
                !program.find_screen(a.screen))
                throw "an action names a screen that is not declared";
            if (a.kind == ActionKind::set_text) {
                const ElementSpec* target = program.find_element(b.screen, a.element);
                if (!target || target->kind != ElementKind::label) throw "set_text names no label of its screen";
            }
        }
    }
    return true;
}

}  // namespace screens
