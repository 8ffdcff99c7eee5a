// Starting a level program on Linux: looked for in the given folder only,
// argument zero is the bare program word with nothing after it, and the child
// gets a session of its own and none of our descriptors beyond 0-2.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "screens/x11/launcher.h"

// The launcher's posix_spawn set-up calls: defined in this binary, they stand
// in for the C library's and reach it through RTLD_NEXT, unless a test has
// named one to fail with an error.
namespace {
const char* failing_call = nullptr;
// The error the named call returns. These calls report errors by their return value, not through
// errno.
int failing_error = 0;
}  // namespace

// Defines an extern "C" function under the C library's name, so the launcher's calls bind here.
// When the call is not the failing one, dlsym(RTLD_NEXT) finds the next definition in search
// order; that lookup happens once, on first use, and is cached in a function-local static. The
// failure check comes first, so a failing call never reaches the real one.
#define PASS_OR_FAIL(name, params, args)                                                 \
    extern "C" int name params noexcept {                                                \
        if (failing_call && std::strcmp(failing_call, #name) == 0) return failing_error; \
        static auto next = reinterpret_cast<int(*) params>(dlsym(RTLD_NEXT, #name));     \
        return next args;                                                                \
    }
// posix_spawn itself is not replaced, so a start still really happens when no call is made to
// fail.
PASS_OR_FAIL(posix_spawnattr_init, (posix_spawnattr_t * a), (a))
PASS_OR_FAIL(posix_spawnattr_setsigmask, (posix_spawnattr_t * a, const sigset_t* s), (a, s))
PASS_OR_FAIL(posix_spawnattr_setsigdefault, (posix_spawnattr_t * a, const sigset_t* s), (a, s))
PASS_OR_FAIL(posix_spawnattr_setflags, (posix_spawnattr_t * a, short f), (a, f))
PASS_OR_FAIL(posix_spawn_file_actions_init, (posix_spawn_file_actions_t * f), (f))
PASS_OR_FAIL(posix_spawn_file_actions_addclosefrom_np, (posix_spawn_file_actions_t * f, int from), (f, from))
PASS_OR_FAIL(posix_spawn_file_actions_addchdir_np, (posix_spawn_file_actions_t * f, const char* dir), (f, dir))
#undef PASS_OR_FAIL

namespace screens {
namespace {

namespace fs = std::filesystem;

// The compiled stand-in is built beside this test binary.
fs::path standin_program() { return fs::read_symlink("/proc/self/exe").parent_path() / "level_stand_in"; }

// mkdtemp rewrites the six X's of the pattern in place, hence pattern.data(). The folder and
// everything in it are removed on destruction, with errors ignored so the destructor never throws.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "launcher-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

void write_file(const fs::path& file, const std::string& bytes, fs::perms mode) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the permissions are set.
    std::ofstream(file, std::ios::binary) << bytes;
    fs::permissions(file, mode);
}

void install_standin(const fs::path& file, fs::perms mode = fs::perms::owner_all) {
    // copy_file throws if the target exists, so each case installs into a fresh folder. The
    // default mode, owner_all, lets the owner execute the copy.
    fs::copy_file(standin_program(), file);
    fs::permissions(file, mode);
}

// Waits for a child we started, killing it if it outstays the bound.
int reap(long pid) {
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        // WNOHANG polling lets the loop enforce the bound. waitpid gives 0 while the child runs,
        // the pid once it has ended, and a negative value if it is not our child or waiting fails.
        pid_t r = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            // The blocking wait after the kill reaps the child, so no zombie remains. The status
            // then reports the kill.
            kill(static_cast<pid_t>(pid), SIGKILL);
            waitpid(static_cast<pid_t>(pid), &status, 0);
            ADD_FAILURE() << "the started program did not finish within 10 s";
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The stand-in's record: key=value lines, one block per run, each ending in "end".
struct Record {
    int runs = 0;
    std::map<std::string, std::string> last;
};

Record read_record(const fs::path& file) {
    Record r;
    // A missing record file reads as zero runs, which tests use as proof that nothing started.
    std::ifstream in(file);
    std::map<std::string, std::string> block;
    for (std::string line; std::getline(in, line);) {
        if (line == "end") {
            ++r.runs;
            r.last = block;
            block.clear();
        } else if (auto eq = line.find('='); eq != std::string::npos) {
            // The line is split at its first '=', so a value may itself contain '='. A key
            // repeated within one block keeps its last value.
            block[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return r;
}

// Opens a descriptor without close-on-exec for the duration of a launch.
struct LeakyDescriptor {
    // Opened without O_CLOEXEC, so the descriptor would survive exec unless the launcher closes
    // it. A failed open leaves -1, which is never closed.
    int fd = open("/dev/null", O_RDONLY);
    ~LeakyDescriptor() {
        if (fd >= 0) close(fd);
    }
};

struct StartCase {
    std::string name;
    std::string file_name;  // the stand-in's name in the folder
    std::string command_line;
};

TEST(LaunchFrom, StartsTheProgramBareInItsOwnSession) {
    ASSERT_TRUE(fs::exists(standin_program())) << "no stand-in program at " << standin_program();
    const StartCase cases[] = {
        {"plain name", "Level1.exe", "Level1.exe"},
        {"trailing blank adds no argument", "Level3.exe", "Level3.exe "},
        {"later words are not passed", "Level4.exe", "Level4.exe  -x y"},
        {"leading blank", "Level2.exe", " Level2.exe"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case keeps one case's record out of another's.
        TempDir dir;
        install_standin(dir.path / c.file_name);
        LeakyDescriptor leaky;
        ASSERT_GE(leaky.fd, 3);

        // Only the folder and the whole command line are given; the launcher picks the program
        // word itself.
        LaunchResult result = launch_from(dir.path.string(), c.command_line);
        ASSERT_TRUE(result.started) << result.reason;
        EXPECT_GT(result.process_id, 0);
        EXPECT_EQ(result.program, c.file_name);
        EXPECT_EQ(result.path, (dir.path / c.file_name).string());
        // The child is reaped before its record is read, so the record is complete.
        int status = reap(result.process_id);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

        Record record = read_record(dir.path / (c.file_name + ".record"));
        ASSERT_EQ(record.runs, 1);
        // An argc of 1 and a bare argv0 show that no later word, blank or full path reached the
        // program.
        EXPECT_EQ(record.last["argc"], "1");
        EXPECT_EQ(record.last["argv0"], c.file_name);
        EXPECT_EQ(record.last["pid"], std::to_string(result.process_id));
        // A sid equal to the pid means the child leads its own session. The next check confirms
        // this differs from ours.
        EXPECT_EQ(record.last["sid"], record.last["pid"]) << "not the leader of a session of its own";
        EXPECT_NE(record.last["sid"], std::to_string(getsid(0)));
        // fds is the child's comma-separated list of open descriptors. Any number above 2, such as
        // leaky.fd, is one of ours leaked.
        std::stringstream fds(record.last["fds"]);
        for (std::string fd; std::getline(fds, fd, ',');)
            EXPECT_LE(std::stoi(fd), 2) << "inherited descriptor " << fd << " (ours: " << leaky.fd << ")";
    }
}

TEST(LaunchFrom, StartsAScriptWithAnInterpreterLine) {
    TempDir dir;
    // The kernel hands the script its path as $0, so only the argument count is ours to check.
    write_file(dir.path / "Level2.exe", "#!/bin/sh\necho \"$#\" > \"$0.record\"\n", fs::perms::owner_all);
    LaunchResult result = launch_from(dir.path.string(), "Level2.exe ");
    ASSERT_TRUE(result.started) << result.reason;
    int status = reap(result.process_id);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::ifstream in(dir.path / "Level2.exe.record");
    std::string count;
    in >> count;
    // A count of "0" shows that the trailing blank passed no empty argument.
    EXPECT_EQ(count, "0");
}

// A folder that lacks a startable Level3.exe, and the reason the system gives.
struct FailCase {
    std::string name;
    std::function<void(const fs::path& dir)> prepare;
    std::string reason;
};

TEST(LaunchFrom, ReportsWhyAProgramCannotStart) {
    // Built from a braced list so the embedded NUL bytes stay in the string; a string literal
    // would end at the first one.
    const std::string random_bytes = {'\x13', '\x9c', '\x00', '\xfe', 'P', 'K', '\x7f', '\x01', '\x42', '\x00'};
    // Each prepare leaves Level3.exe absent or unstartable. The expected reasons are the system's
    // texts for the error each case raises.
    const FailCase cases[] = {
        {"absent", [](const fs::path&) {}, "No such file or directory"},
        {"not executable", [](const fs::path& d) { install_standin(d / "Level3.exe", fs::perms(0644)); },
         "Permission denied"},
        {"a folder", [](const fs::path& d) { fs::create_directory(d / "Level3.exe"); }, "Permission denied"},
        {"text without an interpreter line",
         [](const fs::path& d) { write_file(d / "Level3.exe", "echo started > started\n", fs::perms::owner_all); },
         "Exec format error"},
        {"random bytes",
         [&](const fs::path& d) { write_file(d / "Level3.exe", random_bytes, fs::perms::owner_all); },
         "Exec format error"},
    };
    ASSERT_TRUE(fs::exists(standin_program())) << "no stand-in program at " << standin_program();
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.prepare(dir.path);
        LaunchResult result = launch_from(dir.path.string(), "Level3.exe ");
        EXPECT_FALSE(result.started);
        // A wrongly started child is reaped so that it does not outlive the test.
        if (result.started) reap(result.process_id);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(result.program, "Level3.exe");
        EXPECT_EQ(result.path, (dir.path / "Level3.exe").string());
        EXPECT_FALSE(fs::exists(dir.path / "Level3.exe.record"));
        // A shell running the text file would have created "started"; its absence shows there was
        // no fallback to a shell.
        EXPECT_FALSE(fs::exists(dir.path / "started")) << "the file was run by a shell";
    }
}

// Restores an environment variable or the working folder when a case ends.
struct Restore {
    // The undo runs when the scope ends, even if an assertion returns early. Returning Restore as
    // a prvalue relies on guaranteed copy elision, so only one object, and one undo, exists.
    std::function<void()> undo;
    ~Restore() { undo(); }
};

TEST(LaunchFrom, LooksNowhereButTheGivenFolder) {
    ASSERT_TRUE(fs::exists(standin_program())) << "no stand-in program at " << standin_program();
    struct Case {
        std::string name;
        std::function<Restore(const fs::path& elsewhere)> place;
    } cases[] = {
        {"only in the working folder",
         [](const fs::path& elsewhere) {
             fs::path before = fs::current_path();
             fs::current_path(elsewhere);
             return Restore{[before] { fs::current_path(before); }};
         }},
        {"only on PATH",
         [](const fs::path& elsewhere) {
             const char* old = std::getenv("PATH");
             std::string before = old ? old : "";
             setenv("PATH", (elsewhere.string() + ":" + before).c_str(), 1);
             return Restore{[before] { setenv("PATH", before.c_str(), 1); }};
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir, elsewhere;
        install_standin(elsewhere.path / "Level3.exe");
        LaunchResult result;
        {
            // The inner scope restores the folder or PATH before any assertion runs.
            Restore restore = c.place(elsewhere.path);
            result = launch_from(dir.path.string(), "Level3.exe");
        }
        EXPECT_FALSE(result.started);
        if (result.started) reap(result.process_id);
        EXPECT_EQ(result.reason, "No such file or directory");
        // Zero runs in the elsewhere folder shows that copy was never executed.
        EXPECT_EQ(read_record(elsewhere.path / "Level3.exe.record").runs, 0);
    }
}

TEST(LaunchFrom, RefusesNamesThatReachOutsideTheFolder) {
    ASSERT_TRUE(fs::exists(standin_program())) << "no stand-in program at " << standin_program();
    TempDir parent;
    fs::path dir = parent.path / "game";
    fs::create_directory(dir);
    fs::create_directory(dir / "sub");
    // There is one copy above the game folder and one below it, reachable from it as "../x" and
    // "sub/x".
    install_standin(parent.path / "x");
    install_standin(dir / "sub" / "x");
    // Besides the relative escapes, the refused list includes the absolute path of a real copy, a
    // system program, the dot names, and empty or blank lines.
    const std::string refused[] = {"../x", "sub/x", (parent.path / "x").string(), "/bin/true", "..", ".", "", "  "};
    for (const std::string& command_line : refused) {
        SCOPED_TRACE("[" + command_line + "]");
        LaunchResult result = launch_from(dir.string(), command_line);
        EXPECT_FALSE(result.started);
        if (result.started) reap(result.process_id);
        EXPECT_NE(result.reason, "");
        // An empty path shows the name was refused before it was joined to the folder.
        EXPECT_EQ(result.path, "") << "a refused name must not be turned into a path";
    }
    EXPECT_EQ(read_record(parent.path / "x.record").runs, 0);
    EXPECT_EQ(read_record(dir / "sub" / "x.record").runs, 0);
}

TEST(LaunchFrom, StartsTheProgramWithItsOwnFolderAsWorkingFolder) {
    ASSERT_TRUE(fs::exists(standin_program())) << "no stand-in program at " << standin_program();
    // Folder names as a player's disk may have them.
    for (const std::string name : {"game", "Tovik's Adventure", "caf\xE9 \xFF"}) {
        SCOPED_TRACE(name);
        TempDir parent, elsewhere;
        const fs::path dir = parent.path / name;
        fs::create_directory(dir);
        install_standin(dir / "Level2.exe");
        const fs::path before = fs::current_path();
        LaunchResult result;
        {
            // Our working folder is moved elsewhere, so the child's folder can match dir only if
            // the launcher sets it for the child. The check below shows ours stayed put.
            fs::current_path(elsewhere.path);
            Restore restore{[before] { fs::current_path(before); }};
            result = launch_from(dir.string(), "Level2.exe");
            EXPECT_EQ(fs::current_path(), elsewhere.path) << "our own working folder changed";
        }
        ASSERT_TRUE(result.started) << result.reason;
        reap(result.process_id);
        Record record = read_record(dir / "Level2.exe.record");
        ASSERT_EQ(record.runs, 1);
        // Compared in canonical form, since the folder's path may pass through links while the
        // child's reported folder is compared as resolved.
        EXPECT_EQ(record.last["cwd"], fs::canonical(dir).string());
    }
}

// What the program sets for itself stays with it: the level gets the
// environment the player started it with, and a variable the player set is
// never overridden.
TEST(LaunchFrom, TheLevelGetsThePlayersEnvironmentUnchanged) {
    ASSERT_TRUE(fs::exists(standin_program())) << "no stand-in program at " << standin_program();
    unsetenv("TOVIK_TEST_OURS");
    setenv("TOVIK_TEST_PLAYERS", "the player's", 1);
    Restore restore{[] { unsetenv("TOVIK_TEST_OURS"); unsetenv("TOVIK_TEST_PLAYERS"); }};
    // Constructed after the player's variable is set and before set_for_us runs. The level is
    // expected to receive this earlier environment.
    PlayerEnvironment player;
    PlayerEnvironment::set_for_us("TOVIK_TEST_OURS", "ours");
    // The player's own value must win: set_for_us leaves an already set variable alone.
    PlayerEnvironment::set_for_us("TOVIK_TEST_PLAYERS", "ours");
    EXPECT_STREQ(std::getenv("TOVIK_TEST_OURS"), "ours");
    EXPECT_STREQ(std::getenv("TOVIK_TEST_PLAYERS"), "the player's");

    TempDir dir;
    install_standin(dir.path / "Level1.exe");
    LaunchResult result = launch_from(dir.path.string(), "Level1.exe", player.get());
    ASSERT_TRUE(result.started) << result.reason;
    reap(result.process_id);
    Record record = read_record(dir.path / "Level1.exe.record");
    ASSERT_EQ(record.runs, 1);
    // The variable set only for us must not reach the level, while PATH passes through unchanged.
    EXPECT_EQ(record.last.count("env.TOVIK_TEST_OURS"), 0u);
    EXPECT_EQ(record.last["env.TOVIK_TEST_PLAYERS"], "the player's");
    EXPECT_EQ(record.last["env.PATH"], std::getenv("PATH"));
}

// Each set-up call of the start in turn fails: nothing starts, and the reason
// says what could not be done and why.
TEST(LaunchFrom, FailsWhenItsStartCannotBeSetUp) {
    ASSERT_TRUE(fs::exists(standin_program())) << "no stand-in program at " << standin_program();
    struct Case {
        const char* call;
        int error;
        std::string reason;
    } cases[] = {
        {"posix_spawnattr_init", ENOMEM, "its start could not be prepared (Cannot allocate memory)"},
        {"posix_spawn_file_actions_init", ENOMEM, "its start could not be prepared (Cannot allocate memory)"},
        {"posix_spawnattr_setsigmask", EINVAL, "it could not be given its own session and signals (Invalid argument)"},
        {"posix_spawnattr_setsigdefault", EINVAL, "it could not be given its own session and signals (Invalid argument)"},
        {"posix_spawnattr_setflags", EINVAL, "it could not be given its own session and signals (Invalid argument)"},
        {"posix_spawn_file_actions_addclosefrom_np", ENOMEM,
         "our open descriptors could not be kept from it (Cannot allocate memory)"},
        {"posix_spawn_file_actions_addchdir_np", ENOMEM,
         "its folder could not be made its working folder (Cannot allocate memory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        TempDir dir;
        install_standin(dir.path / "Level1.exe");
        LaunchResult result;
        {
            failing_call = c.call;
            failing_error = c.error;
            // failing_call is cleared on scope exit so later cases and tests go through.
            // failing_error needs no reset, since it is read only when a name matches.
            Restore restore{[] { failing_call = nullptr; }};
            result = launch_from(dir.path.string(), "Level1.exe");
        }
        EXPECT_FALSE(result.started);
        if (result.started) reap(result.process_id);
        EXPECT_EQ(result.reason, c.reason);
        // Unlike a refused name, a set-up failure still reports the path that would have been
        // started.
        EXPECT_EQ(result.path, (dir.path / "Level1.exe").string());
        EXPECT_EQ(read_record(dir.path / "Level1.exe.record").runs, 0);
    }
    // And with nothing failing, the same start goes ahead.
    TempDir dir;
    install_standin(dir.path / "Level1.exe");
    LaunchResult result = launch_from(dir.path.string(), "Level1.exe");
    ASSERT_TRUE(result.started) << result.reason;
    reap(result.process_id);
    EXPECT_EQ(read_record(dir.path / "Level1.exe.record").runs, 1);
}

TEST(LaunchFrom, RefusesWhenTheFolderIsUnknown) {
    LaunchResult result = launch_from("", "Level1.exe");
    EXPECT_FALSE(result.started);
    EXPECT_NE(result.reason, "");
    // A relative folder would name another place once the level runs in it.
    ASSERT_TRUE(fs::exists(standin_program())) << "no stand-in program at " << standin_program();
    TempDir dir;
    install_standin(dir.path / "Level1.exe");
    const fs::path before = fs::current_path();
    // From the parent, the relative name resolves to the real folder, yet the launch must still be
    // refused.
    fs::current_path(dir.path.parent_path());
    {
        Restore restore{[before] { fs::current_path(before); }};
        result = launch_from(dir.path.filename().string(), "Level1.exe");
    }
    EXPECT_FALSE(result.started);
    if (result.started) reap(result.process_id);
    EXPECT_NE(result.reason, "");
    // Zero runs confirms that the refusal came before any start.
    EXPECT_EQ(read_record(dir.path / "Level1.exe.record").runs, 0);
}

// The running program's folder comes from a link that readlink may cut short.
TEST(OwnDirectory, ReadsLinkTargetsWholeWhateverTheirLength) {
    TempDir dir;
    // The lengths lie on both sides of several powers of two. A target longer than the buffer
    // readlink is given would otherwise come back cut short without an error.
    for (std::size_t length : {1, 255, 256, 257, 511, 512, 1024, 4095}) {
        std::string target(length, 'a');
        // Slashes every 100 characters make the target a many-part path. The link need not point
        // anywhere, since only its text is read.
        for (std::size_t i = 100; i < length; i += 100) target[i] = '/';
        const fs::path link = dir.path / ("link" + std::to_string(length));
        fs::create_symlink(target, link);
        EXPECT_EQ(link_target(link.c_str()), target) << length;
    }
    // A link that does not exist gives empty text.
    EXPECT_EQ(link_target((dir.path / "absent").c_str()), "");
    EXPECT_EQ(own_directory(), fs::read_symlink("/proc/self/exe").parent_path().string());
}

}  // namespace
}  // namespace screens
