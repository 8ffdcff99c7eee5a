// The monitors: RandR's list (XRRGetMonitors, RandR 1.5, which holds the
// monitors set with xrandr --setmonitor too), else Xinerama's heads, else
// none, and the whole screen is the monitor (monitors.h chooses). RandR
// tells of a new mode or output, the root window of a new screen size.
//
// What the platform forces: libXrandr and libXinerama are opened at run time
// and their functions found by name (types from their headers at build time
// only), so the programs link neither and a machine without them places
// windows on the whole screen. They are opened as the first window is placed,
// while start-up's second thread still draws. Neither is ever closed: each
// hooks itself into the display. RandR reports no monitor set or removed
// with --setmonitor alone; such a change is read with the next change of
// mode, output or work area.
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>

#include <type_traits>

#include "screens/x11/x11_host.h"

namespace screens::x11 {

namespace {

// A library's functions, found by name; false if one is missing.
template <class... Functions>
bool find_all(void* library, std::pair<Functions*, const char*>... functions) {
    auto find = [&](auto* function, const char* name) {
        *function = reinterpret_cast<std::remove_reference_t<decltype(*function)>>(dlsym(library, name));
        return *function != nullptr;
    };
    return library && (find(functions.first, functions.second) && ...);
}

}  // namespace

struct MonitorList::Randr {
    decltype(&XRRQueryExtension) QueryExtension = nullptr;
    decltype(&XRRQueryVersion) QueryVersion = nullptr;
    decltype(&XRRGetMonitors) GetMonitors = nullptr;
    decltype(&XRRFreeMonitors) FreeMonitors = nullptr;
    decltype(&XRRSelectInput) SelectInput = nullptr;
    decltype(&XRRUpdateConfiguration) UpdateConfiguration = nullptr;
    int event_base = 0;
    bool lists_monitors = false;  // the server speaks RandR 1.5

    bool open(Display* display) {
        void* library = dlopen("libXrandr.so.2", RTLD_NOW | RTLD_LOCAL);
        int error_base = 0, major = 0, minor = 0;
        if (!find_all(library, std::pair{&QueryExtension, "XRRQueryExtension"},
                      std::pair{&QueryVersion, "XRRQueryVersion"}, std::pair{&GetMonitors, "XRRGetMonitors"},
                      std::pair{&FreeMonitors, "XRRFreeMonitors"}, std::pair{&SelectInput, "XRRSelectInput"},
                      std::pair{&UpdateConfiguration, "XRRUpdateConfiguration"}) ||
            !QueryExtension(display, &event_base, &error_base) || !QueryVersion(display, &major, &minor))
            return false;
        lists_monitors = major > 1 || (major == 1 && minor >= 5);
        return true;
    }
};

struct MonitorList::Xinerama {
    decltype(&XineramaIsActive) IsActive = nullptr;
    decltype(&XineramaQueryScreens) QueryScreens = nullptr;

    bool open(Display* display) {
        void* library = dlopen("libXinerama.so.1", RTLD_NOW | RTLD_LOCAL);
        return find_all(library, std::pair{&IsActive, "XineramaIsActive"},
                        std::pair{&QueryScreens, "XineramaQueryScreens"}) &&
               IsActive(display);
    }
};

MonitorList::MonitorList(const Connection& x) : x_(x) {}
MonitorList::~MonitorList() = default;

void MonitorList::watch() {
    if (opened_) return;
    opened_ = true;
    auto randr = std::make_unique<Randr>();
    if (randr->open(x_.display)) {
        randr->SelectInput(x_.display, x_.root,
                           RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        randr_ = std::move(randr);
    }
    if (!randr_ || !randr_->lists_monitors) {
        auto xinerama = std::make_unique<Xinerama>();
        if (xinerama->open(x_.display)) xinerama_ = std::move(xinerama);
    }
}

std::vector<ListedMonitor> MonitorList::list() {
    watch();
    std::vector<ListedMonitor> listed;
    if (randr_ && randr_->lists_monitors) {
        int count = 0;
        if (XRRMonitorInfo* monitors = randr_->GetMonitors(x_.display, x_.root, True, &count)) {
            for (int i = 0; i < count; ++i)
                listed.push_back({{monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height},
                                  monitors[i].primary != 0});
            randr_->FreeMonitors(monitors);
        }
    } else if (xinerama_) {
        int count = 0;
        if (XineramaScreenInfo* heads = xinerama_->QueryScreens(x_.display, &count)) {
            // The first head is the primary one.
            for (int i = 0; i < count; ++i)
                listed.push_back({{heads[i].x_org, heads[i].y_org, heads[i].width, heads[i].height}, i == 0});
            XFree(heads);
        }
    }
    return listed;
}

bool MonitorList::changed_by(XEvent& event) {
    const bool resized = event.type == ConfigureNotify && event.xconfigure.window == x_.root;
    if (!randr_) return resized;
    const int kind = event.type - randr_->event_base;
    // Xlib's size of the screen follows either news of it.
    if (resized || kind == RRScreenChangeNotify) randr_->UpdateConfiguration(&event);
    return resized || kind == RRScreenChangeNotify || kind == RRNotify;
}

}  // namespace screens::x11
