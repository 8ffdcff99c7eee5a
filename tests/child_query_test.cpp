// A question asked in a child: its answer comes back whole, and however the
// child fails, the program goes on with no answer.
#include "screens/presenter/child_query.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <future>
#include <thread>
#include <vector>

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
        // A crash by the signal's own action, not a sanitizer's handler for it,
        // which would report the crash the test means.
        {"crash", [] { std::signal(SIGSEGV, SIG_DFL); std::raise(SIGSEGV); return std::string("never"); }},
        {"abort", [] { std::abort(); return std::string("never"); }},
        {"throw", []() -> std::string { throw std::runtime_error("no"); }},
        {"exit status", [] { _exit(3); return std::string("never"); }},
        {"hang", [] { pause(); return std::string("never"); }},
    };
    for (const Case& c : cases) EXPECT_EQ(ask_in_child(c.question, 2s), std::nullopt) << c.what;
}

// A program on its way out waits for no question under way, however long
// its limit, and asks no more until allowed again.
TEST(ChildQuery, AProgramGivingUpGetsNoAnswerAtOnce) {
    auto asking = std::async(std::launch::async, [] { return ask_in_child([] { pause(); return std::string("never"); }, 60s); });
    std::this_thread::sleep_for(200ms);
    stop_asking_children();
    // Well before the question's own limit.
    ASSERT_EQ(asking.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(asking.get(), std::nullopt);
    EXPECT_EQ(ask_in_child([] { return std::string("yes"); }, 10s), std::nullopt);
    stop_asking_children(false);
    EXPECT_EQ(ask_in_child([] { return std::string("yes"); }, 10s), "yes");
}

// A program that ends while its child still works (a signal, a level
// started) leaves nothing running.
TEST(ChildQuery, TheChildGoesWithTheProgram) {
    int to_test[2], to_program[2];  // the child's pid for the test; a sign for the program
    ASSERT_EQ(pipe(to_test), 0);
    ASSERT_EQ(pipe(to_program), 0);
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // Asked from a second thread, as start-up asks: the program ends
        // from its main thread while the child waits.
        std::thread([&] {
            ask_in_child(
                [&] {
                    const pid_t me = getpid();
                    (void)!write(to_test[1], &me, sizeof me);
                    (void)!write(to_program[1], &me, sizeof me);
                    pause();
                    return std::string();
                },
                60s);
        }).detach();
        pid_t child = 0;
        (void)!read(to_program[0], &child, sizeof child);
        _exit(0);
    }
    for (int fd : {to_test[1], to_program[0], to_program[1]}) close(fd);
    pid_t child = 0;
    ASSERT_EQ(read(to_test[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    close(to_test[0]);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = kill(child, 0) != 0;
        if (!gone) usleep(10000);
    }
    EXPECT_TRUE(gone) << "the child " << child << " outlived the program";
    if (!gone) kill(child, SIGKILL);
}

// Whatever the child writes to standard error stays out of the program's,
// also when no descriptor is left for the child to open /dev/null with.
TEST(ChildQuery, TheChildWritesNothingToStandardError) {
    for (bool descriptors_left : {true, false}) {
        FILE* seen = std::tmpfile();
        ASSERT_NE(seen, nullptr);
        const pid_t program = fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            dup2(fileno(seen), STDERR_FILENO);
            if (!descriptors_left) {
                // Every descriptor taken but the two the answer's pipe needs.
                std::vector<int> taken;
                for (int fd; (fd = dup(STDIN_FILENO)) >= 0;) taken.push_back(fd);
                if (taken.size() < 2) _exit(3);
                close(taken.back());
                close(taken[taken.size() - 2]);
            }
            auto answer = ask_in_child([] {
                std::fputs("Fontconfig error: a complaint\n", stderr);
                std::fflush(stderr);
                (void)!write(STDERR_FILENO, "raw\n", 4);
                return std::string("yes");
            }, 10s);
            _exit(answer == "yes" ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(program, &status, 0), program);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::fseek(seen, 0, SEEK_END);
        EXPECT_EQ(std::ftell(seen), 0) << "descriptors left: " << descriptors_left;
        std::fclose(seen);
    }
}

}  // namespace
}  // namespace screens
