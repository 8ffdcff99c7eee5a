// The watch for game controllers on Linux: what the programs look for before
// they load SDL (pads.h).
//
// SDL is loaded only once an input device that could be a pad is there, as
// SDL itself tells them without udev: an event device that reports joystick
// or gamepad buttons, or absolute axes that are not a touchpad's, a pen's or
// an accelerometer's. A machine without a pad, or without SDL, pays nothing.
#pragma once

#include <bitset>
#include <string>
#include <vector>

#include <linux/input.h>

namespace screens::x11 {

// What an event device says it reports.
struct DeviceCapabilities {
    std::bitset<KEY_CNT> keys;
    std::bitset<ABS_CNT> axes;
    std::bitset<INPUT_PROP_CNT> properties;
};

// Whether a device reporting this could be a game controller.
bool could_be_pad(const DeviceCapabilities& device);

// The same for the event device at path; false if it cannot be opened (its
// permissions may come later).
bool could_be_pad_device(const char* path);

// Watches a folder of input devices for an event device that could be a pad:
// those there now, those created later, and those whose permissions change
// (they often arrive after the device). A folder that is not there yet is
// waited for.
class PadWatch {
public:
    using Probe = bool (*)(const char* path);

    explicit PadWatch(std::string folder = "/dev/input", Probe probe = &could_be_pad_device);
    ~PadWatch();
    PadWatch(const PadWatch&) = delete;
    PadWatch& operator=(const PadWatch&) = delete;

    // Readable when something changed; -1 without inotify.
    int fd() const { return fd_; }
    // Whether a device there now could be a pad.
    bool look_now() const;
    // The paths of those that could be.
    std::vector<std::string> pad_devices() const;
    // Takes the changes since the last call, without waiting: whether one of
    // them is a device that could be a pad.
    bool take_changes();

private:
    void watch_folder();

    const std::string folder_;
    const Probe probe_;
    int fd_ = -1;
    int folder_watch_ = -1;  // the folder itself
    int parent_watch_ = -1;  // its parent, while the folder is not there
};

}  // namespace screens::x11
