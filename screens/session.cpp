#include "screens/session.h"

#include "screens/launch.h"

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
    if (box_ && box_->declared().name == screen) return box_.get();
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
        s->key_held = nullptr;  // focus moves: a key press under way is off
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
    bool fresh = false;
    if (!(keys_down_ & bit(key))) {
        keys_down_ |= bit(key);
        // First seen repeating: held since before our screen had the keyboard.
        if (repeat == Repeat::yes) keys_stale_ |= bit(key);
        else fresh = true;
    }
    ScreenState* s = input_target(screen);
    if (!s || (keys_stale_ & bit(key))) return;
    switch (key) {
    case Key::tab: move_focus(*s, shift == Shift::down ? &Focus::previous : &Focus::next); break;
    case Key::enter:
    case Key::keypad_enter:
        if (fresh)
            if (const ElementSpec* b = s->focus.pressed_by_keyboard()) dispatch(*s, *b, Event::OnClick);
        break;
    case Key::escape:
        if (fresh && s == box_.get()) close_box();
        break;
    case Key::space:
        if (fresh) start_press(*s, {});
        break;
    }
}

// Space, A or Start going down: the focused button looks pressed.
void Session::start_press(ScreenState& s, KeySource source) {
    if (s.pointer_held || s.key_held || !s.focus.focused()) return;
    Look before = look_of(s);
    s.key_held = s.focus.focused();
    s.key_held_by = source;
    redraw_changes(s, before);
}

// The same control coming up: a click, if the focus stayed.
void Session::end_press(ScreenState& s, KeySource source) {
    if (!s.key_held || s.key_held_by != source) return;
    Look before = look_of(s);
    const ElementSpec* b = s.key_held;
    s.key_held = nullptr;
    redraw_changes(s, before);
    if (b == s.focus.focused()) dispatch(s, *b, Event::OnClick);
}

void Session::key_up(std::string_view screen, Key key) {
    // A release counts wherever it is reported: it may reach the screen that
    // was active when the key went down.
    keys_down_ &= ~bit(key);
    keys_stale_ &= ~bit(key);
    ScreenState* s = input_target(screen);
    if (s && key == Key::space) end_press(*s, {});
}

void Session::key_forgotten(std::string_view screen, Key key) {
    keys_down_ &= ~bit(key);
    keys_stale_ &= ~bit(key);
    ScreenState* s = input_target(screen);
    if (!s || key != Key::space || !s->key_held || s->key_held_by != KeySource{}) return;
    Look before = look_of(*s);
    s->key_held = nullptr;
    redraw_changes(*s, before);
}

// ---------------------------------------------------------------- controllers

Session::Pad& Session::pad(int id) {
    for (Pad& p : pads_)
        if (p.id == id) return p;
    pads_.push_back({.id = id});
    return pads_.back();
}

void Session::pad_button(std::string_view screen, int id, PadButton button, Press press) {
    Pad& p = pad(id);
    unsigned b = 1u << static_cast<unsigned>(button);
    KeySource source{.pad = id, .button = static_cast<int>(button)};
    ScreenState* s = input_target(screen);
    if (press == Press::up) {
        p.down &= ~b;
        bool stale = p.stale & b;
        p.stale &= ~b;
        if (s && !stale) end_press(*s, source);
        return;
    }
    if (p.down & b) return;  // acts once
    p.down |= b;
    if (!s || (p.stale & b)) return;
    switch (button) {
    case PadButton::a:
    case PadButton::start: start_press(*s, source); break;
    case PadButton::left_shoulder: move_focus(*s, &Focus::previous); break;
    case PadButton::right_shoulder: move_focus(*s, &Focus::next); break;
    case PadButton::b: break;  // no screen has a way back
    }
}

void Session::pad_direction(std::string_view screen, int id, std::optional<Direction> held, Millis now) {
    Pad& p = pad(id);
    if (held == p.direction) return;
    p.direction = held;
    p.direction_stale = false;
    ScreenState* s = input_target(screen);
    if (!held || !s) return;
    Look before = look_of(*s);
    s->focus.move(*held);
    if (s->focus.focused() != before.focused) s->key_held = nullptr;
    redraw_changes(*s, before);
    p.next_repeat = now + pad_repeat_delay;
}

void Session::pad_removed(int id) {
    for (auto it = pads_.begin(); it != pads_.end(); ++it) {
        if (it->id != id) continue;
        pads_.erase(it);
        break;
    }
    if (active_ && active_->key_held && active_->key_held_by.pad == id) {
        Look before = look_of(*active_);
        active_->key_held = nullptr;
        redraw_changes(*active_, before);
    }
}

std::optional<Millis> Session::next_tick() const {
    std::optional<Millis> next;
    for (const Pad& p : pads_)
        if (p.direction && !p.direction_stale && (!next || p.next_repeat < *next)) next = p.next_repeat;
    return next;
}

void Session::tick(Millis now) {
    if (!active_ || runner_.ended()) return;
    for (Pad& p : pads_) {
        if (!p.direction || p.direction_stale || now < p.next_repeat) continue;
        Look before = look_of(*active_);
        active_->focus.move(*p.direction);
        if (active_->focus.focused() != before.focused) active_->key_held = nullptr;
        redraw_changes(*active_, before);
        p.next_repeat += pad_repeat_interval;
        if (p.next_repeat <= now) p.next_repeat = now + pad_repeat_interval;
    }
}

void Session::focus_taken(std::string_view screen, std::string_view button) {
    ScreenState* s = input_target(screen);
    const ElementSpec* b = s ? s->declared().find(button) : nullptr;
    if (!b || b->kind != ElementKind::button || s->focus.focused() == b) return;
    Look before = look_of(*s);
    s->key_held = nullptr;
    s->focus.focus(*b);
    redraw_changes(*s, before);
}

void Session::set_scale(std::string_view screen, Scale scale) {
    for (auto& s : screens_)
        if (s->declared().name == screen) s->scale = scale;
    if (box_ && box_->declared().name == screen) box_->scale = scale;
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

void Session::close_requested() {
    if (box_open_) close_box();
    else runner_.close_requested();
}

void Session::dispatch(ScreenState& s, const ElementSpec& button, Event event) {
    if (&s == box_.get()) {
        if (event == Event::OnClick) close_box();  // OK
        return;
    }
    runner_.dispatch(s.declared().name, button.name, event);
}

// ---------------------------------------------------------------- the failure box

const ScreenState& Session::open_failure_box(const LaunchResult& failure, const MeasureAt& measure) {
    box_declared_ = std::make_unique<FailureBox>(program_.name, launch_failure_message(failure), measure);
    box_ = std::make_unique<ScreenState>(box_declared_->declared());
    box_over_ = active_;
    if (box_over_) box_over_->cancel_presses();
    // Modal: input counts only on the box, and a key still held from the
    // press that launched does nothing there until released.
    active_ = box_.get();
    keys_stale_ = keys_down_;
    for (Pad& p : pads_) p.stale = p.down, p.direction_stale = p.direction.has_value();
    box_open_ = true;
    return *box_;
}

void Session::close_box() {
    box_open_ = false;
    box_->cancel_presses();
    active_ = box_over_;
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
        if (e && !repeated) platform_.Redraw(s, *e);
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
    // Keys and pad controls held now were pressed for the screen before this one.
    keys_stale_ = keys_down_;
    for (Pad& p : pads_) p.stale = p.down, p.direction_stale = p.direction.has_value();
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
            platform_.Redraw(*s, *s->declared().find(element));
}

LaunchResult Session::LaunchProgram(std::string_view command_line, ShowMode mode) {
    return platform_.LaunchProgram(command_line, mode);
}

void Session::ReportLaunchFailure(const LaunchResult& failure) {
    platform_.ReportLaunchFailure(failure);
    if (box_open_) close_box();
}

void Session::EndProgram(int exit_status) {
    active_ = nullptr;
    platform_.EndProgram(exit_status);
}

}  // namespace screens
