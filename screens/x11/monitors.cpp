// The monitors: RandR's list (RandR 1.5's GetMonitors, which holds the
// monitors set with xrandr --setmonitor too), else Xinerama's heads, else
// none, and the whole screen is the monitor (monitors.h chooses); and the
// news of a change: RandR's of a new mode or output, the root window's of a
// new size.
//
// What the platform forces: the requests go over Xlib's own connection
// through its interface for extensions (Xlibint.h), as libXrandr and
// libXinerama make them, so neither library is loaded: opening them (and
// libXext and libXrender with them) as the first window was placed cost
// about 1 ms and 0.3 MB. Xlib drops an extension's events it has no
// converter for, so RandR's two get one that keeps their type. RandR reports
// no monitor set or removed with --setmonitor alone: such a change is read
// with the next change of mode, output, screen size or work area.
#include <cstring>

#include "screens/x11/x11_host.h"

// Last: Xlib's interface for extensions defines min and max as macros.
#include <X11/Xlibint.h>
#include <X11/extensions/panoramiXproto.h>
#include <X11/extensions/randrproto.h>
#undef min
#undef max

namespace screens::x11 {

namespace {

static_assert(sizeof(xRRMonitorInfo) == sz_xRRMonitorInfo && sizeof(xXineramaScreenInfo) == sz_XineramaScreenInfo);

// The requests' displays are named dpy, as Xlib's GetReq wants them.

// Replies past their fixed part are read whole up to this size, else dropped.
constexpr CARD32 most_words = 1 << 16;

// RandR's events, as Xlib queues them: their type alone.
Bool keep_type(Display* display, XEvent* event, xEvent* wire) {
    event->xany.type = wire->u.u.type & 0x7f;
    event->xany.serial = _XSetLastRequestRead(display, reinterpret_cast<xGenericReply*>(wire));
    event->xany.send_event = (wire->u.u.type & 0x80) != 0;
    event->xany.display = display;
    event->xany.window = None;
    return True;
}

// A reply's fixed part into reply and what follows it into rest; false if
// the server answered with an error.
template <class Reply>
bool take_reply(Display* dpy, Reply& reply, std::vector<unsigned char>* rest) {
    if (!_XReply(dpy, reinterpret_cast<xReply*>(&reply), 0, rest ? xFalse : xTrue)) return false;
    if (!rest) return true;
    if (reply.length > most_words) {
        _XEatDataWords(dpy, reply.length);
        return false;
    }
    rest->resize(std::size_t{reply.length} * 4);
    _XRead(dpy, reinterpret_cast<char*>(rest->data()), static_cast<long>(rest->size()));
    return true;
}

// RandR's version as the server speaks it to us, told ours (1.5).
bool speaks_randr_1_5(Display* dpy, int opcode) {
    LockDisplay(dpy);
    xRRQueryVersionReq* request;
    GetReq(RRQueryVersion, request);
    request->reqType = static_cast<CARD8>(opcode);
    request->randrReqType = X_RRQueryVersion;
    request->majorVersion = 1;
    request->minorVersion = 5;
    xRRQueryVersionReply reply{};
    bool answered = take_reply(dpy, reply, nullptr);
    UnlockDisplay(dpy);
    SyncHandle();
    return answered && (reply.majorVersion > 1 || (reply.majorVersion == 1 && reply.minorVersion >= 5));
}

void select_randr_input(Display* dpy, int opcode, ::Window root, CARD16 mask) {
    LockDisplay(dpy);
    xRRSelectInputReq* request;
    GetReq(RRSelectInput, request);
    request->reqType = static_cast<CARD8>(opcode);
    request->randrReqType = X_RRSelectInput;
    request->window = static_cast<CARD32>(root);
    request->enable = mask;
    UnlockDisplay(dpy);
    SyncHandle();
}

std::vector<ListedMonitor> randr_monitors(Display* dpy, int opcode, ::Window root) {
    LockDisplay(dpy);
    xRRGetMonitorsReq* request;
    GetReq(RRGetMonitors, request);
    request->reqType = static_cast<CARD8>(opcode);
    request->randrReqType = X_RRGetMonitors;
    request->window = static_cast<CARD32>(root);
    request->get_active = xTrue;  // those that show something
    xRRGetMonitorsReply reply{};
    std::vector<unsigned char> rest;
    bool answered = take_reply(dpy, reply, &rest);
    UnlockDisplay(dpy);
    SyncHandle();
    std::vector<ListedMonitor> listed;
    // Each monitor, then its outputs' ids.
    for (std::size_t at = 0, n = 0; answered && n < reply.nmonitors && at + sz_xRRMonitorInfo <= rest.size(); ++n) {
        xRRMonitorInfo m;
        std::memcpy(&m, rest.data() + at, sizeof m);
        listed.push_back({{m.x, m.y, m.width, m.height}, m.primary != 0});
        at += sz_xRRMonitorInfo + 4 * std::size_t{m.noutput};
    }
    return listed;
}

bool xinerama_active(Display* dpy, int opcode) {
    LockDisplay(dpy);
    xXineramaIsActiveReq* request;
    GetReq(XineramaIsActive, request);
    request->reqType = static_cast<CARD8>(opcode);
    request->panoramiXReqType = X_XineramaIsActive;
    xXineramaIsActiveReply reply{};
    bool answered = take_reply(dpy, reply, nullptr);
    UnlockDisplay(dpy);
    SyncHandle();
    return answered && reply.state;
}

std::vector<ListedMonitor> xinerama_heads(Display* dpy, int opcode) {
    LockDisplay(dpy);
    xXineramaQueryScreensReq* request;
    GetReq(XineramaQueryScreens, request);
    request->reqType = static_cast<CARD8>(opcode);
    request->panoramiXReqType = X_XineramaQueryScreens;
    xXineramaQueryScreensReply reply{};
    std::vector<unsigned char> rest;
    bool answered = take_reply(dpy, reply, &rest);
    UnlockDisplay(dpy);
    SyncHandle();
    std::vector<ListedMonitor> listed;
    for (std::size_t n = 0; answered && n < reply.number && (n + 1) * sz_XineramaScreenInfo <= rest.size(); ++n) {
        xXineramaScreenInfo head;
        std::memcpy(&head, rest.data() + n * sz_XineramaScreenInfo, sizeof head);
        listed.push_back({{head.x_org, head.y_org, head.width, head.height}, n == 0});  // the first is the primary
    }
    return listed;
}

}  // namespace

MonitorList::MonitorList(const Connection& x)
    : x_(x), screen_{0, 0, DisplayWidth(x.display, x.screen), DisplayHeight(x.display, x.screen)} {}

void MonitorList::watch() {
    if (watching_) return;
    watching_ = true;
    Display* display = x_.display;
    XSelectInput(display, x_.root, PropertyChangeMask | StructureNotifyMask);
    int opcode = 0, first_event = 0, first_error = 0;
    if (XQueryExtension(display, "RANDR", &opcode, &first_event, &first_error)) {
        randr_opcode_ = opcode;
        randr_first_event_ = first_event;
        lists_monitors_ = speaks_randr_1_5(display, opcode);
        XESetWireToEvent(display, first_event + RRScreenChangeNotify, keep_type);
        XESetWireToEvent(display, first_event + RRNotify, keep_type);
        select_randr_input(display, opcode, x_.root,
                           RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    if (!lists_monitors_ && XQueryExtension(display, "XINERAMA", &opcode, &first_event, &first_error) &&
        xinerama_active(display, opcode))
        xinerama_opcode_ = opcode;
}

std::vector<ListedMonitor> MonitorList::list() {
    watch();
    if (lists_monitors_) return randr_monitors(x_.display, randr_opcode_, x_.root);
    if (xinerama_opcode_) return xinerama_heads(x_.display, xinerama_opcode_);
    return {};
}

bool MonitorList::changed_by(const XEvent& event) {
    if (event.type == ConfigureNotify && event.xconfigure.window == x_.root) {
        screen_.width = event.xconfigure.width;
        screen_.height = event.xconfigure.height;
        return true;
    }
    return randr_first_event_ &&
           (event.type == randr_first_event_ + RRScreenChangeNotify || event.type == randr_first_event_ + RRNotify);
}

}  // namespace screens::x11
