// The connection's life: the watch on the session bus (status.h), the
// connection to the accessibility bus through libdbus-1 once readers are on,
// the application embedded in their registry, and the loop's side. The calls
// readers make are in calls*.cpp, the events they hear in events.cpp, the
// keys in keys.cpp; what each object is comes from tree.h.
#include "screens/x11/atspi/bridge.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "screens/x11/atspi/connections.h"

namespace screens::x11::atspi {

namespace {
// The player's session bus, never one started for us. Start-up sets
// "disabled:" where the player set nothing; systemd's per-user bus may still
// be there.
[[gnu::cold]] std::string session_bus_address() {
    const char* set = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (set && *set && std::string_view(set) != "disabled:") return set;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    std::string socket = std::string(runtime) + "/bus";
    struct stat st{};
    if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
    return "unix:path=" + socket;
}

}  // namespace

// ---------------------------------------------------------------- the connection

[[gnu::cold]] void Bridge::Connections::close(DBusConnection*& c) {
    if (!c) return;
    d->dbus_connection_close(c);
    d->dbus_connection_unref(c);
    c = nullptr;
}

[[gnu::cold]] DBusConnection* Bridge::Connections::open(const std::string& address, DBusHandleMessageFunction filter) {
    DBusError error;
    d->dbus_error_init(&error);
    DBusConnection* c = d->dbus_connection_open_private(address.c_str(), &error);
    if (c && !d->dbus_bus_register(c, &error)) {
        d->dbus_connection_close(c);
        d->dbus_connection_unref(c);
        c = nullptr;
    }
    d->dbus_error_free(&error);
    if (!c) return nullptr;
    d->dbus_connection_set_exit_on_disconnect(c, false);
    d->dbus_connection_add_filter(c, filter, this, nullptr);
    return c;
}

// Sends and lets go of the message; its serial.
[[gnu::cold]] dbus_uint32_t Bridge::Connections::send(DBusConnection* c, DBusMessage* m) {
    dbus_uint32_t serial = 0;
    if (c && m) d->dbus_connection_send(c, m, &serial);
    if (m) d->dbus_message_unref(m);
    return serial;
}

[[gnu::cold]] void Bridge::Connections::heard(const StatusWatch::Heard& h) {
    if (h.on && *h.on && !readers) status.ask_address();
    if (h.on && !*h.on && readers) drop_readers = true;
    if (h.address && !h.address->empty() && !readers) {
        d = d ? d : DBusLibrary::load();
        if (d) serve(*h.address);
    }
}

[[gnu::cold]] void Bridge::Connections::serve(const std::string& address) {
    readers = open(address, on_readers);
    if (!readers) return;
    DBusMessage* m = d->dbus_message_new_method_call(registry_name, std::string(root_path).c_str(),
                                                     "org.a11y.atspi.Socket", "Embed");
    Writer(*d, m).reference(d->dbus_bus_get_unique_name(readers), root_path);
    embed_call = send(readers, m);
    // Readers hear changes from here on against what is shown now.
    texts.clear();
    std::vector<Window> all = windows();
    for (int w = 0; w < static_cast<int>(all.size()); ++w)
        if (all[w].shown) remember_texts(w, all[w]);
    focused = {-2, -2};
}

[[gnu::cold]] DBusHandlerResult Bridge::Connections::on_readers(DBusConnection*, DBusMessage* m, void* self) {
    return static_cast<Connections*>(self)->readers_message(m);
}

[[gnu::cold]] DBusHandlerResult Bridge::Connections::readers_message(DBusMessage* m) {
    const int type = d->dbus_message_get_type(m);
    if (d->dbus_message_is_signal(m, "org.freedesktop.DBus.Local", "Disconnected")) {
        drop_readers = true;
    } else if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN && d->dbus_message_get_reply_serial(m) == embed_call) {
        Reader desktop = Reader(*d, m).recurse();
        std::string name = desktop.string(), path = desktop.string();
        if (desktop.ok()) desktop_name = name, desktop_path = path;
        joined();
    } else if (type == DBUS_MESSAGE_TYPE_METHOD_CALL) {
        answer(m);
    } else {
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    return DBUS_HANDLER_RESULT_HANDLED;
}

[[gnu::cold]] void Bridge::Connections::pump_one(DBusConnection* c) {
    if (!c) return;
    d->dbus_connection_read_write(c, 0);
    while (d->dbus_connection_get_dispatch_status(c) == DBUS_DISPATCH_DATA_REMAINS) d->dbus_connection_dispatch(c);
}

[[gnu::cold]] void Bridge::Connections::pump(bool status_readable) {
    if (status_readable && status.is_open()) heard(status.on_readable());
    pump_one(readers);
    if (drop_readers) {
        close(readers);
        drop_readers = false;
    }
    // Pressed now, outside any D-Bus call: the session may show and hide windows.
    std::vector<std::pair<const ScreenState*, const ElementSpec*>> now;
    now.swap(presses);
    for (auto [screen, element] : now) press(*screen, *element);
    if (readers) d->dbus_connection_flush(readers);
}


// ---------------------------------------------------------------- Bridge

Bridge::Bridge(std::string program, Windows windows, Describe describe, Press press, MeasureAt measure)
    : c_(std::make_unique<Connections>()) {
    c_->program = std::move(program);
    c_->windows = std::move(windows);
    c_->describe = std::move(describe);
    c_->press = std::move(press);
    c_->measure = std::move(measure);
}

Bridge::~Bridge() = default;

[[gnu::cold]] void Bridge::start() {
    if (c_->status.is_open()) return;
    std::string address = session_bus_address();
    if (!address.empty()) c_->status.open(address);
}

[[gnu::hot]] std::pair<int, int> Bridge::fds() const {
    int readers = -1;
    if (c_->readers) c_->d->dbus_connection_get_unix_fd(c_->readers, &readers);
    return {c_->status.fd(), readers};
}

[[gnu::hot]] bool Bridge::work() const {
    return (c_->readers && c_->d->dbus_connection_get_dispatch_status(c_->readers) == DBUS_DISPATCH_DATA_REMAINS) ||
           !c_->presses.empty() || c_->drop_readers;
}

void Bridge::pump(bool status_readable) { c_->pump(status_readable); }

[[gnu::hot]] void Bridge::announce(int window, const ScreenState& screen, const ElementSpec* element,
                                   AccessibleChange change) {
    if (c_->readers) {
        c_->announce(window, screen, element, change);
        c_->d->dbus_connection_flush(c_->readers);
        return;
    }
    // The active window is kept while nobody listens, for a reader that comes later.
    if (change == AccessibleChange::shown) c_->active = window;
    if (change == AccessibleChange::hidden && c_->active == window) c_->active = -1;
}

bool Bridge::serving() const { return c_->readers != nullptr; }

[[gnu::hot]] bool Bridge::key_taken(XKeyEvent& key) {
    if (!c_->readers) return false;
    return c_->key_taken(key);
}

}  // namespace screens::x11::atspi
