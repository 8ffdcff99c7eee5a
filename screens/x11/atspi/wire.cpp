/*
 * Builds and reads D-Bus messages by hand, with no D-Bus library. Out appends values little-endian
 * with the padding the wire format asks for, and In reads a buffer in either byte order behind a
 * sticky ok flag: any short or malformed read clears it, so a caller checks once at the end.
 * method_call writes the header with a zero fields length, patches that length once the fields are
 * written, then appends a body of strings. parse reads the 16 fixed bytes, waits for the whole
 * message and takes the header fields it knows; first_string and booleans then read a parsed
 * message's body.
 */
#include "screens/x11/atspi/wire.h"

#include <cstring>

namespace screens::x11::atspi::wire {

namespace {
// ---------------------------------------------------------------- out

class Out {
public:
    // Alignment counts from the start of data; e.g. size 13 with n 8 adds three zero bytes.
    [[gnu::cold]] void align(std::size_t n) {
        while (data.size() % n) data.push_back('\0');
    }
    void byte(std::uint8_t b) { data.push_back(static_cast<char>(b)); }
    [[gnu::cold]] void uint32(std::uint32_t u) {
        align(4);
        for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(u >> (8 * i)));  // little-endian
    }
    // Overwrites four bytes already written, in the same order, so at + 4 must not pass the end.
    [[gnu::cold]] void put_uint32_at(std::size_t at, std::uint32_t u) {
        for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>(u >> (8 * i));
    }
    // Length, bytes, then a zero the length leaves out: "ab" at offset 0 takes 7 bytes.
    [[gnu::cold]] void string(std::string_view s) {
        uint32(static_cast<std::uint32_t>(s.size()));
        data.append(s);
        byte(0);
    }
    // A signature's length is one byte, with no alignment.
    [[gnu::cold]] void signature(std::string_view s) {
        byte(static_cast<std::uint8_t>(s.size()));
        data.append(s);
        byte(0);
    }
    std::string data;
};

// Header fields: (code, variant) structs, each on an 8-byte boundary.
enum class Field : std::uint8_t { path = 1, interface = 2, member = 3, error_name = 4, reply_serial = 5, destination = 6, sender = 7, signature = 8 };

// The variant's signature is the one type character; a 'g' value is written as a signature and any
// other as a string.
[[gnu::cold]] void field(Out& out, Field code, char type, std::string_view value) {
    out.align(8);
    out.byte(static_cast<std::uint8_t>(code));
    out.signature(std::string_view(&type, 1));
    if (type == 'g') out.signature(value);
    else out.string(value);
}

// ---------------------------------------------------------------- in

// D-Bus's own bound on how deep types nest: a hostile message cannot run the
// reader's stack out.
constexpr int deepest = 64;

// The length of the one complete type that sig starts with ("a{sv}" of
// "a{sv}u"), 0 if it starts with none.
[[gnu::cold]] std::size_t complete_type(std::string_view sig, int depth = 0) {
    // depth grows by one for each nested array, struct or dict entry, so deeper nesting counts as
    // no type.
    if (sig.empty() || depth > deepest) return 0;
    switch (sig[0]) {
    case 'y': case 'b': case 'n': case 'q': case 'i': case 'u': case 'x': case 't': case 'd': case 'h':
    case 's': case 'o': case 'g': case 'v':
        return 1;
    case 'a': {
        const std::size_t element = complete_type(sig.substr(1), depth + 1);
        // An array is one character more than its element: "a{sv}" is 1 + 4 = 5.
        return element ? element + 1 : 0;
    }
    case '(': case '{': {
        const char close = sig[0] == '(' ? ')' : '}';
        std::size_t at = 1;
        while (at < sig.size() && sig[at] != close) {
            const std::size_t member = complete_type(sig.substr(at), depth + 1);
            if (!member) return 0;
            at += member;
        }
        // at > 1 refuses "()", and at < sig.size() requires the closing character; "{sv}" stops at
        // 3 and gives 4.
        return at > 1 && at < sig.size() ? at + 1 : 0;
    }
    }
    return 0;
}

// 'y', 'g', 'v' and anything unknown align to 1.
[[gnu::cold]] std::size_t alignment_of(char type) {
    switch (type) {
    case 'n': case 'q': return 2;
    case 'b': case 'i': case 'u': case 'h': case 's': case 'o': case 'a': return 4;
    case 'x': case 't': case 'd': case '(': case '{': return 8;
    }
    return 1;
}

class In {
public:
    // Alignment is counted from data's offset 0, so data must start at the message or at its body;
    // at lets a read begin partway in.
    In(std::string_view data, bool big_endian, std::size_t at = 0) : data_(data), big_(big_endian), at_(at) {}
    bool ok() const { return ok_; }
    std::size_t at() const { return at_; }
    [[gnu::cold]] bool align(std::size_t n) {
        while (at_ % n) {
            if (at_ >= data_.size()) return ok_ = false;
            ++at_;
        }
        return ok_;
    }
    [[gnu::cold]] std::uint8_t byte() {
        if (at_ + 1 > data_.size()) return ok_ = false, 0;
        return static_cast<std::uint8_t>(data_[at_++]);
    }
    [[gnu::cold]] std::uint32_t uint32() {
        if (!align(4) || at_ + 4 > data_.size()) return ok_ = false, 0;
        std::uint32_t u = 0;
        for (int i = 0; i < 4; ++i) {
            // Big-endian bytes are taken in reverse, so bytes 01 00 00 00 give 1 when
            // little-endian and 0x01000000 when big-endian.
            auto b = static_cast<std::uint8_t>(data_[at_ + (big_ ? 3 - i : i)]);
            u |= static_cast<std::uint32_t>(b) << (8 * i);
        }
        at_ += 4;
        return u;
    }
    // If the length read fails, text sees ok_ cleared and gives an empty string.
    std::string string() { return text(uint32()); }
    std::string signature() { return text(byte()); }
    // Passes over a value of this one complete type, whatever it is: what
    // the reader does not read, it does not refuse.
    [[gnu::cold]] bool skip(std::string_view type, int depth = 0) {
        if (!ok_ || type.empty() || depth > deepest) return ok_ = false;
        switch (type[0]) {
        case 'y': byte(); break;
        case 'n': case 'q': advance(2); break;
        case 'b': case 'i': case 'u': case 'h': advance(4); break;
        case 'x': case 't': case 'd': advance(8); break;
        case 's': case 'o': string(); break;
        case 'g': signature(); break;
        case 'v': {
            const std::string inner = signature();
            // The variant must name exactly one complete type: "" or "ss" is refused.
            if (ok_ && (inner.empty() || complete_type(inner) != inner.size())) return ok_ = false;
            skip(inner, depth + 1);
            break;
        }
        case 'a': {
            const std::uint32_t size = uint32();
            // The elements start aligned even where there are none.
            if (type.size() < 2 || !align(alignment_of(type[1]))) return ok_ = false;
            // The contents are passed over by their byte count alone, never element by element.
            if (size > data_.size() - at_) return ok_ = false;
            at_ += size;
            break;
        }
        case '(': case '{': {
            if (!align(8)) return false;
            // type holds both brackets; members is what lies between them, taken one complete type
            // at a time.
            std::string_view members = type.substr(1, type.size() - 2);
            while (ok_ && !members.empty()) {
                const std::size_t member = complete_type(members);
                if (!member) return ok_ = false;
                skip(members.substr(0, member), depth + 1);
                members.remove_prefix(member);
            }
            break;
        }
        default: ok_ = false;
        }
        return ok_;
    }

private:
    void advance(std::size_t size) {
        if (!align(size) || size > data_.size() - at_) ok_ = false;
        else at_ += size;
    }
    [[gnu::cold]] std::string text(std::size_t size) {
        // The size bytes must be followed by a zero byte within data, or the read fails.
        if (!ok_ || at_ + size + 1 > data_.size() || data_[at_ + size] != '\0') return ok_ = false, std::string();
        std::string s(data_.substr(at_, size));
        at_ += size + 1;
        return s;
    }
    std::string_view data_;
    bool big_;
    std::size_t at_;
    bool ok_ = true;
};

constexpr std::size_t fixed_header = 16;
constexpr std::uint32_t largest = 128u << 20;  // D-Bus's own limit on a message
}  // namespace

// The body is built first so its length is known when the header is written.
[[gnu::cold]] std::string method_call(std::uint32_t serial, std::string_view destination, std::string_view path_,
                        std::string_view interface_, std::string_view member_, const std::vector<std::string>& arguments) {
    Out body;
    for (const std::string& a : arguments) body.string(a);
    Out out;
    // 'l' declares little-endian, the only order Out writes.
    out.byte('l');
    out.byte(static_cast<std::uint8_t>(Type::method_call));
    out.byte(0);  // flags: a reply is wanted, the bus may start the service
    out.byte(1);  // protocol version
    out.uint32(static_cast<std::uint32_t>(body.data.size()));
    out.uint32(serial);
    // Patched below at offset 12: the four leading bytes, then body length at 4 and serial at 8.
    out.uint32(0);  // the fields' length, below
    const std::size_t fields_start = out.data.size();
    field(out, Field::path, 'o', path_);
    field(out, Field::destination, 's', destination);
    field(out, Field::interface, 's', interface_);
    field(out, Field::member, 's', member_);
    // One 's' per argument; with no arguments there is no signature field and the body is empty.
    if (!arguments.empty()) field(out, Field::signature, 'g', std::string(arguments.size(), 's'));
    // The length counts the fields only, not the padding added after them.
    out.put_uint32_at(12, static_cast<std::uint32_t>(out.data.size() - fields_start));
    // The body must start on an 8-byte boundary.
    out.align(8);
    return out.data + body.data;
}

[[gnu::cold]] std::optional<std::size_t> parse(std::string_view data, Message& out) {
    // Under 16 bytes the message cannot yet be told apart: 0 asks for more.
    if (data.size() < fixed_header) return 0;
    if (data[0] != 'l' && data[0] != 'B') return std::nullopt;
    const bool big = data[0] == 'B';
    In head(data, big, 4);
    const std::uint32_t body_size = head.uint32(), serial = head.uint32(), fields_size = head.uint32();
    // The version byte must be 1; lengths over 128 MiB are refused before they are added, so the
    // sum below cannot overflow.
    if (data[3] != 1 || body_size > largest || fields_size > largest) return std::nullopt;
    // The body starts at the next multiple of 8: fields_size 61 gives (16 + 61 + 7) / 8 * 8 = 80.
    const std::size_t body_at = (fixed_header + fields_size + 7) / 8 * 8;
    if (data.size() < body_at + body_size) return 0;

    out = Message{.type = static_cast<Type>(data[1]), .serial = serial, .big_endian = big};
    // The reader ends where the fields end, so no field can run into the padding or the body.
    In fields(data.substr(0, fixed_header + fields_size), big, fixed_header);
    while (fields.ok() && fields.at() < fixed_header + fields_size) {
        if (!fields.align(8)) break;
        const std::uint8_t code = fields.byte();
        const std::string type = fields.signature();
        // Each field's variant must hold exactly one complete type.
        if (!fields.ok() || type.empty() || complete_type(type) != type.size()) return std::nullopt;
        switch (static_cast<Field>(code)) {
        case Field::path: out.path = fields.string(); break;
        case Field::interface: out.interface = fields.string(); break;
        case Field::member: out.member = fields.string(); break;
        case Field::reply_serial: out.reply_serial = fields.uint32(); break;
        case Field::signature: out.signature = fields.signature(); break;
        // Fields not taken here, such as destination or sender, are passed over by their own
        // signature.
        default: fields.skip(type);
        }
    }
    if (!fields.ok()) return std::nullopt;
    out.body = std::string(data.substr(body_at, body_size));
    // The bytes consumed, so the caller can drop them and parse the next message.
    return body_at + body_size;
}

[[gnu::cold]] std::optional<std::string> first_string(const Message& m) {
    // Only the first signature character is checked; an object path has a string's layout, so one
    // read serves both.
    if (m.signature.empty() || (m.signature[0] != 's' && m.signature[0] != 'o')) return std::nullopt;
    In in(m.body, m.big_endian);
    std::string s = in.string();
    if (!in.ok()) return std::nullopt;
    return s;
}

[[gnu::cold]] std::optional<std::vector<std::pair<std::string, bool>>> booleans(const Message& m) {
    if (m.signature != "a{sv}") return std::nullopt;
    In in(m.body, m.big_endian);
    // The array's byte length, then padding to 8 for the dict entries; end is measured from the
    // first entry.
    const std::uint32_t size = in.uint32();
    if (!in.align(8)) return std::nullopt;
    const std::size_t end = in.at() + size;
    std::vector<std::pair<std::string, bool>> out;
    while (in.ok() && in.at() < end) {
        in.align(8);
        std::string name = in.string();
        std::string type = in.signature();
        // A boolean is a 32-bit value; any nonzero one counts as true.
        if (type == "b") out.emplace_back(name, in.uint32() != 0);
        else if (type.empty() || complete_type(type) != type.size() || !in.skip(type)) return std::nullopt;
    }
    // The last entry must end exactly where the array does.
    if (!in.ok() || in.at() != end) return std::nullopt;
    return out;
}

[[gnu::cold]] std::string auth_external(unsigned uid) {
    static constexpr char hex[] = "0123456789abcdef";
    // One zero byte must come before the authentication line.
    std::string out(1, '\0');  // the credentials byte
    out += "AUTH EXTERNAL ";
    // The uid's decimal digits, each sent as two hex digits: uid 1000 goes as "31303030".
    for (char c : std::to_string(uid)) {
        out += hex[static_cast<unsigned char>(c) >> 4];
        out += hex[c & 0xF];
    }
    out += "\r\n";
    return out;
}

}  // namespace screens::x11::atspi::wire
