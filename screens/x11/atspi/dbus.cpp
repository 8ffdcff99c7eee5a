/*
 * Loads libdbus-1 at run time into a table of function pointers, then wraps its message iterators
 * in a Writer and a Reader. The Writer keeps a stack of iterators, so open and close nest
 * containers and each argument goes into the innermost one opened. The Reader stops at the first
 * argument of an unexpected type: from then on type() reports DBUS_TYPE_INVALID, so every later
 * read yields zero or empty and ok() stays false.
 */
#include "screens/x11/atspi/dbus.h"

#include <cstdio>
#include <string>

#include "screens/posix/run_time_library.h"

namespace screens::x11::atspi {

[[gnu::cold]] const DBusLibrary* DBusLibrary::load() {
    // A function-local static is initialized once, so the library is opened on the first call
    // only. Every later call returns the same pointer, nullptr too after a failure, with no second
    // attempt.
    static const DBusLibrary* loaded = []() -> const DBusLibrary* {
        static DBusLibrary d;
// Each function the table names becomes one entry of the list given to load_library: its name as a
// string, with d's field of the same name.
#define TOVIK_DBUS_ENTRY(name) {#name, d.name},
        LibraryLoad library = load_library("libdbus-1.so.3", {TOVIK_DBUS_FUNCTIONS(TOVIK_DBUS_ENTRY)});
#undef TOVIK_DBUS_ENTRY
        if (!library.loaded) {
            std::fprintf(stderr, "screen readers: %s\n", library.error.c_str());
            return nullptr;
        }
        // SDL may use libdbus from its own threads in this process too.
        d.dbus_threads_init_default();
        return &d;
    }();
    return loaded;
}

// ---------------------------------------------------------------- Writer

Writer::Writer(const DBusLibrary& d, DBusMessage* message) : d_(d) { d_.dbus_message_iter_init_append(message, &stack_[0]); }

template <typename T>
[[gnu::cold]] Writer& Writer::basic(int type, T value) {
    // The library takes the value's address; for a string that is the address of its char pointer.
    d_.dbus_message_iter_append_basic(&stack_[depth_], type, &value);
    return *this;
}

[[gnu::cold]] Writer& Writer::string(std::string_view s) {
    // A string_view may lack a terminating NUL; the copy's c_str() has one and lives through the
    // call.
    std::string copy(s);
    return basic(DBUS_TYPE_STRING, copy.c_str());
}
[[gnu::cold]] Writer& Writer::path(std::string_view p) {
    std::string copy(p);
    return basic(DBUS_TYPE_OBJECT_PATH, copy.c_str());
}
Writer& Writer::int16(std::int16_t i) { return basic(DBUS_TYPE_INT16, static_cast<dbus_int16_t>(i)); }
Writer& Writer::int32(std::int32_t i) { return basic(DBUS_TYPE_INT32, static_cast<dbus_int32_t>(i)); }
Writer& Writer::uint32(std::uint32_t u) { return basic(DBUS_TYPE_UINT32, static_cast<dbus_uint32_t>(u)); }
Writer& Writer::boolean(bool b) { return basic(DBUS_TYPE_BOOLEAN, static_cast<dbus_bool_t>(b)); }
Writer& Writer::real(double d) { return basic(DBUS_TYPE_DOUBLE, d); }

[[gnu::cold]] Writer& Writer::reference(std::string_view bus_name, std::string_view object_path) {
    return open(DBUS_TYPE_STRUCT).string(bus_name).path(object_path).close();
}

[[gnu::cold]] Writer& Writer::open(int type, const char* signature) {
    // The child iterator takes the next slot of stack_, and later arguments go into it until
    // close.
    d_.dbus_message_iter_open_container(&stack_[depth_], type, signature, &stack_[depth_ + 1]);
    ++depth_;
    return *this;
}

[[gnu::cold]] Writer& Writer::close() {
    // Stepping back first leaves depth_ at the parent and depth_ + 1 at the container being
    // closed.
    --depth_;
    d_.dbus_message_iter_close_container(&stack_[depth_], &stack_[depth_ + 1]);
    return *this;
}

// ---------------------------------------------------------------- Reader

Reader::Reader(const DBusLibrary& d, DBusMessage* message) : d_(d) {
    // A message without arguments reads as failed from the start.
    if (!d_.dbus_message_iter_init(message, &iter_)) ok_ = false;
}

int Reader::type() const { return ok_ ? d_.dbus_message_iter_get_arg_type(const_cast<DBusMessageIter*>(&iter_)) : DBUS_TYPE_INVALID; }
[[gnu::cold]] void Reader::next() {
    if (ok_) d_.dbus_message_iter_next(&iter_);
}

template <typename T>
T Reader::basic(int type) {
    T value{};
    if (this->type() != type) {
        ok_ = false;
        return value;
    }
    d_.dbus_message_iter_get_basic(&iter_, &value);
    next();
    return value;
}

[[gnu::cold]] std::string Reader::string() {
    // A path reads as a string; any other type fails the check in basic and reads as empty.
    const char* s = basic<const char*>(type() == DBUS_TYPE_OBJECT_PATH ? DBUS_TYPE_OBJECT_PATH : DBUS_TYPE_STRING);
    return s ? s : "";
}
std::int32_t Reader::int32() { return basic<dbus_int32_t>(DBUS_TYPE_INT32); }
std::uint32_t Reader::uint32() { return basic<dbus_uint32_t>(DBUS_TYPE_UINT32); }
bool Reader::boolean() { return basic<dbus_bool_t>(DBUS_TYPE_BOOLEAN) != 0; }

[[gnu::cold]] Reader Reader::recurse() {
    Reader inner(d_, DBusMessageIter{});
    const int t = type();
    // On anything but a container both readers fail, so reads through either come back empty.
    if (t != DBUS_TYPE_VARIANT && t != DBUS_TYPE_STRUCT && t != DBUS_TYPE_ARRAY && t != DBUS_TYPE_DICT_ENTRY) {
        ok_ = inner.ok_ = false;
        return inner;
    }
    d_.dbus_message_iter_recurse(&iter_, &inner.iter_);
    // The outer reader moves past the whole container while the inner one walks its contents.
    next();
    return inner;
}

}  // namespace screens::x11::atspi
