// The few D-Bus messages the Linux host exchanges with the session bus before
// a reader is on, in the wire format it writes and reads by itself, checked
// against libdbus-1's own reading and writing of the same messages.
#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "screens/x11/atspi/status.h"
#include "screens/x11/atspi/wire.h"

namespace screens::x11::atspi::wire {
namespace {

using MessagePtr = std::unique_ptr<DBusMessage, decltype(&dbus_message_unref)>;

MessagePtr demarshal(const std::string& bytes) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* m = dbus_message_demarshal(bytes.data(), static_cast<int>(bytes.size()), &error);
    EXPECT_FALSE(dbus_error_is_set(&error)) << error.message;
    dbus_error_free(&error);
    return {m, dbus_message_unref};
}

std::string marshal(DBusMessage* m, dbus_uint32_t serial) {
    dbus_message_set_serial(m, serial);
    char* bytes = nullptr;
    int size = 0;
    EXPECT_TRUE(dbus_message_marshal(m, &bytes, &size));
    std::string out(bytes, static_cast<std::size_t>(size));
    dbus_free(bytes);
    return out;
}

TEST(AtspiWire, MethodCallsAreWhatLibdbusReads) {
    struct Case {
        std::vector<std::string> arguments;
        std::string signature;
    };
    for (const Case& c : std::vector<Case>{{{}, ""},
                                           {{"org.a11y.Status"}, "s"},
                                           {{"type='signal',sender='org.a11y.Bus'", "é, and a longer second one"}, "ss"}}) {
        std::string bytes = method_call(7, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll", c.arguments);
        EXPECT_EQ(dbus_message_demarshal_bytes_needed(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
        MessagePtr m = demarshal(bytes);
        ASSERT_TRUE(m);
        EXPECT_EQ(dbus_message_get_type(m.get()), DBUS_MESSAGE_TYPE_METHOD_CALL);
        EXPECT_EQ(dbus_message_get_serial(m.get()), 7u);
        EXPECT_STREQ(dbus_message_get_destination(m.get()), "org.a11y.Bus");
        EXPECT_STREQ(dbus_message_get_path(m.get()), "/org/a11y/bus");
        EXPECT_STREQ(dbus_message_get_interface(m.get()), "org.freedesktop.DBus.Properties");
        EXPECT_STREQ(dbus_message_get_member(m.get()), "GetAll");
        EXPECT_EQ(dbus_message_get_signature(m.get()), c.signature);
        DBusMessageIter it;
        bool more = dbus_message_iter_init(m.get(), &it);
        for (const std::string& want : c.arguments) {
            ASSERT_TRUE(more);
            const char* got = nullptr;
            dbus_message_iter_get_basic(&it, &got);
            EXPECT_EQ(got, want);
            more = dbus_message_iter_next(&it);
        }
    }
}

// What GetAll on org.a11y.Status answers, as the launcher's libdbus would write it.
MessagePtr status_reply(std::vector<std::pair<const char*, dbus_bool_t>> properties, const char* extra_string = nullptr) {
    DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll");
    dbus_message_set_serial(call, 3);
    DBusMessage* reply = dbus_message_new_method_return(call);
    dbus_message_unref(call);
    DBusMessageIter it, all, entry, value;
    dbus_message_iter_init_append(reply, &it);
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &all);
    for (auto& [name, on] : properties) {
        dbus_message_iter_open_container(&all, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "b", &value);
        dbus_message_iter_append_basic(&value, DBUS_TYPE_BOOLEAN, &on);
        dbus_message_iter_close_container(&entry, &value);
        dbus_message_iter_close_container(&all, &entry);
    }
    if (extra_string) {  // a property of another type, which is passed over
        const char* name = "Other";
        dbus_message_iter_open_container(&all, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &value);
        dbus_message_iter_append_basic(&value, DBUS_TYPE_STRING, &extra_string);
        dbus_message_iter_close_container(&entry, &value);
        dbus_message_iter_close_container(&all, &entry);
    }
    dbus_message_iter_close_container(&it, &all);
    return {reply, dbus_message_unref};
}

TEST(AtspiWire, TheStatusIsReadFromWhatLibdbusWrites) {
    MessagePtr reply = status_reply({{"IsEnabled", false}, {"ScreenReaderEnabled", true}}, "x");
    std::string bytes = marshal(reply.get(), 9);
    Message m;
    EXPECT_EQ(parse(bytes.substr(0, bytes.size() - 1), m), 0u);  // not all there yet
    bytes += bytes;  // two in a row: the first is taken alone
    ASSERT_EQ(parse(bytes, m), bytes.size() / 2);
    EXPECT_EQ(m.type, Type::method_return);
    EXPECT_EQ(m.serial, 9u);
    EXPECT_EQ(m.reply_serial, 3u);
    EXPECT_EQ(m.signature, "a{sv}");
    auto got = booleans(m);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (std::vector<std::pair<std::string, bool>>{{"IsEnabled", false}, {"ScreenReaderEnabled", true}}));

    Message empty;
    ASSERT_TRUE(parse(marshal(status_reply({}).get(), 2), empty).value_or(0) > 0);
    EXPECT_EQ(booleans(empty), (std::vector<std::pair<std::string, bool>>{}));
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
    EXPECT_EQ(booleans(m), std::nullopt);

    DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    dbus_message_set_serial(call, 5);
    MessagePtr reply{dbus_message_new_method_return(call), dbus_message_unref};
    dbus_message_unref(call);
    const char* address = "unix:path=/run/user/1000/at-spi/bus_0,guid=ab";
    dbus_message_append_args(reply.get(), DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID);
    ASSERT_TRUE(parse(marshal(reply.get(), 6), m).value_or(0) > 0);
    EXPECT_EQ(m.reply_serial, 5u);
    EXPECT_EQ(first_string(m), address);

    EXPECT_EQ(parse("Xnot a message at all", m), std::nullopt);
    EXPECT_EQ(parse("l\2\1\1", m), 0u);  // a header still coming
}

TEST(AtspiWire, AuthenticationAndAddresses) {
    EXPECT_EQ(auth_external(1000), std::string("\0AUTH EXTERNAL 31303030\r\n", 25));
    EXPECT_EQ(socket_path_of("unix:path=/run/user/1000/bus"), "/run/user/1000/bus");
    EXPECT_EQ(socket_path_of("unix:abstract=/tmp/dbus-Ab12,guid=0f"), std::string("\0/tmp/dbus-Ab12", 15));
    EXPECT_EQ(socket_path_of("tcp:host=localhost,port=1;unix:guid=1,path=/tmp/a%20b%2cc"), "/tmp/a b,c");
    EXPECT_EQ(socket_path_of("tcp:host=localhost,port=1"), "");
    EXPECT_EQ(socket_path_of("disabled:"), "");
}

}  // namespace
}  // namespace screens::x11::atspi::wire
