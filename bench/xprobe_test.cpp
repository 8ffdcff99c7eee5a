// Faults of the measuring side that would flatter the figures: a child's peak
// memory lifted to the harness's own, and a first frame taken before the
// whole picture shows.
// gtest before Xlib, whose macros (None, Bool) would break gtest's headers.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "bench/xprobe.h"

extern char** environ;

namespace {

using namespace xprobe;

TEST(Launcher, ReportsTheProgramsOwnPeakMemoryNotTheHarnesss) {
    // The kernel carries a process's peak across exec from the process it was
    // started from; a harness this size must not show in a small program's figure.
    std::vector<char> ballast(96 << 20);
    std::memset(ballast.data(), 1, ballast.size());
    Child child;
    std::string error;
    ASSERT_TRUE(child.start({"/bin/true"}, environ, "", error)) << error;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!child.exited() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Child::End end = child.stop(SIGTERM, std::chrono::seconds(5));
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0);
    EXPECT_GT(end.maxrss_kb, 0);
    EXPECT_LT(end.maxrss_kb, 16 * 1024) << "the harness's 96 MB showed in /bin/true's peak";
    EXPECT_GT(ballast[ballast.size() / 2], 0);
}

// A private Xvfb for the tests that watch windows.
class OnXvfb : public testing::Test {
protected:
    static void SetUpTestSuite() {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawnp(&xvfb, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        ASSERT_EQ(rc, 0) << "cannot start Xvfb (tools/setup tests installs it)";
        char c;
        std::string number;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb gave no display number";
        display = ":" + number;
    }
    static void TearDownTestSuite() {
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
    }

    static constexpr std::uint32_t background = 0xB5EDFF, red = 0xFF0000;

    // The reference: background with a red square at 8,8.
    static Image picture() {
        Image want = Image::filled(64, 48, background);
        for (int y = 8; y < 24; ++y)
            for (int x = 8; x < 24; ++x) want.pixels[static_cast<std::size_t>(y) * want.width + x] = red;
        return want;
    }

    // A window of this process on a second connection, mapped.
    struct Painter {
        Display* dpy = nullptr;
        ::Window window = 0;
        GC gc = nullptr;
        explicit Painter(const std::string& name) {
            dpy = XOpenDisplay(name.c_str());
            if (!dpy) return;
            XSetWindowAttributes a{};
            a.background_pixmap = None;
            window = XCreateWindow(dpy, DefaultRootWindow(dpy), 10, 10, 64, 48, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWBackPixmap, &a);
            long pid = getpid();
            XChangeProperty(dpy, window, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&pid), 1);
            gc = XCreateGC(dpy, window, 0, nullptr);
            XMapWindow(dpy, window);
            XSync(dpy, False);
        }
        ~Painter() {
            if (dpy) XCloseDisplay(dpy);
        }
        void fill(int x, int y, int w, int h, std::uint32_t rgb) {
            XSetForeground(dpy, gc, rgb);  // the 24-bit visual's layout is 0xRRGGBB
            XFillRectangle(dpy, window, gc, x, y, w, h);
            XSync(dpy, False);
        }
    };

    static inline std::string display;
    static inline pid_t xvfb = -1;
};

TEST_F(OnXvfb, FirstFrameIsWhenTheWholePictureShowsNotItsBackground) {
    Watcher x(display);
    ASSERT_TRUE(x.ok()) << x.problem();
    Painter painter(display);
    ASSERT_TRUE(painter.dpy);
    ::Window w = x.wait_for_map(getpid(), Clock::now() + std::chrono::seconds(5), nullptr);
    ASSERT_EQ(w, painter.window);

    Clock::time_point rest_drawn;
    std::thread draw([&] {
        painter.fill(0, 0, 64, 48, background);  // a frame of background alone first
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        rest_drawn = Clock::now();
        painter.fill(8, 8, 16, 16, red);
    });
    Watcher::FrameWait frame = x.wait_for_image(w, x.to_visual(picture()), Clock::now() + std::chrono::seconds(5), nullptr);
    draw.join();
    ASSERT_TRUE(frame.ok);
    EXPECT_GE(frame.at, rest_drawn) << "the frame was taken " << ms_between(frame.at, rest_drawn)
                                    << " ms before the picture was whole";
    EXPECT_LT(ms_between(rest_drawn, frame.at), 1000);
}

TEST_F(OnXvfb, AnIncompleteFrameIsNeverTakenAndSaysHowFarOffItIs) {
    Watcher x(display);
    ASSERT_TRUE(x.ok()) << x.problem();
    Painter painter(display);
    ASSERT_TRUE(painter.dpy);
    ::Window w = x.wait_for_map(getpid(), Clock::now() + std::chrono::seconds(5), nullptr);
    ASSERT_EQ(w, painter.window);
    painter.fill(0, 0, 64, 48, background);
    painter.fill(8, 8, 16, 15, red);  // one row short
    Watcher::FrameWait frame =
        x.wait_for_image(w, x.to_visual(picture()), Clock::now() + std::chrono::milliseconds(300), nullptr);
    EXPECT_FALSE(frame.ok);
    EXPECT_EQ(frame.differing, 16);
}

}  // namespace
