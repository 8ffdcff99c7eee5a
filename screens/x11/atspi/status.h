// Whether a reader is on, asked of the session bus's accessibility bus
// launcher (org.a11y.Bus) over a socket of our own in D-Bus's wire format
// (wire.h), and watched for as it changes: no D-Bus library is loaded for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace screens::x11::atspi {

class StatusWatch {
public:
    StatusWatch() = default;
    ~StatusWatch();
    StatusWatch(const StatusWatch&) = delete;
    StatusWatch& operator=(const StatusWatch&) = delete;

    // Connects to the bus at this D-Bus address (unix:path= or
    // unix:abstract=) and starts authenticating; false if it cannot.
    bool open(const std::string& address);
    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    struct Heard {
        std::optional<bool> on;               // the launcher's status, as asked or as it changed
        std::optional<std::string> address;   // the accessibility bus's, as asked
    };
    // Reads what the bus sent and sends what waits to go; closes on an error
    // or the bus's end.
    Heard on_readable();
    // Bytes the bus has not taken yet: they go at the next on_readable, or
    // at once where the loop waits for fd() to be writable while this holds.
    bool wants_write() const { return !out_.empty(); }
    // Asks the launcher for the accessibility bus's address.
    void ask_address();

private:
    void send(const std::string& bytes);
    void flush();
    void call(std::uint32_t& serial, const char* destination, const char* path, const char* interface,
              const char* member, std::initializer_list<std::string> arguments);
    void close();

    int fd_ = -1;
    bool authenticated_ = false;
    std::string in_, out_;
    std::uint32_t serial_ = 0, status_call_ = 0, address_call_ = 0;
};

// The path a D-Bus unix address names ("unix:path=…" or "unix:abstract=…",
// the first of several that is either, %-escapes undone); abstract ones start
// with a NUL. Empty if none.
std::string socket_path_of(const std::string& address);

}  // namespace screens::x11::atspi
