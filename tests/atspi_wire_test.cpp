// The few D-Bus messages the Linux host exchanges with the session bus before
// a reader is on, in the wire format it writes and reads by itself, checked
// against libdbus-1's own reading and writing of the same messages.
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "screens/x11/atspi/status.h"
#include "screens/x11/atspi/wire.h"

namespace screens::x11::atspi::wire {
namespace {

using MessagePtr = std::unique_ptr<DBusMessage, decltype(&dbus_message_unref)>;

// Hands the bytes to libdbus's own reader. A read error fails the test, but the pointer may still
// come back null, so callers assert on it before use. The message is released through
// dbus_message_unref when the pointer goes.
MessagePtr demarshal(const std::string& bytes) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* m = dbus_message_demarshal(bytes.data(), static_cast<int>(bytes.size()), &error);
    EXPECT_FALSE(dbus_error_is_set(&error)) << error.message;
    dbus_error_free(&error);
    return {m, dbus_message_unref};
}

// libdbus needs a serial before it will marshal a message, so one is set first. It writes in this
// machine's byte order; the buffer it allocates is copied out and then freed with dbus_free.
std::string marshal(DBusMessage* m, dbus_uint32_t serial) {
    dbus_message_set_serial(m, serial);
    char* bytes = nullptr;
    int size = 0;
    EXPECT_TRUE(dbus_message_marshal(m, &bytes, &size));
    std::string out(bytes, static_cast<std::size_t>(size));
    dbus_free(bytes);
    return out;
}

// For each argument list, method_call's bytes must be exactly one message as libdbus sizes it.
// Every header field and string argument must read back; the third case holds a non-ASCII
// character, so string lengths are counted in bytes.
TEST(AtspiWire, MethodCallsAreWhatLibdbusReads) {
    struct Case {
        std::vector<std::string> arguments;
        std::string signature;
    };
    for (const Case& c : std::vector<Case>{{{}, ""},
                                           {{"org.a11y.Status"}, "s"},
                                           {{"type='signal',sender='org.a11y.Bus'", "é, and a longer second one"}, "ss"}}) {
        std::string bytes = method_call(7, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll", c.arguments);
        // bytes_needed works from the header's own length fields, so equality shows the written
        // lengths and padding match the buffer, with nothing missing or left over.
        EXPECT_EQ(dbus_message_demarshal_bytes_needed(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
        MessagePtr m = demarshal(bytes);
        ASSERT_TRUE(m);
        EXPECT_EQ(dbus_message_get_type(m.get()), DBUS_MESSAGE_TYPE_METHOD_CALL);
        EXPECT_EQ(dbus_message_get_serial(m.get()), 7u);
        EXPECT_STREQ(dbus_message_get_destination(m.get()), "org.a11y.Bus");
        EXPECT_STREQ(dbus_message_get_path(m.get()), "/org/a11y/bus");
        EXPECT_STREQ(dbus_message_get_interface(m.get()), "org.freedesktop.DBus.Properties");
        EXPECT_STREQ(dbus_message_get_member(m.get()), "GetAll");
        // With no arguments the signature read back is empty, so the first case expects "".
        EXPECT_EQ(dbus_message_get_signature(m.get()), c.signature);
        DBusMessageIter it;
        bool more = dbus_message_iter_init(m.get(), &it);
        // The iterator walks alongside the expected arguments. It must have one left before each
        // read, so a short message fails rather than reading past its end.
        for (const std::string& want : c.arguments) {
            ASSERT_TRUE(more);
            const char* got = nullptr;
            dbus_message_iter_get_basic(&it, &got);
            EXPECT_EQ(got, want);
            more = dbus_message_iter_next(&it);
        }
    }
}

// One property of a GetAll reply: its name, its value's signature, and what
// writes that value.
struct Property {
    const char* name;
    const char* signature;
    // Writes the value inside the variant opened with this property's signature; it must write
    // exactly that type.
    std::function<void(DBusMessageIter*)> append;
};

// The flag is captured as a dbus_bool_t, because append_basic reads the value through a pointer to
// that type.
Property flag(const char* name, dbus_bool_t on) {
    return {name, "b", [on](DBusMessageIter* it) { dbus_message_iter_append_basic(it, DBUS_TYPE_BOOLEAN, &on); }};
}

// What GetAll on org.a11y.Status answers, as the launcher's libdbus would write it.
MessagePtr status_reply(const std::vector<Property>& properties) {
    // The reply takes its reply serial from the call, so the call gets serial 3 before the reply
    // is made; the tests expect 3. The call is released once the reply exists.
    DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll");
    dbus_message_set_serial(call, 3);
    DBusMessage* reply = dbus_message_new_method_return(call);
    dbus_message_unref(call);
    DBusMessageIter it, all, entry, value;
    dbus_message_iter_init_append(reply, &it);
    // Each property becomes one dict entry: its name, then a variant holding its value.
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &all);
    for (const Property& p : properties) {
        dbus_message_iter_open_container(&all, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &p.name);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, p.signature, &value);
        p.append(&value);
        dbus_message_iter_close_container(&entry, &value);
        dbus_message_iter_close_container(&all, &entry);
    }
    dbus_message_iter_close_container(&it, &all);
    return {reply, dbus_message_unref};
}

// An empty list still writes an "as" array, one of length zero.
void append_strings(DBusMessageIter* it, std::vector<const char*> strings) {
    DBusMessageIter array;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "s", &array);
    for (const char* s : strings) dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &s);
    dbus_message_iter_close_container(it, &array);
}

using Booleans = std::vector<std::pair<std::string, bool>>;

TEST(AtspiWire, TheStatusIsReadFromWhatLibdbusWrites) {
    // The reply carries IsEnabled off and ScreenReaderEnabled on, in that order.
    MessagePtr reply = status_reply({flag("IsEnabled", false), flag("ScreenReaderEnabled", true)});
    std::string bytes = marshal(reply.get(), 9);
    Message m;
    // parse answers with the number of bytes it used. Here the input is one byte short, so the
    // answer is 0, meaning "wait for more", not a failure.
    EXPECT_EQ(parse(bytes.substr(0, bytes.size() - 1), m), 0u);  // not all there yet
    bytes += bytes;  // two in a row: the first is taken alone
    // With two copies back to back, parse takes only the first, so it reports exactly half the
    // buffer.
    ASSERT_EQ(parse(bytes, m), bytes.size() / 2);
    EXPECT_EQ(m.type, Type::method_return);
    EXPECT_EQ(m.serial, 9u);
    EXPECT_EQ(m.reply_serial, 3u);
    EXPECT_EQ(m.signature, "a{sv}");
    EXPECT_EQ(booleans(m), (Booleans{{"IsEnabled", false}, {"ScreenReaderEnabled", true}}));

    Message empty;
    // parse returns an optional, so value_or(0) > 0 asks for a whole message read. An empty
    // dictionary gives an empty list of booleans, not nullopt.
    ASSERT_TRUE(parse(marshal(status_reply({}).get(), 2), empty).value_or(0) > 0);
    EXPECT_EQ(booleans(empty), Booleans{});
}

// A launcher may offer more properties than the two booleans read: each is
// passed over, whatever its type, and what follows it is still read.
TEST(AtspiWire, PropertiesOfOtherTypesArePassedOver) {
    // Each value type lands the next entry at a different offset: "x" needs 8-byte alignment and
    // "q" needs 2. The empty "at" still pads to 8. The struct starts on 8, the nested a{sv}
    // carries a ScreenReaderEnabled of its own, and "v" holds a variant inside a variant.
    const std::vector<Property> others = {
        {"Name", "s", [](DBusMessageIter* it) { const char* s = "x"; dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &s); }},
        {"Names", "as", [](DBusMessageIter* it) { append_strings(it, {"a", "bc", "def"}); }},
        {"None", "as", [](DBusMessageIter* it) { append_strings(it, {}); }},
        {"Big", "x", [](DBusMessageIter* it) { dbus_int64_t v = -5; dbus_message_iter_append_basic(it, DBUS_TYPE_INT64, &v); }},
        {"Short", "q", [](DBusMessageIter* it) { dbus_uint16_t v = 7; dbus_message_iter_append_basic(it, DBUS_TYPE_UINT16, &v); }},
        {"Times", "at", [](DBusMessageIter* it) {  // empty, yet padded to its elements' 8 bytes
             DBusMessageIter array;
             dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "t", &array);
             dbus_message_iter_close_container(it, &array);
         }},
        {"Pair", "(ub)", [](DBusMessageIter* it) {
             DBusMessageIter pair;
             dbus_uint32_t u = 1;
             dbus_bool_t b = true;
             dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &pair);
             dbus_message_iter_append_basic(&pair, DBUS_TYPE_UINT32, &u);
             dbus_message_iter_append_basic(&pair, DBUS_TYPE_BOOLEAN, &b);
             dbus_message_iter_close_container(it, &pair);
         }},
        // A nested dictionary whose own ScreenReaderEnabled is not the launcher's.
        {"Nested", "a{sv}", [](DBusMessageIter* it) {
             DBusMessageIter all, entry, value;
             const char* name = "ScreenReaderEnabled";
             dbus_bool_t off = false;
             dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &all);
             dbus_message_iter_open_container(&all, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
             dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name);
             dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "b", &value);
             dbus_message_iter_append_basic(&value, DBUS_TYPE_BOOLEAN, &off);
             dbus_message_iter_close_container(&entry, &value);
             dbus_message_iter_close_container(&all, &entry);
             dbus_message_iter_close_container(it, &all);
         }},
        {"Boxed", "v", [](DBusMessageIter* it) {
             DBusMessageIter inner;
             dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "as", &inner);
             append_strings(&inner, {"z"});
             dbus_message_iter_close_container(it, &inner);
         }},
    };
    for (const Property& other : others) {
        SCOPED_TRACE(other.signature);
        Message m;
        // The other property sits between the two flags. ScreenReaderEnabled is read only if the
        // skip over it ends exactly at the next entry.
        ASSERT_TRUE(parse(marshal(status_reply({flag("IsEnabled", false), other, flag("ScreenReaderEnabled", true)}).get(), 4), m)
                        .value_or(0) > 0);
        EXPECT_EQ(booleans(m), (Booleans{{"IsEnabled", false}, {"ScreenReaderEnabled", true}}));
    }
}

// D-Bus in big-endian order, as a host of that order writes it: libdbus
// writes only in its own machine's order.
struct BigEndian {
    // Bytes written so far. Alignment is counted from the start of this buffer.
    std::string data;
    // Pads with zero bytes up to the next multiple of n; for example, size 13 with n 8 becomes 16.
    void align(std::size_t n) {
        while (data.size() % n) data.push_back('\0');
    }
    void byte(std::uint8_t b) { data.push_back(static_cast<char>(b)); }
    // Overwrites four bytes at a given offset, most significant first. This is how lengths are
    // filled in once known.
    void put(std::size_t at, std::uint32_t u) {
        for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>(u >> (24 - 8 * i));
    }
    void uint32(std::uint32_t u) {
        align(4);
        data.append(4, '\0');
        put(data.size() - 4, u);
    }
    // A D-Bus string is a 4-byte aligned length, then the bytes and a NUL the length does not
    // count.
    void string(std::string_view s) {
        uint32(static_cast<std::uint32_t>(s.size()));
        data.append(s);
        byte(0);
    }
    // A signature has a one-byte length and no alignment, then a NUL.
    void signature(std::string_view s) {
        byte(static_cast<std::uint8_t>(s.size()));
        data.append(s);
        byte(0);
    }
};

// GetAll's reply: IsEnabled off, an array of strings, ScreenReaderEnabled on.
std::string big_endian_status_reply(std::uint32_t serial, std::uint32_t reply_serial) {
    BigEndian body;
    body.uint32(0);  // the array's length, once known
    // Dict entries start on 8 bytes, and the array length leaves out the padding after it. So
    // first is 8: the length sits at 0..3, then four bytes of padding.
    body.align(8);
    const std::size_t first = body.data.size();
    // Each entry aligns to 8, then writes its name and the variant's signature; the caller then
    // writes the value.
    auto entry = [&](std::string_view name, std::string_view signature) {
        body.align(8);
        body.string(name);
        body.signature(signature);
    };
    entry("IsEnabled", "b");
    // IsEnabled's boolean, false, as a 4-byte 0.
    body.uint32(0);
    entry("Names", "as");
    body.uint32(0);
    // Offset just after the string array's length placeholder, where its first element begins.
    const std::size_t strings = body.data.size();
    body.string("a");
    body.string("bc");
    // "a" takes 4+1+1 = 6 bytes, "bc" needs 2 bytes of padding and then 4+2+1 = 7. The array
    // length is 15, counting padding between elements.
    body.put(strings - 4, static_cast<std::uint32_t>(body.data.size() - strings));
    entry("ScreenReaderEnabled", "b");
    body.uint32(1);
    // The outer array's length: from the first entry to the end of the body.
    body.put(0, static_cast<std::uint32_t>(body.data.size() - first));

    BigEndian m;
    // The endianness mark 'B', message type 2, no flags, protocol version 1.
    for (int b : {int{'B'}, 2 /* method return */, 0, 1}) m.byte(static_cast<std::uint8_t>(b));
    m.uint32(static_cast<std::uint32_t>(body.data.size()));
    m.uint32(serial);
    m.uint32(0);  // the fields' length, once known
    m.align(8);
    // Each header field is an 8-aligned struct: a code byte, then a variant. Code 5 carries a "u",
    // code 8 a "g".
    m.byte(5);  // reply serial
    m.signature("u");
    m.uint32(reply_serial);
    m.align(8);
    m.byte(8);  // signature
    m.signature("g");
    m.signature("a{sv}");
    // The field array starts at 16, already 8-aligned, so its length is everything after its own
    // length word.
    m.put(12, static_cast<std::uint32_t>(m.data.size() - 16));
    // The header ends padded to 8, where the body must begin.
    m.align(8);
    return m.data + body.data;
}

TEST(AtspiWire, ABigEndianReplyIsRead) {
    const std::string bytes = big_endian_status_reply(11, 3);
    // libdbus takes it as the reply it is meant to be.
    MessagePtr check = demarshal(bytes);
    ASSERT_TRUE(check);
    EXPECT_EQ(dbus_message_get_reply_serial(check.get()), 3u);
    EXPECT_STREQ(dbus_message_get_signature(check.get()), "a{sv}");

    Message m;
    // parse must use the whole buffer: one message, with nothing left over.
    ASSERT_EQ(parse(bytes, m), bytes.size());
    EXPECT_TRUE(m.big_endian);
    EXPECT_EQ(m.type, Type::method_return);
    EXPECT_EQ(m.serial, 11u);
    EXPECT_EQ(m.reply_serial, 3u);
    EXPECT_EQ(m.signature, "a{sv}");
    EXPECT_EQ(booleans(m), (Booleans{{"IsEnabled", false}, {"ScreenReaderEnabled", true}}));
}

TEST(AtspiWire, TheLaunchersSignalAndAddressAreRead) {
    MessagePtr signal{dbus_message_new_signal("/org/a11y/bus", "org.freedesktop.DBus.Properties", "PropertiesChanged"),
                      dbus_message_unref};
    const char* interface = "org.a11y.Status";
    dbus_message_append_args(signal.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
    Message m;
    ASSERT_TRUE(parse(marshal(signal.get(), 4), m).value_or(0) > 0);
    EXPECT_EQ(m.type, Type::signal);
    EXPECT_EQ(m.path, "/org/a11y/bus");
    EXPECT_EQ(m.interface, "org.freedesktop.DBus.Properties");
    EXPECT_EQ(m.member, "PropertiesChanged");
    EXPECT_EQ(first_string(m), "org.a11y.Status");
    // The signal's body is "s", not a dictionary, so no booleans are read: nullopt.
    EXPECT_EQ(booleans(m), std::nullopt);

    DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    dbus_message_set_serial(call, 5);
    MessagePtr reply{dbus_message_new_method_return(call), dbus_message_unref};
    dbus_message_unref(call);
    const char* address = "unix:path=/run/user/1000/at-spi/bus_0,guid=ab";
    dbus_message_append_args(reply.get(), DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID);
    // The same Message is reused, and the second parse overwrites it.
    ASSERT_TRUE(parse(marshal(reply.get(), 6), m).value_or(0) > 0);
    EXPECT_EQ(m.reply_serial, 5u);
    EXPECT_EQ(first_string(m), address);

    // Input that does not begin with a D-Bus endianness mark is rejected outright: nullopt.
    EXPECT_EQ(parse("Xnot a message at all", m), std::nullopt);
    // A valid little-endian start that stops mid-header is only incomplete: 0.
    EXPECT_EQ(parse("l\2\1\1", m), 0u);  // a header still coming
}

// Non-blocking reads until nothing waits or the peer closes, so this never blocks the test.
std::string drain(int fd) {
    std::string got;
    char buffer[65536];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    return got;
}

// A bus that has stopped reading cannot hold the loop: what the watch sends
// meanwhile waits, and goes once the bus reads again.
TEST(AtspiStatus, ABusThatDoesNotReadDoesNotHoldTheLoop) {
    // The pid makes the abstract name unique, so parallel runs do not collide.
    const std::string name = "atspi-status-test-" + std::to_string(getpid());
    sockaddr_un where{.sun_family = AF_UNIX, .sun_path = {}};
    // Leaving sun_path's first byte NUL makes the name abstract; the name is copied after it.
    std::memcpy(where.sun_path + 1, name.data(), name.size());
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The address length covers only that NUL and the name, with no terminator, to match
    // "unix:abstract=" plus the name.
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&where),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    StatusWatch watch;
    ASSERT_TRUE(watch.open("unix:abstract=" + name));
    const int bus = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    ASSERT_GE(bus, 0);

    // The socket fills up: the bus reads nothing until later.
    const std::string filler(4096, 'x');
    // Sends straight on the watch's descriptor, in 4096-byte chunks and then single bytes, until
    // even one byte no longer fits. The watch's own writes then find the socket full. MSG_NOSIGNAL
    // avoids SIGPIPE.
    for (std::size_t chunk : {filler.size(), std::size_t{1}})
        while (send(watch.fd(), filler.data(), chunk, MSG_NOSIGNAL | MSG_DONTWAIT) > 0) {
        }
    // The bus accepts the authentication: the watch begins and asks.
    const std::string ok = "OK 0123456789abcdef0123456789abcdef\r\n";
    ASSERT_EQ(write(bus, ok.data(), ok.size()), static_cast<ssize_t>(ok.size()));
    watch.on_readable();
    EXPECT_TRUE(watch.is_open());
    // Its messages could not go out, so they wait and it asks to write, yet on_readable returned.
    EXPECT_TRUE(watch.wants_write());

    // Reading everything frees room, and the next on_readable leaves nothing queued.
    std::string got = drain(bus);
    watch.on_readable();
    EXPECT_FALSE(watch.wants_write());
    got += drain(bus);
    // The filler comes first. The messages begin after "BEGIN\r\n", whose 7 bytes are skipped.
    const std::size_t begin = got.find("BEGIN\r\n");
    ASSERT_NE(begin, std::string::npos);
    std::string rest = got.substr(begin + 7);
    std::vector<std::string> members;
    Message m;
    // Each message's bytes are erased as it is read. The loop ends on 0 or nullopt, and an empty
    // rest means no partial or stray bytes.
    for (std::optional<std::size_t> used; (used = parse(rest, m)).value_or(0) > 0; rest.erase(0, *used))
        members.push_back(m.member);
    EXPECT_EQ(members, (std::vector<std::string>{"Hello", "AddMatch", "GetAll"}));
    EXPECT_EQ(rest, "");
    close(bus);
}

TEST(AtspiWire, AuthenticationAndAddresses) {
    // A leading NUL byte, then the uid as hex of its ASCII digits: "1000" becomes 31 30 30 30.
    EXPECT_EQ(auth_external(1000), std::string("\0AUTH EXTERNAL 31303030\r\n", 25));
    EXPECT_EQ(socket_path_of("unix:path=/run/user/1000/bus"), "/run/user/1000/bus");
    // An abstract address gives a path with a leading NUL, and the guid is dropped.
    EXPECT_EQ(socket_path_of("unix:abstract=/tmp/dbus-Ab12,guid=0f"), std::string("\0/tmp/dbus-Ab12", 15));
    // The unix entry is found among ';'-separated addresses whatever its key order, and %-escapes
    // are decoded: %20 is a space, %2c a comma.
    EXPECT_EQ(socket_path_of("tcp:host=localhost,port=1;unix:guid=1,path=/tmp/a%20b%2cc"), "/tmp/a b,c");
    EXPECT_EQ(socket_path_of("tcp:host=localhost,port=1"), "");
    EXPECT_EQ(socket_path_of("disabled:"), "");
}

}  // namespace
}  // namespace screens::x11::atspi::wire
