/*
 * Learns whether a screen reader is on, and the accessibility bus's address, by speaking D-Bus's
 * wire format by hand over a nonblocking unix socket. open parses the address, connects and sends
 * wire::auth_external's greeting; on_readable drains the socket, finishes authenticating at the
 * first OK line, then sends BEGIN, Hello, the signal match and the status query. Outgoing bytes
 * queue in out_ and leave through flush. Each call takes the next serial, and status_call_ and
 * address_call_ hold the serials whose replies are awaited.
 */
#include "screens/x11/atspi/status.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "screens/x11/atspi/wire.h"

namespace screens::x11::atspi {

namespace {
constexpr const char* launcher = "org.a11y.Bus";
constexpr const char* launcher_path = "/org/a11y/bus";
constexpr const char* status_interface = "org.a11y.Status";
constexpr const char* properties = "org.freedesktop.DBus.Properties";
constexpr const char* bus = "org.freedesktop.DBus";
constexpr const char* bus_path = "/org/freedesktop/DBus";

[[gnu::cold]] int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes %-escapes: "a%2fb" gives "a/b"; a % without two hex digits after it, as in "50%", stays
// as it is.
[[gnu::cold]] std::string unescape(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const int high = value[i] == '%' && i + 2 < value.size() ? hex_digit(value[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit(value[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}
}  // namespace

[[gnu::cold]] std::string socket_path_of(const std::string& address) {
    std::string_view rest = address;
    while (!rest.empty()) {
        // Entries split at ';', their key=value pairs at ','; min() copes with a last one that has
        // no separator after it.
        std::string_view entry = rest.substr(0, rest.find(';'));
        rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
        if (!entry.starts_with("unix:")) continue;
        entry.remove_prefix(5);
        while (!entry.empty()) {
            std::string_view pair = entry.substr(0, entry.find(','));
            entry.remove_prefix(std::min(entry.size(), pair.size() + 1));
            if (pair.starts_with("path=")) return unescape(pair.substr(5));
            // An abstract name is marked by a leading NUL, which open relies on when it sizes the
            // address.
            if (pair.starts_with("abstract=")) return std::string(1, '\0') + unescape(pair.substr(9));
        }
    }
    return {};
}

StatusWatch::~StatusWatch() { close(); }

// Resets everything but the serial counter, so a later open starts unauthenticated with empty
// buffers.
[[gnu::cold]] void StatusWatch::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    authenticated_ = false;
    in_.clear();
    out_.clear();
}

[[gnu::cold]] bool StatusWatch::open(const std::string& address) {
    const std::string path = socket_path_of(address);
    sockaddr_un where{.sun_family = AF_UNIX, .sun_path = {}};
    // Too long is refused with room left for a path's NUL; sun_path starts zeroed, so the copy
    // needs none.
    if (path.empty() || path.size() >= sizeof where.sun_path) return false;
    std::memcpy(where.sun_path, path.data(), path.size());
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A path counts its NUL, an abstract name does not: "/tmp/s" gives the offset plus 7, a NUL
    // followed by "foo" the offset plus 4.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (path[0] ? 1 : 0));
    if (fd_ < 0 || connect(fd_, reinterpret_cast<const sockaddr*>(&where), size) != 0) {
        close();
        return false;
    }
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    send(wire::auth_external(getuid()));
    // send closes the socket on a write failure, so this reports whether that happened.
    return is_open();
}

// A few hundred bytes at a time, which the socket takes at once unless the
// bus has stopped reading: then they wait in out_ rather than hold the loop.
[[gnu::cold]] void StatusWatch::send(const std::string& bytes) {
    if (fd_ < 0) return;
    out_ += bytes;
    flush();
}

[[gnu::cold]] void StatusWatch::flush() {
    // A bus that has left this much unread for a while is not reading us:
    // the reader is then taken as off, as when there is no bus.
    constexpr std::size_t most = 64 * 1024;
    while (fd_ >= 0 && !out_.empty()) {
        // MSG_NOSIGNAL: a bus that has gone away gives an error rather than SIGPIPE.
        ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
        if (n > 0) out_.erase(0, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else if (n < 0 && errno == EAGAIN && out_.size() <= most) break;
        else close();
    }
}

[[gnu::cold]] void StatusWatch::call(std::uint32_t& serial, const char* destination, const char* path, const char* interface,
                       const char* member, std::initializer_list<std::string> arguments) {
    // Each call gets a fresh serial, written back through serial so its reply can be recognized.
    serial = ++serial_;
    send(wire::method_call(serial, destination, path, interface, member, arguments));
}

[[gnu::cold]] void StatusWatch::ask_address() {
    if (authenticated_) call(address_call_, launcher, launcher_path, "org.a11y.Bus", "GetAddress", {});
}

[[gnu::cold]] StatusWatch::Heard StatusWatch::on_readable() {
    Heard heard;
    flush();
    if (fd_ < 0) return heard;
    char buffer[4096];
    for (;;) {
        // Reads until the socket would block; the bus's end or an error closes, which also empties
        // in_.
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            in_.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) close();
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    if (!authenticated_) {
        // Waits for a whole line; only one starting "OK " lets the connection go on.
        const std::size_t end = in_.find("\r\n");
        if (end == std::string::npos) return heard;
        if (!in_.starts_with("OK ")) {
            close();
            return heard;
        }
        in_.erase(0, end + 2);
        authenticated_ = true;
        send("BEGIN\r\n");
        std::uint32_t ignored = 0;
        call(ignored, bus, bus_path, bus, "Hello", {});
        // The launcher says when a reader is switched on or off.
        call(ignored, bus, bus_path, bus, "AddMatch",
             {"type='signal',sender='org.a11y.Bus',path='/org/a11y/bus',"
              "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'"});
        call(status_call_, launcher, launcher_path, properties, "GetAll", {status_interface});
    }
    for (;;) {
        wire::Message m;
        // nullopt is a malformed stream and closes; zero means the next message is not all here
        // yet.
        std::optional<std::size_t> used = wire::parse(in_, m);
        if (!used) {
            close();
            break;
        }
        if (*used == 0) break;
        in_.erase(0, *used);
        // Any reply to the latest status query, an error too: on if either property is true, off
        // if none is found.
        if (m.reply_serial != 0 && m.reply_serial == status_call_) {
            // No launcher (an error) is off.
            bool on = false;
            if (auto all = wire::booleans(m))
                for (auto& [name, value] : *all)
                    if (name == "IsEnabled" || name == "ScreenReaderEnabled") on = on || value;
            heard.on = on;
        } else if (m.reply_serial != 0 && m.reply_serial == address_call_ && m.type == wire::Type::method_return) {
            heard.address = wire::first_string(m);
        } else if (m.type == wire::Type::signal && m.member == "PropertiesChanged" && m.path == launcher_path &&
                   wire::first_string(m) == status_interface) {
            // A status change is asked again; status_call_ moves to the new serial, so only the
            // newest reply counts.
            call(status_call_, launcher, launcher_path, properties, "GetAll", {status_interface});
        }
    }
    return heard;
}

}  // namespace screens::x11::atspi
