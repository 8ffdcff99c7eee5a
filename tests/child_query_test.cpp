// A question asked in a child: its answer comes back whole, and however the
// child fails, the program goes on with no answer.
#include "screens/child_query.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace screens {
namespace {

using namespace std::chrono_literals;

TEST(ChildQuery, TheAnswerComesBackWhole) {
    const std::string big(200000, 'x');  // more than a pipe holds at once
    EXPECT_EQ(ask_in_child([&] { return std::string("a\0b", 3) + big; }, 10s), std::string("a\0b", 3) + big);
    EXPECT_EQ(ask_in_child([] { return std::string(); }, 10s), "");
}

TEST(ChildQuery, AFailingChildGivesNoAnswerAndLeavesTheProgramRunning) {
    struct Case {
        const char* what;
        std::function<std::string()> question;
    } cases[] = {
        {"crash", [] { std::raise(SIGSEGV); return std::string("never"); }},
        {"abort", [] { std::abort(); return std::string("never"); }},
        {"throw", []() -> std::string { throw std::runtime_error("no"); }},
        {"exit status", [] { _exit(3); return std::string("never"); }},
        {"hang", [] { pause(); return std::string("never"); }},
    };
    for (const Case& c : cases) EXPECT_EQ(ask_in_child(c.question, 2s), std::nullopt) << c.what;
}

}  // namespace
}  // namespace screens
