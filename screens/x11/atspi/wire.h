// The few D-Bus messages the host exchanges with the session bus while no
// reader is on, in D-Bus's own wire format: so that asking whether one is on
// loads no D-Bus library (libdbus-1 brings eight more with it). Only what
// that exchange needs: method calls with string arguments out; in, each
// message's header, and the bodies of the replies and signal it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace screens::x11::atspi::wire {

enum class Type : std::uint8_t { invalid = 0, method_call = 1, method_return = 2, error = 3, signal = 4 };

// A method call whose arguments are all strings (signature "s", "ss", ...).
std::string method_call(std::uint32_t serial, std::string_view destination, std::string_view path,
                        std::string_view interface, std::string_view member, const std::vector<std::string>& arguments);

struct Message {
    Type type = Type::invalid;
    std::uint32_t serial = 0, reply_serial = 0;
    std::string path, interface, member, signature;
    bool big_endian = false;
    std::string body;
};

// The first whole message in data: how many bytes it took, or 0 while it is
// not all there yet; nullopt if the data is no D-Bus message.
std::optional<std::size_t> parse(std::string_view data, Message& out);

// A body's first argument as a string ("s" or "o" signatures).
std::optional<std::string> first_string(const Message& m);
// Properties.GetAll's a{sv}: the boolean properties in it, by name. Those of
// other types are passed over; nullopt if the body is no a{sv}.
std::optional<std::vector<std::pair<std::string, bool>>> booleans(const Message& m);

// The authentication that comes before any message: EXTERNAL, as this uid.
std::string auth_external(unsigned uid);

}  // namespace screens::x11::atspi::wire
