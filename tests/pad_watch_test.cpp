// What makes the Linux host load SDL for game controllers: which input
// devices could be a pad, and the watch that sees one come (created, moved
// in, given its permissions later, in a folder that appears later).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "screens/x11/pad_watch.h"

namespace screens::x11 {
namespace {

// One input device's expected verdict, with its key, absolute axis and property codes as the
// kernel's event headers name them.
struct Device {
    const char* what;
    std::initializer_list<int> keys, axes, properties;
    bool pad;
};

// The cases expect a pad to be a device with gamepad, joystick or extra pad buttons, a hat, or a
// stick of two axes. Touch, pen, mouse or keyboard buttons and pointer, direct or accelerometer
// properties make a device not a pad, and a single axis is not enough.
TEST(PadDevices, PadsAreTheirButtonsOrSticksAndNothingThatPoints) {
    const Device devices[] = {
        {"a gamepad", {BTN_SOUTH, BTN_EAST, BTN_START}, {ABS_X, ABS_Y, ABS_RX, ABS_RY}, {}, true},
        {"a joystick", {BTN_TRIGGER, BTN_THUMB}, {ABS_X, ABS_Y, ABS_THROTTLE}, {}, true},
        {"a pad with extra buttons alone", {BTN_TRIGGER_HAPPY1}, {}, {}, true},
        {"a D-pad as a hat", {}, {ABS_HAT0X, ABS_HAT0Y}, {}, true},
        {"a stick without buttons", {}, {ABS_X, ABS_Y}, {}, true},
        {"a keyboard", {KEY_A, KEY_ENTER, KEY_SPACE}, {}, {}, false},
        {"a mouse", {BTN_LEFT, BTN_RIGHT}, {}, {}, false},
        {"a touchpad", {BTN_TOUCH, BTN_TOOL_FINGER, BTN_LEFT}, {ABS_X, ABS_Y}, {INPUT_PROP_POINTER}, false},
        {"a touchscreen", {BTN_TOUCH}, {ABS_X, ABS_Y}, {INPUT_PROP_DIRECT}, false},
        {"a pen tablet", {BTN_TOOL_PEN, BTN_STYLUS}, {ABS_X, ABS_Y, ABS_PRESSURE}, {}, false},
        {"an accelerometer", {}, {ABS_X, ABS_Y, ABS_Z}, {INPUT_PROP_ACCELEROMETER}, false},
        {"one absolute axis", {}, {ABS_X}, {}, false},
        {"a power button", {KEY_POWER}, {}, {}, false},
    };
    for (const Device& d : devices) {
        DeviceCapabilities c;
        // Each code sets one bit of the matching capability set, as reading a real device would.
        for (int k : d.keys) c.keys.set(k);
        for (int a : d.axes) c.axes.set(a);
        for (int p : d.properties) c.properties.set(p);
        EXPECT_EQ(could_be_pad(c), d.pad) << d.what;
    }
}

// An unopenable path and one whose capabilities cannot be read both give no pad rather than an
// error.
TEST(PadDevices, ADeviceThatCannotBeOpenedIsNotAPad) {
    EXPECT_FALSE(could_be_pad_device("/nonexistent/event0"));
    EXPECT_FALSE(could_be_pad_device("/dev/null"));  // opens, but answers no capabilities
}

// A stand-in device: a file that says "pad" or not, readable or not.
bool stand_in_probe(const char* path) {
    // A file without the owner's read bit counts as no pad, as a device node the user may not yet
    // open would.
    struct stat st {};
    if (stat(path, &st) != 0 || !(st.st_mode & S_IRUSR)) return false;
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word == "pad";
}

// Each test gets its own temporary root. The watched folder "input" is left for the test to
// create, so a test can start with it missing; "made" is where devices are prepared before they
// appear.
class PadWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the trailing X's in place, so the buffer must be writable.
        char name[] = "/tmp/pad-watch-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
        folder_ = root_ / "input";
        std::filesystem::create_directory(root_ / "made");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // A device appears whole in the watched folder, as udev makes them.
    void appear(const std::string& name, const char* says, mode_t mode = 0644) {
        // Written and given its mode outside the watched folder, then renamed in, so the watch
        // sees a finished file arrive in one move. Both folders share the root, so the rename
        // stays on one file system.
        std::filesystem::path made = root_ / "made" / name;
        std::ofstream(made) << says;
        chmod(made.c_str(), mode);
        std::filesystem::rename(made, folder_ / name);
    }

    std::filesystem::path root_, folder_;
};

// js0 says "pad" yet is expected to be ignored; only event devices count. look_now reads the
// folder as it is now, while take_changes reports a new pad once and then forgets it.
TEST_F(PadWatchTest, SeesAPadComeButNotOtherDevices) {
    std::filesystem::create_directory(folder_);
    PadWatch watch(folder_, &stand_in_probe);
    ASSERT_GE(watch.fd(), 0);
    EXPECT_FALSE(watch.look_now());
    appear("event1", "keyboard");
    appear("js0", "pad");  // the joystick API's name: SDL reads event devices
    EXPECT_FALSE(watch.take_changes());
    appear("event2", "pad");
    EXPECT_TRUE(watch.take_changes());
    EXPECT_FALSE(watch.take_changes()) << "a change is reported once";
    EXPECT_TRUE(watch.look_now());
    // The devices the loop waits on: the pads alone.
    EXPECT_EQ(watch.pad_devices(), std::vector<std::string>{(folder_ / "event2").string()});
}

// Mode 0 fails the probe at first; the later chmod alone must then make the pad count.
TEST_F(PadWatchTest, APadWhosePermissionsComeLaterCountsThen) {
    std::filesystem::create_directory(folder_);
    PadWatch watch(folder_, &stand_in_probe);
    appear("event3", "pad", 0);
    EXPECT_FALSE(watch.take_changes());
    chmod((folder_ / "event3").c_str(), 0644);
    EXPECT_TRUE(watch.take_changes());
}

// The watch must still give a descriptor for a folder that does not exist yet, and the folder
// appearing is not itself a pad.
TEST_F(PadWatchTest, AFolderThatComesLaterIsWatchedOnceThere) {
    PadWatch watch(folder_, &stand_in_probe);
    ASSERT_GE(watch.fd(), 0);
    EXPECT_FALSE(watch.look_now());
    std::filesystem::create_directory(folder_);
    EXPECT_FALSE(watch.take_changes());
    appear("event0", "pad");
    EXPECT_TRUE(watch.take_changes());
}

// After the watched folder is removed, the watch must pick up the new folder of the same name and
// see pads in it.
TEST_F(PadWatchTest, AFolderThatGoesAndComesBackIsWatchedAgain) {
    std::filesystem::create_directory(folder_);
    PadWatch watch(folder_, &stand_in_probe);
    std::filesystem::remove(folder_);
    EXPECT_FALSE(watch.take_changes());
    std::filesystem::create_directory(folder_);
    EXPECT_FALSE(watch.take_changes());
    appear("event4", "pad");
    EXPECT_TRUE(watch.take_changes());
}

}  // namespace
}  // namespace screens::x11
