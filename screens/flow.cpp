#include "screens/flow.h"

namespace screens {

void FlowRunner::start() {
    if (!ended_ && !actions_.ShowScreen(program_.flow.start_screen)) end(exit_no_display);
}

[[gnu::hot]] void FlowRunner::dispatch(std::string_view screen, std::string_view element, Event event) {
    if (ended_) return;
    const ActionList* actions = program_.flow.find(screen, element, event);
    if (!actions) return;
    for (const Action& action : *actions) {
        run(screen, action);
        if (ended_) return;
    }
}

void FlowRunner::close_requested() {
    if (!ended_) end(exit_ok);
}

[[gnu::hot]] void FlowRunner::run(std::string_view screen, const Action& action) {
    switch (action.kind) {
    case ActionKind::show_screen:
        // Without the screen it was going to, the list cannot go on.
        if (!actions_.ShowScreen(action.screen)) end(exit_no_display);
        break;
    case ActionKind::hide_screen: actions_.HideScreen(action.screen); break;
    case ActionKind::set_text: actions_.SetText(screen, action.element, action.text); break;
    case ActionKind::launch_program: {
        // The declared lists ignore the result; a failed start is reported,
        // and the program cannot go on to what the list says next.
        LaunchResult result = actions_.LaunchProgram(action.text, action.show_mode);
        if (!result.started) {
            actions_.ReportLaunchFailure(result);
            end(exit_launch_failed);
        }
        break;
    }
    case ActionKind::end_program: end(exit_ok); break;
    }
}

void FlowRunner::end(int status) {
    ended_ = true;
    exit_status_ = status;
    actions_.EndProgram(status);
}

}  // namespace screens
