// A question asked of a library that may fail badly (crash, abort, hang) when
// memory runs short, answered in a child process, so that such a failure
// ends the child and never the program. POSIX only.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace screens {

// The answer of question, run in a forked child with its standard error
// sent to /dev/null; nothing if the child could not start, failed, threw,
// died or took longer than limit (it is then killed). The child dies with
// the thread that asked. The child shares the
// program's memory as it was at the fork and ends with _exit, so it must
// touch nothing that another thread could hold locked: the libraries it
// calls run in children only.
std::optional<std::string> ask_in_child(const std::function<std::string()>& question,
                                        std::chrono::milliseconds limit);

// For a program on its way out: the questions under way get no answer at
// once (their children are killed), and so do later ones, until asking
// again is allowed (with false). The end of a program never waits for a
// look-up it no longer needs.
void stop_asking_children(bool stop = true);

// For a program ending at once (a signal, the display lost): the child
// under way, if any, is killed and reaped before this returns, so nothing of
// the program is left when it exits. Safe in a signal handler.
void end_children_now();

}  // namespace screens
