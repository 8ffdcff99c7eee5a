/*
 * Connects the host's windows and input to the runner that drives the program's screens, and runs
 * the modal failure box. Input from the host names a screen, and only the active screen takes it.
 * Pointer, key and pad presses are kept as pointer_held or key_held on the screen. Each change
 * takes a Look first, changes state, then calls redraw_changes, which redraws only the elements
 * that look different. Keys and pad controls already down when the keyboard or the active screen
 * changes count as held before and do nothing until released. While a failure is pending, the end
 * of the program waits until it is dismissed.
 */
#include "screens/session.h"

#include "screens/launch.h"

namespace screens {

namespace {
// Each Key's value must be under 32 for its bit to fit in the unsigned masks keys_down_ and
// keys_held_before_.
constexpr unsigned bit(Key key) { return 1u << static_cast<unsigned>(key); }
}  // namespace

Session::Session(const Program& program, Host& host) : program_(program), host_(host), runner_(program, *this) {}

void Session::start() { runner_.start(); }

const ScreenState* Session::find(std::string_view screen) const {
    for (const auto& s : screens_)
        if (s->declared().name == screen) return s.get();
    if (box_ && box_->declared().name == screen) return box_.get();
    return nullptr;
}

// ---------------------------------------------------------------- input

[[gnu::hot]] ScreenState* Session::input_target(std::string_view screen) {
    // Input for any screen other than the active one is dropped, as is all input after the end or
    // while a launch failure shown by the host is pending.
    if (ended_ || failure_ == Failure::reported || !active_ || active_->declared().name != screen) return nullptr;
    return active_;
}

[[gnu::hot]] void Session::pointer_move(std::string_view screen, int x, int y) {
    ScreenState* s = input_target(screen);
    if (!s) return;
    Look before = look_of(*s);
    const ElementSpec* over = s->button_at(x, y);
    // Records whether the pointer is still over the button it went down on, so leaving the button
    // and coming back changes the look without ending the press.
    if (s->pointer_held) s->pointer_over_held = over == s->pointer_held;
    redraw_changes(*s, before);
    // The move event is sent after the redraw, for whatever button is under the pointer, held or
    // not.
    if (over) dispatch(*s, *over, Event::OnPointerMove);
}

void Session::pointer_down(std::string_view screen, int x, int y) {
    ScreenState* s = input_target(screen);
    // A second pointer press while one is held is ignored, and so is a press that misses every
    // button.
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
    // The click counts only if the pointer comes up over the button it went down on. Press state
    // is cleared and redrawn before the dispatch, because the runner may switch screens during it.
    bool over = s->button_at(x, y) == b;
    s->pointer_held = nullptr;
    s->pointer_over_held = false;
    redraw_changes(*s, before);
    if (over) dispatch(*s, *b, Event::OnClick);
}

void Session::key_down(std::string_view screen, Key key, Modifiers modifiers, Repeat repeat) {
    bool fresh = false;
    // keys_down_ is updated even when no screen takes the input, so later repeats of this key are
    // still known to be the same press.
    if (!(keys_down_ & bit(key))) {
        keys_down_ |= bit(key);
        // First seen repeating: held since before our screen had the keyboard.
        if (repeat == Repeat::yes) keys_held_before_ |= bit(key);
        else fresh = true;
    }
    ScreenState* s = input_target(screen);
    if (!s || (keys_held_before_ & bit(key))) return;
    switch (key) {
    // Tab and the arrows act on repeats too, so holding them keeps moving focus. Enter, Escape,
    // Space and Alt+F4 act only on a fresh press.
    case Key::tab: move_focus(*s, modifiers.shift ? &Focus::previous : &Focus::next); break;
    case Key::enter:
    case Key::keypad_enter:
        if (fresh)
            if (const ElementSpec* b = s->focus.focused()) dispatch(*s, *b, Event::OnClick);
        break;
    case Key::escape:
        if (fresh && s == box_.get()) failure_dismissed();
        break;
    case Key::space:
        // The empty KeySource marks the press as the keyboard's. Its release in key_up turns it
        // into a click.
        if (fresh) start_press(*s, {});
        break;
    case Key::f4:
        if (fresh && modifiers.alt) close_requested();
        break;
    case Key::up: move_toward(*s, Direction::up); break;
    case Key::down: move_toward(*s, Direction::down); break;
    case Key::left: move_toward(*s, Direction::left); break;
    case Key::right: move_toward(*s, Direction::right); break;
    }
}

// Space, A or Start going down: the focused button looks pressed.
void Session::start_press(ScreenState& s, KeySource source) {
    // Only one press at a time: a pointer press or another key press blocks it, and so does having
    // no focused button.
    if (s.pointer_held || s.key_held || !s.focus.focused()) return;
    Look before = look_of(s);
    s.key_held = s.focus.focused();
    s.key_held_by = source;
    redraw_changes(s, before);
}

// The same control coming up: a click, if the focus stayed.
void Session::end_press(ScreenState& s, KeySource source) {
    // Only the source that began the press can end it, so releasing a pad's A does not end a press
    // begun with Space.
    if (!s.key_held || s.key_held_by != source) return;
    Look before = look_of(s);
    const ElementSpec* b = s.key_held;
    s.key_held = nullptr;
    redraw_changes(s, before);
    // No click if focus moved while the key was down; moving focus also clears key_held on its
    // own.
    if (b == s.focus.focused()) dispatch(s, *b, Event::OnClick);
}

void Session::key_up(std::string_view screen, Key key) {
    // A release counts wherever it is reported: it may reach the screen that
    // was active when the key went down.
    keys_down_ &= ~bit(key);
    keys_held_before_ &= ~bit(key);
    ScreenState* s = input_target(screen);
    if (s && key == Key::space) end_press(*s, {});
}

void Session::keyboard_in(std::string_view screen) {
    keyboard_ = screen;
    // Releases made elsewhere never came: what is still held repeats.
    keys_down_ = keys_held_before_ = 0;
    // What a pad holds now was pressed while another program had the keyboard.
    for (Pad& p : pads_) p.held_before = p.down, p.direction_held_before = p.direction.has_value();
    // The active screen keeps the keyboard: the screen beneath the box, or
    // one on its way out, gives it back.
    if (!ended_ && active_ && active_->declared().name != screen) host_.ActivateWindow(*active_);
}

void Session::keyboard_out(std::string_view screen) {
    // Loss reported for a window that is not the recorded keyboard owner is ignored. Only key
    // presses are cancelled here; a pointer press stays.
    if (keyboard_ != screen) return;
    keyboard_.clear();
    cancel_key_presses();
}

void Session::cancel_key_presses() {
    if (!active_ || !active_->key_held) return;
    Look before = look_of(*active_);
    active_->key_held = nullptr;
    redraw_changes(*active_, before);
}

// ---------------------------------------------------------------- controllers

ScreenState* Session::pad_target() {
    // Pads act only while one of our windows has the keyboard.
    if (keyboard_.empty() || !active_) return nullptr;
    return input_target(active_->declared().name);
}

Session::Pad* Session::find_pad(int id) {
    for (Pad& p : pads_)
        if (p.id == id) return &p;
    return nullptr;
}

void Session::pad_state(int id, const PadState& state, Millis now) {
    // A detached state is handled as removal.
    if (!state.attached) return pad_removed(id);
    std::optional<Direction> direction = direction_of(state);
    Pad* p = find_pad(id);
    if (!p) {
        // Connected now: what it holds was pressed before, and does nothing
        // until released.
        pads_.push_back({.id = id,
                         .down = state.down,
                         .held_before = state.down,
                         .direction = direction,
                         .direction_held_before = direction.has_value()});
        return;
    }
    constexpr PadControl buttons[] = {PadControl::a, PadControl::b, PadControl::start, PadControl::left_shoulder,
                                      PadControl::right_shoulder};
    for (PadControl control : buttons) {
        // A click may end the program, or start a level and let the pads go.
        p = find_pad(id);
        if (!p || ended_) return;
        // XOR of old and new masks picks out only the buttons that changed.
        if ((p->down ^ state.down) & PadState::bit(control)) pad_control(*p, control, state.held(control));
    }
    p = find_pad(id);
    if (!p || ended_) return;
    p->down = state.down;
    // An unchanged direction keeps its repeat timer running.
    if (direction == p->direction) return;
    p->direction = direction;
    ScreenState* s = pad_target();
    // Taken while the keyboard is elsewhere: held from before when it comes back.
    p->direction_held_before = !s && direction;
    // The first repeat comes pad_repeat_delay after the change. Later ones come every
    // pad_repeat_interval, driven by tick.
    p->next_repeat = now + pad_repeat_delay;
    if (direction && s) move_toward(*s, *direction);
}

// One of the pad's buttons went down or up.
void Session::pad_control(Pad& p, PadControl control, bool down) {
    std::uint32_t b = PadState::bit(control);
    KeySource source{.pad = p.id, .button = static_cast<int>(control)};
    ScreenState* s = pad_target();
    bool held_before = p.held_before & b;
    if (!down) {
        p.down &= ~b;
        p.held_before &= ~b;
        // Releasing a control pressed before does not end any press; it only clears the
        // held-before bit so the next press counts.
        if (s && !held_before) end_press(*s, source);
        return;
    }
    p.down |= b;
    if (!s || held_before) return;
    switch (control) {
    case PadControl::a:
    case PadControl::start: start_press(*s, source); break;
    case PadControl::left_shoulder: move_focus(*s, &Focus::previous); break;
    case PadControl::right_shoulder: move_focus(*s, &Focus::next); break;
    default: break;  // B: no screen has a way back
    }
}

void Session::pad_removed(int id) {
    for (auto it = pads_.begin(); it != pads_.end(); ++it) {
        if (it->id != id) continue;
        pads_.erase(it);
        break;
    }
    // A press held by the removed pad would never see its release, so it is dropped without a
    // click.
    if (active_ && active_->key_held && active_->key_held_by.pad == id) {
        Look before = look_of(*active_);
        active_->key_held = nullptr;
        redraw_changes(*active_, before);
    }
}

[[gnu::hot]] std::optional<Millis> Session::next_tick() const {
    std::optional<Millis> next;
    if (keyboard_.empty()) return next;
    for (const Pad& p : pads_)
        if (p.direction && !p.direction_held_before && (!next || p.next_repeat < *next)) next = p.next_repeat;
    return next;
}

[[gnu::hot]] void Session::tick(Millis now) {
    ScreenState* s = pad_target();
    if (!s) return;
    for (Pad& p : pads_) {
        if (!p.direction || p.direction_held_before || now < p.next_repeat) continue;
        move_toward(*s, *p.direction);
        p.next_repeat += pad_repeat_interval;
        // When ticks fall behind, the schedule restarts from now instead of firing a burst.
        // Example: next_repeat 1000, interval 100, now 1350: 1100 is still at or before 1350, so
        // the next repeat is at 1450.
        if (p.next_repeat <= now) p.next_repeat = now + pad_repeat_interval;
    }
}

void Session::focus_taken(std::string_view screen, std::string_view button) {
    ScreenState* s = input_target(screen);
    const ElementSpec* b = s ? s->declared().find(button) : nullptr;
    // Ignores unknown names, elements that are not buttons, and focus that is already there.
    // Moving focus drops any key press.
    if (!b || b->kind != ElementKind::button || s->focus.focused() == b) return;
    Look before = look_of(*s);
    s->key_held = nullptr;
    s->focus.focus(*b);
    redraw_changes(*s, before);
}

void Session::set_scale(std::string_view screen, Scale scale) {
    // Applies to every state with that name, active or not, and to the failure box.
    for (auto& s : screens_)
        if (s->declared().name == screen) s->scale = scale;
    if (box_ && box_->declared().name == screen) box_->scale = scale;
}

void Session::click(std::string_view screen, std::string_view button) {
    ScreenState* s = input_target(screen);
    if (!s) return;
    const ElementSpec* b = s->declared().find(button);
    // Clicks a button by name on the active screen only; names that are not buttons are ignored.
    if (b && b->kind == ElementKind::button) dispatch(*s, *b, Event::OnClick);
}

void Session::move_toward(ScreenState& s, Direction toward) {
    Look before = look_of(s);
    s.focus.move(toward);
    if (s.focus.focused() != before.focused) s.key_held = nullptr;
    redraw_changes(s, before);
}

// step is a Focus member such as next or previous, called on this screen's focus.
void Session::move_focus(ScreenState& s, void (Focus::*step)()) {
    Look before = look_of(s);
    (s.focus.*step)();
    if (s.focus.focused() != before.focused) s.key_held = nullptr;
    redraw_changes(s, before);
}

void Session::close_requested() {
    // While a failure is pending, a close request dismisses it instead of closing the program.
    if (failure_ != Failure::none) failure_dismissed();
    else runner_.close_requested();
}

[[gnu::hot]] void Session::dispatch(ScreenState& s, const ElementSpec& button, Event event) {
    // Any click on the box is taken as OK and dismisses it. No event from the box ever reaches the
    // runner.
    if (&s == box_.get()) {
        if (event == Event::OnClick) failure_dismissed();  // OK
        return;
    }
    runner_.dispatch(s.declared().name, button.name, event);
}

// ---------------------------------------------------------------- the failure box

bool Session::open_failure_box(const LaunchResult& failure, const MeasureAt& measure) {
    if (ended_) return false;
    box_declared_ = std::make_unique<FailureBox>(program_.name, launch_failure_message(failure), measure);
    box_ = std::make_unique<ScreenState>(box_declared_->declared());
    // box_over_ remembers the screen to return to when the box goes away.
    box_over_ = active_;
    // Modal: input counts only on the box, and a key still held from the
    // press that launched does nothing there until released.
    active_ = box_.get();
    hold_all_as_held_before();
    failure_ = Failure::box_open;
    if (host_.ShowWindow(*box_)) {
        announce_shown(*box_);
        return true;
    }
    // The window could not be shown: the previous active screen comes back. If the runner ended
    // meanwhile, nothing is left to wait for the box.
    failure_ = Failure::none;
    active_ = box_over_;
    box_over_ = nullptr;
    if (runner_.ended()) end_now();
    return false;
}

void Session::failure_dismissed() {
    if (failure_ == Failure::none) return;
    // Only an open box has our own window to hide. A reported failure was shown by the host.
    bool shown = failure_ == Failure::box_open;
    failure_ = Failure::none;
    if (shown) {
        cancel_presses(*box_);
        active_ = box_over_;
        box_over_ = nullptr;
        host_.HideWindow(*box_);
        host_.Announce(*box_, nullptr, AccessibleChange::hidden);
    }
    // The runner ended as it reported; the end waited for the box.
    if (runner_.ended()) end_now();
}

// Its buttons are drawn unpressed again, hidden or not: a host showing the
// press on a control of its own takes it off there.
void Session::cancel_presses(ScreenState& s) {
    Look before = look_of(s);
    s.cancel_presses();
    redraw_changes(s, before);
}

void Session::hold_all_as_held_before() {
    // Everything held now is ignored by the screen about to take input until it is released.
    keys_held_before_ = keys_down_;
    for (Pad& p : pads_) p.held_before = p.down, p.direction_held_before = p.direction.has_value();
}

[[gnu::hot]] void Session::redraw_changes(const ScreenState& s, Look before) {
    Look now = look_of(s);
    // Up to four elements may change. Duplicates are skipped so each is redrawn once. Example:
    // press and focus both move from A to B, giving A, B, A, B, so A and B are each redrawn once.
    const ElementSpec* changed[] = {before.pressed != now.pressed ? before.pressed : nullptr,
                                    before.pressed != now.pressed ? now.pressed : nullptr,
                                    before.focused != now.focused ? before.focused : nullptr,
                                    before.focused != now.focused ? now.focused : nullptr};
    for (std::size_t i = 0; i < std::size(changed); ++i) {
        const ElementSpec* e = changed[i];
        bool repeated = false;
        for (std::size_t j = 0; j < i; ++j) repeated = repeated || changed[j] == e;
        if (e && !repeated) host_.Redraw(s, *e);
    }
    // Focus is announced only when it lands on a new button, not when it is lost.
    if (now.focused && now.focused != before.focused) host_.Announce(s, now.focused, AccessibleChange::focus);
}

AccessibleScreen Session::describe(const ScreenState& s, Rect window) const {
    return describe_accessible(s, window, {.dialog = is_dialog(s), .active = &s == active_, .flow = &program_.flow});
}

void Session::announce_shown(const ScreenState& s) {
    host_.Announce(s, nullptr, AccessibleChange::shown);
    if (const ElementSpec* focused = s.focus.focused()) host_.Announce(s, focused, AccessibleChange::focus);
}

// ---------------------------------------------------------------- the game's actions

bool Session::ShowScreen(std::string_view screen) {
    ScreenState* s = nullptr;
    // An existing state is reused, so focus and texts survive hiding and showing again. Otherwise
    // one is made from the program's spec, and an unknown name fails.
    for (auto& existing : screens_)
        if (existing->declared().name == screen) s = existing.get();
    if (!s) {
        const ScreenSpec* declared = program_.find_screen(screen);
        if (!declared) return false;
        screens_.push_back(std::make_unique<ScreenState>(*declared));
        s = screens_.back().get();
    }
    // If the window fails, the active screen stays as it was, but a newly made state stays in
    // screens_.
    if (!host_.ShowWindow(*s)) return false;
    // Presses on the previous active screen are cancelled, so none is left drawn pressed.
    if (active_ && active_ != s) cancel_presses(*active_);
    active_ = s;
    // Keys and pad controls held now were pressed for the screen before this one.
    hold_all_as_held_before();
    announce_shown(*s);
    return true;
}

void Session::HideScreen(std::string_view screen) {
    for (auto& s : screens_) {
        if (s->declared().name != screen) continue;
        cancel_presses(*s);
        host_.HideWindow(*s);
        host_.Announce(*s, nullptr, AccessibleChange::hidden);
        // Hiding the active screen leaves none active; input is then dropped until another is
        // shown.
        if (active_ == s.get()) active_ = nullptr;
    }
}

[[gnu::hot]] void Session::SetText(std::string_view screen, std::string_view element, std::string_view text) {
    for (auto& s : screens_)
        if (s->declared().name == screen && s->set_text(element, text)) {
            const ElementSpec& label = *s->declared().find(element);
            host_.Redraw(*s, label);
            host_.Announce(*s, &label, AccessibleChange::text);
        }
}

LaunchResult Session::LaunchProgram(std::string_view command_line, ShowMode mode) {
    return host_.StartProcess(command_line, mode);
}

// The host shows a box (the system's, or ours through open_failure_box) and
// returns at once; the screens take no input meanwhile.
void Session::ReportLaunchFailure(const LaunchResult& failure) {
    if (active_) cancel_presses(*active_);
    // Failure::reported makes input_target drop all input until failure_dismissed.
    failure_ = Failure::reported;
    host_.ShowLaunchFailure(failure);
}

void Session::EndProgram(int) {
    // The argument is unused; the exit status comes from runner_.exit_status(). While a failure is
    // pending, the end waits for failure_dismissed, or for open_failure_box failing to show its
    // window.
    if (failure_ == Failure::none) end_now();
}

void Session::end_now() {
    // Ending happens once; later calls do nothing.
    if (ended_) return;
    ended_ = true;
    active_ = nullptr;
    host_.CloseAllWindows(runner_.exit_status());
}

}  // namespace screens
