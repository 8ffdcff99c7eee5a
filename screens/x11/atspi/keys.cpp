// Keys go to the registry before the core: a reader takes its own commands.
#include "screens/x11/atspi/connections.h"

#include <X11/Xutil.h>

#include <chrono>

namespace screens::x11::atspi {

namespace {
// How long a key waits for the registry's word before it goes to the core.
constexpr int key_wait_ms = 400;
}  // namespace

// The registry's device event: what readers match their commands on.
[[gnu::cold]] bool Bridge::Connections::key_taken(XKeyEvent& x) {
    char text[16] = {};
    KeySym sym = NoSymbol;
    const int length = XLookupString(&x, text, sizeof text - 1, &sym, nullptr);
    const bool is_text = length > 0 && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7F;
    const char* name = sym != NoSymbol ? XKeysymToString(sym) : nullptr;
    const std::string said = is_text ? std::string(text, static_cast<std::size_t>(length)) : name ? name : "";
    DBusMessage* m = d->dbus_message_new_method_call(registry_name, "/org/a11y/atspi/registry/deviceeventcontroller",
                                                     "org.a11y.atspi.DeviceEventController", "NotifyListenersSync");
    if (!m) return false;
    Writer(*d, m)
        .open(DBUS_TYPE_STRUCT)
        .uint32(x.type == KeyPress ? 0 : 1)  // pressed, released
        .int32(static_cast<std::int32_t>(sym))
        .int16(static_cast<std::int16_t>(x.keycode))
        .int16(static_cast<std::int16_t>(x.state))
        .int32(static_cast<std::int32_t>(x.time))
        .string(said)
        .boolean(is_text)
        .close();
    DBusPendingCall* pending = nullptr;
    const bool sent = d->dbus_connection_send_with_reply(readers, m, &pending, key_wait_ms);
    d->dbus_message_unref(m);
    if (!sent || !pending) return false;
    // Readers may ask about us before they answer: their calls are
    // answered meanwhile (presses wait for pump()).
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(key_wait_ms);
    while (!d->dbus_pending_call_get_completed(pending)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0 || !d->dbus_connection_read_write_dispatch(readers, static_cast<int>(left))) break;
    }
    bool taken = false;
    if (d->dbus_pending_call_get_completed(pending)) {
        DBusMessage* reply = d->dbus_pending_call_steal_reply(pending);
        if (reply && d->dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            Reader r(*d, reply);
            const bool consumed = r.boolean();
            taken = r.ok() && consumed;
        }
        if (reply) d->dbus_message_unref(reply);
    } else {
        d->dbus_pending_call_cancel(pending);
    }
    d->dbus_pending_call_unref(pending);
    return taken;
}

}  // namespace screens::x11::atspi
