// The watch on /dev/input for a device that could be a game controller:
// inotify on the folder, and each event device's capabilities asked through
// ioctl, as SDL itself tells pads without udev.
#include "screens/x11/pad_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace screens::x11 {

bool could_be_pad(const DeviceCapabilities& device) {
    // Joystick and gamepad buttons: BTN_JOYSTICK up to the digitizers' range,
    // and the extra buttons pads add past the keys.
    for (int b = BTN_JOYSTICK; b < BTN_DIGI; ++b)
        if (device.keys[b]) return true;
    for (int b = BTN_TRIGGER_HAPPY1; b <= BTN_TRIGGER_HAPPY40; ++b)
        if (device.keys[b]) return true;
    // Else a stick or a hat, unless the axes are a pointer's or a sensor's.
    bool stick = (device.axes[ABS_X] && device.axes[ABS_Y]) || (device.axes[ABS_HAT0X] && device.axes[ABS_HAT0Y]);
    if (!stick || device.properties[INPUT_PROP_ACCELEROMETER] || device.properties[INPUT_PROP_POINTER] ||
        device.properties[INPUT_PROP_DIRECT])
        return false;
    for (int b : {BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_PEN, BTN_STYLUS, BTN_LEFT})
        if (device.keys[b]) return false;
    return true;
}

namespace {

// An ioctl's answer of a bit a code (EVIOCGBIT, EVIOCGPROP) into a bitset
// of the same codes; request makes the ioctl's number for a buffer's size.
template <std::size_t N, class Request>
bool read_bits(int fd, Request request, std::bitset<N>& bits) {
    constexpr std::size_t per = sizeof(unsigned long) * 8;
    unsigned long words[(N + per - 1) / per] = {};
    if (ioctl(fd, request(sizeof words), words) < 0) return false;
    for (std::size_t i = 0; i < N; ++i)
        if (words[i / per] >> (i % per) & 1) bits.set(i);
    return true;
}

}  // namespace

bool could_be_pad_device(const char* path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    DeviceCapabilities device;
    const bool keys = read_bits(fd, [](std::size_t size) { return EVIOCGBIT(EV_KEY, size); }, device.keys);
    const bool axes = read_bits(fd, [](std::size_t size) { return EVIOCGBIT(EV_ABS, size); }, device.axes);
    read_bits(fd, [](std::size_t size) { return EVIOCGPROP(size); }, device.properties);
    close(fd);
    return (keys || axes) && could_be_pad(device);
}

namespace {
bool is_event_device(const char* name) { return std::strncmp(name, "event", 5) == 0; }
}  // namespace

PadWatch::PadWatch(std::string folder, Probe probe)
    : folder_(std::move(folder)), probe_(probe), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    watch_folder();
}

PadWatch::~PadWatch() {
    if (fd_ >= 0) close(fd_);
}

void PadWatch::watch_folder() {
    if (fd_ < 0) return;
    // Permissions often come after the device: IN_ATTRIB looks again.
    folder_watch_ = inotify_add_watch(fd_, folder_.c_str(), IN_CREATE | IN_ATTRIB | IN_MOVED_TO | IN_ONLYDIR);
    if (folder_watch_ >= 0) {
        if (parent_watch_ >= 0) inotify_rm_watch(fd_, parent_watch_);
        parent_watch_ = -1;
    } else if (parent_watch_ < 0) {
        std::size_t slash = folder_.rfind('/');
        std::string parent = slash == 0 ? "/" : slash == std::string::npos ? "." : folder_.substr(0, slash);
        parent_watch_ = inotify_add_watch(fd_, parent.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    }
}

bool PadWatch::look_now() const { return !pad_devices().empty(); }

std::vector<std::string> PadWatch::pad_devices() const {
    std::vector<std::string> paths;
    DIR* dir = opendir(folder_.c_str());
    if (!dir) return paths;
    while (dirent* entry = readdir(dir))
        if (std::string path = folder_ + "/" + entry->d_name; is_event_device(entry->d_name) && probe_(path.c_str()))
            paths.push_back(std::move(path));
    closedir(dir);
    return paths;
}

bool PadWatch::take_changes() {
    if (fd_ < 0) return false;
    const std::string folder_name = folder_.substr(folder_.rfind('/') + 1);
    bool found = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            const char* name = event->len ? event->name : "";
            if (event->wd == folder_watch_ && (event->mask & IN_IGNORED)) {
                folder_watch_ = -1;  // the folder went: wait for it again
                watch_folder();
            } else if (event->wd == folder_watch_ && is_event_device(name)) {
                found = found || probe_((folder_ + "/" + name).c_str());
            } else if (event->wd == parent_watch_ && folder_name == name) {
                watch_folder();
                found = found || (folder_watch_ >= 0 && look_now());
            }
        }
    }
    return found;
}

}  // namespace screens::x11
