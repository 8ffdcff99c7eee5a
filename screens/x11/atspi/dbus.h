// libdbus-1, loaded at run time: the program links none of it, and loads it
// only once a reader is on (see bridge.cpp). Its headers give
// the types; each function comes from the table below (run_time_library.h). With a writer and a reader
// for messages, so the bridge reads as the calls it answers.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace screens::x11::atspi {

#define TOVIK_DBUS_FUNCTIONS(X)                                                                                     \
    X(dbus_threads_init_default) X(dbus_error_init) X(dbus_error_free) X(dbus_connection_open_private)             \
    X(dbus_bus_register) X(dbus_connection_close) X(dbus_connection_unref)                                         \
    X(dbus_connection_set_exit_on_disconnect) X(dbus_connection_get_unix_fd) X(dbus_connection_read_write)         \
    X(dbus_connection_dispatch) X(dbus_connection_get_dispatch_status) X(dbus_connection_add_filter)               \
    X(dbus_connection_send) X(dbus_connection_flush)                                                              \
    X(dbus_bus_get_unique_name) X(dbus_message_new_method_call) X(dbus_message_new_method_return)                  \
    X(dbus_message_new_error) X(dbus_message_new_signal) X(dbus_message_unref) X(dbus_message_get_type)            \
    X(dbus_message_get_path) X(dbus_message_get_interface) X(dbus_message_get_member)                              \
    X(dbus_message_get_reply_serial) X(dbus_message_is_signal) X(dbus_message_get_no_reply)                        \
    X(dbus_message_iter_init) X(dbus_message_iter_init_append) X(dbus_message_iter_get_arg_type)                   \
    X(dbus_message_iter_get_basic) X(dbus_message_iter_next) X(dbus_message_iter_recurse)                          \
    X(dbus_message_iter_append_basic) X(dbus_message_iter_open_container) X(dbus_message_iter_close_container)    \
    X(dbus_connection_send_with_reply) X(dbus_connection_read_write_dispatch) X(dbus_pending_call_get_completed)   \
    X(dbus_pending_call_steal_reply) X(dbus_pending_call_cancel) X(dbus_pending_call_unref)

struct DBusLibrary {
#define TOVIK_DBUS_POINTER(name) decltype(&::name) name = nullptr;
    TOVIK_DBUS_FUNCTIONS(TOVIK_DBUS_POINTER)
#undef TOVIK_DBUS_POINTER

    // libdbus-1.so.3 with every function above, loaded once; nullptr (and a
    // line on standard error) if it is not there.
    static const DBusLibrary* load();
};

// Appends a message's arguments, in order; containers nest by open/close.
class Writer {
public:
    Writer(const DBusLibrary& d, DBusMessage* message);
    Writer& string(std::string_view s);
    Writer& path(std::string_view p);
    Writer& int16(std::int16_t i);
    Writer& int32(std::int32_t i);
    Writer& uint32(std::uint32_t u);
    Writer& boolean(bool b);
    Writer& real(double d);
    // (so): a bus name and an object path, AT-SPI's reference to an object.
    Writer& reference(std::string_view bus_name, std::string_view object_path);
    Writer& open(int type, const char* signature = nullptr);
    Writer& close();

private:
    template <typename T>
    Writer& basic(int type, T value);
    const DBusLibrary& d_;
    DBusMessageIter stack_[8]{};
    int depth_ = 0;
};

// Reads a message's arguments in order; a wrong or missing one reads as
// empty or zero, and ok() turns false.
class Reader {
public:
    Reader(const DBusLibrary& d, DBusMessage* message);
    std::string string();
    std::int32_t int32();
    std::uint32_t uint32();
    bool boolean();
    // Into a variant, a struct or an array's first element.
    Reader recurse();
    int type() const;
    void next();
    bool ok() const { return ok_; }

private:
    Reader(const DBusLibrary& d, const DBusMessageIter& iter) : d_(d), iter_(iter) {}
    template <typename T>
    T basic(int type);
    const DBusLibrary& d_;
    DBusMessageIter iter_{};
    bool ok_ = true;
};

}  // namespace screens::x11::atspi
