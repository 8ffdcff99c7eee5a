#include "screens/session.h"

namespace screens {

namespace {
constexpr unsigned bit(Key key) { return 1u << static_cast<unsigned>(key); }
}  // namespace

Session::Session(const Program& program, Platform& platform)
    : program_(program), platform_(platform), runner_(program, *this) {}

void Session::start() { runner_.start(); }

const ScreenState* Session::find(std::string_view screen) const {
    for (const auto& s : screens_)
        if (s->declared().name == screen) return s.get();
    return nullptr;
}

// ---------------------------------------------------------------- input

ScreenState* Session::input_target(std::string_view screen) {
    if (runner_.ended() || !active_ || active_->declared().name != screen) return nullptr;
    return active_;
}

void Session::pointer_move(std::string_view screen, int x, int y) {
    ScreenState* s = input_target(screen);
    if (!s) return;
    Look before = look_of(*s);
    const ElementSpec* over = s->button_at(x, y);
    if (s->pointer_held) s->pointer_over_held = over == s->pointer_held;
    redraw_changes(*s, before);
    if (over) dispatch(*s, *over, Event::OnPointerMove);
}

void Session::pointer_down(std::string_view screen, int x, int y) {
    ScreenState* s = input_target(screen);
    if (!s || s->pointer_held) return;
    const ElementSpec* b = s->button_at(x, y);
    if (!b) return;
    Look before = look_of(*s);
    if (s->focus.focused() != b) {
        s->key_held = nullptr;  // focus moves: a Space press under way is off
        s->focus.focus(*b);
    }
    s->pointer_held = b;
    s->pointer_over_held = true;
    redraw_changes(*s, before);
}

void Session::pointer_up(std::string_view screen, int x, int y) {
    ScreenState* s = input_target(screen);
    if (!s || !s->pointer_held) return;
    Look before = look_of(*s);
    const ElementSpec* b = s->pointer_held;
    bool over = s->button_at(x, y) == b;
    s->pointer_held = nullptr;
    s->pointer_over_held = false;
    redraw_changes(*s, before);
    if (over) dispatch(*s, *b, Event::OnClick);
}

void Session::key_down(std::string_view screen, Key key, Shift shift, Repeat repeat) {
    // A key seen going down and not yet up repeats, whatever the flag says:
    // SDL forgets held keys when a window hides and reports the next
    // auto-repeat as a fresh press.
    bool fresh = !(keys_down_ & bit(key)) && repeat == Repeat::no;
    keys_down_ |= bit(key);
    ScreenState* s = input_target(screen);
    if (!s || (keys_stale_ & bit(key))) return;
    switch (key) {
    case Key::tab: move_focus(*s, shift == Shift::down ? &Focus::previous : &Focus::next); break;
    case Key::enter:
    case Key::keypad_enter:
        if (fresh)
            if (const ElementSpec* b = s->focus.pressed_by_keyboard()) dispatch(*s, *b, Event::OnClick);
        break;
    case Key::space:
        if (fresh && !s->pointer_held && s->focus.focused()) {
            Look before = look_of(*s);
            s->key_held = s->focus.focused();
            redraw_changes(*s, before);
        }
        break;
    }
}

void Session::key_up(std::string_view screen, Key key) {
    keys_down_ &= ~bit(key);
    ScreenState* s = input_target(screen);
    if (!s) return;
    if (keys_stale_ & bit(key)) {
        keys_stale_ &= ~bit(key);
        return;
    }
    if (key != Key::space || !s->key_held) return;
    Look before = look_of(*s);
    const ElementSpec* b = s->key_held;
    s->key_held = nullptr;
    redraw_changes(*s, before);
    if (b == s->focus.focused()) dispatch(*s, *b, Event::OnClick);
}

void Session::click(std::string_view screen, std::string_view button) {
    ScreenState* s = input_target(screen);
    if (!s) return;
    const ElementSpec* b = s->declared().find(button);
    if (b && b->kind == ElementKind::button) dispatch(*s, *b, Event::OnClick);
}

void Session::move_focus(ScreenState& s, void (Focus::*step)()) {
    Look before = look_of(s);
    (s.focus.*step)();
    if (s.focus.focused() != before.focused) s.key_held = nullptr;
    redraw_changes(s, before);
}

void Session::dispatch(ScreenState& s, const ElementSpec& button, Event event) {
    runner_.dispatch(s.declared().name, button.name, event);
}

void Session::redraw_changes(const ScreenState& s, Look before) {
    Look now = look_of(s);
    const ElementSpec* changed[] = {before.pressed != now.pressed ? before.pressed : nullptr,
                                    before.pressed != now.pressed ? now.pressed : nullptr,
                                    before.focused != now.focused ? before.focused : nullptr,
                                    before.focused != now.focused ? now.focused : nullptr};
    for (std::size_t i = 0; i < std::size(changed); ++i) {
        const ElementSpec* e = changed[i];
        bool repeated = false;
        for (std::size_t j = 0; j < i; ++j) repeated = repeated || changed[j] == e;
        if (e && !repeated) platform_.Redraw(s, pixel_rect(*e));
    }
}

// ---------------------------------------------------------------- host calls

bool Session::ShowScreen(std::string_view screen) {
    ScreenState* s = nullptr;
    for (auto& existing : screens_)
        if (existing->declared().name == screen) s = existing.get();
    if (!s) {
        const ScreenSpec* declared = program_.find_screen(screen);
        if (!declared) return false;
        screens_.push_back(std::make_unique<ScreenState>(*declared));
        s = screens_.back().get();
    }
    if (!platform_.ShowWindow(*s)) return false;
    if (active_ && active_ != s) active_->cancel_presses();
    active_ = s;
    // Keys held now were pressed for the screen before this one.
    keys_stale_ = keys_down_;
    return true;
}

void Session::HideScreen(std::string_view screen) {
    for (auto& s : screens_) {
        if (s->declared().name != screen) continue;
        s->cancel_presses();
        platform_.HideWindow(*s);
        if (active_ == s.get()) active_ = nullptr;
    }
}

void Session::SetText(std::string_view screen, std::string_view element, std::string_view text) {
    for (auto& s : screens_)
        if (s->declared().name == screen && s->set_text(element, text))
            platform_.Redraw(*s, pixel_rect(*s->declared().find(element)));
}

LaunchResult Session::LaunchProgram(std::string_view command_line, ShowMode mode) {
    return platform_.LaunchProgram(command_line, mode);
}

void Session::ReportLaunchFailure(const LaunchResult& failure) { platform_.ReportLaunchFailure(failure); }

void Session::EndProgram(int exit_status) {
    active_ = nullptr;
    platform_.EndProgram(exit_status);
}

}  // namespace screens
