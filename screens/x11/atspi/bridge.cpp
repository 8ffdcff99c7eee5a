// The D-Bus side: the watch on the session bus (status.h), the connection to
// the accessibility bus through libdbus-1, the calls readers make
// (Accessible, Application, Component, Action, Text and their properties)
// and the events they hear. What each object is comes from tree.h.
#include "screens/x11/atspi/bridge.h"

#include <X11/Xutil.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "screens/language.h"
#include "screens/x11/atspi/dbus.h"
#include "screens/x11/atspi/status.h"

namespace screens::x11::atspi {

namespace {
constexpr const char* properties_interface = "org.freedesktop.DBus.Properties";
constexpr const char* registry_name = "org.a11y.atspi.Registry";
constexpr std::string_view cache_path = "/org/a11y/atspi/cache";
// How long a key waits for the registry's word before it goes to the core.
constexpr int key_wait_ms = 400;

// The player's language, for readers' voices. The one place it is answered.
std::string_view player_locale() { return current_language(); }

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

// ---------------------------------------------------------------- state

struct Bridge::Connections {
    std::string program;
    Windows windows;
    Describe describe;
    Press press;
    MeasureAt measure;

    StatusWatch status;                 // the session bus, from the first frame on
    const DBusLibrary* d = nullptr;     // loaded once a reader is on
    DBusConnection* readers = nullptr;  // the accessibility bus, while readers are on
    dbus_uint32_t embed_call = 0;
    bool drop_readers = false;
    std::string desktop_name = registry_name, desktop_path = std::string(root_path);
    std::int32_t application_id = 0;

    int active = -1;  // the window last shown
    ObjectId focused{-2, -2};
    std::map<std::pair<int, const ElementSpec*>, std::string> texts;  // label texts as readers last heard them
    std::vector<std::pair<const ScreenState*, const ElementSpec*>> presses;

    ~Connections() { close(readers); }

    [[gnu::cold]] void close(DBusConnection*& c) {
        if (!c) return;
        d->dbus_connection_close(c);
        d->dbus_connection_unref(c);
        c = nullptr;
    }

    [[gnu::cold]] DBusConnection* open(const std::string& address, DBusHandleMessageFunction filter) {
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
    [[gnu::cold]] dbus_uint32_t send(DBusConnection* c, DBusMessage* m) {
        dbus_uint32_t serial = 0;
        if (c && m) d->dbus_connection_send(c, m, &serial);
        if (m) d->dbus_message_unref(m);
        return serial;
    }

    // ------------------------------------------------ the session bus: is it on?

    [[gnu::cold]] void heard(const StatusWatch::Heard& h) {
        if (h.on && *h.on && !readers) status.ask_address();
        if (h.on && !*h.on && readers) drop_readers = true;
        if (h.address && !h.address->empty() && !readers) {
            d = d ? d : DBusLibrary::load();
            if (d) serve(*h.address);
        }
    }

    // ------------------------------------------------ the accessibility bus

    [[gnu::cold]] void serve(const std::string& address) {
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

    // Embedded: readers learn where the player is as a toolkit tells them of
    // a window activated with its focus set.
    [[gnu::cold]] void joined() {
        std::vector<Window> all = windows();
        if (active < 0 || active >= static_cast<int>(all.size()) || !all[active].shown) return;
        const ObjectId window{active, -1};
        emit(window, "Object", "StateChanged", "active", 1, 0, no_data);
        emit(window, "Window", "Activate", "", 0, 0, no_data);
        const AccessibleScreen shown = describe(*all[active].screen, all[active].place);
        for (int i = 0; i < static_cast<int>(shown.children.size()); ++i)
            if (shown.children[i].states.focused) focus_on({active, i});
    }

    [[gnu::cold]] void focus_on(ObjectId now) {
        if (focused.window >= 0 && focused != now) emit(focused, "Object", "StateChanged", "focused", 0, 0, no_data);
        focused = now;
        emit(now, "Object", "StateChanged", "focused", 1, 0, no_data);
        emit(now, "Focus", "Focus", "", 0, 0, no_data);
    }

    [[gnu::cold]] static DBusHandlerResult on_readers(DBusConnection*, DBusMessage* m, void* self) {
        return static_cast<Connections*>(self)->readers_message(m);
    }

    [[gnu::cold]] DBusHandlerResult readers_message(DBusMessage* m) {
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

    // ------------------------------------------------ the objects

    // An object as a call finds it, described afresh from the live state.
    struct Object {
        ObjectId id;
        std::vector<Window> all;
        AccessibleScreen screen;  // of the window, for a window or an element
        const AccessibleElement* self = nullptr;  // none for the application
        bool known = false;
        bool gone = false;  // of a window hidden now: out of the tree
        AccessibleTextLayout lines;  // a label's, as drawn
    };

    // Not copied: self points into screen.
    [[gnu::cold]] void find(ObjectId id, Object& o) {
        o.id = id;
        o.all = windows();
        if (id.window < 0) {
            o.known = id.child < 0;
            return;
        }
        if (id.window >= static_cast<int>(o.all.size())) return;
        const Window& w = o.all[id.window];
        if (!w.shown) {
            o.gone = true;
            return;
        }
        o.screen = describe(*w.screen, w.place);
        if (id.child < 0) o.self = &o.screen.self;
        else if (id.child < static_cast<int>(o.screen.children.size())) o.self = &o.screen.children[id.child];
        o.known = o.self != nullptr;
        if (o.self && o.self->role == AccessibleRole::label && o.self->element)
            o.lines = lay_out_accessible_text(*w.screen, *o.self->element, w.place, measure);
    }

    [[gnu::cold]] std::vector<ObjectId> children_of(const Object& o) {
        std::vector<ObjectId> out;
        if (o.id.window < 0) {
            for (int w = 0; w < static_cast<int>(o.all.size()); ++w)
                if (o.all[w].shown) out.push_back({w, -1});
        } else if (o.id.child < 0) {
            for (int i = 0; i < static_cast<int>(o.screen.children.size()); ++i) out.push_back({o.id.window, i});
        }
        return out;
    }

    [[gnu::cold]] int index_in_parent(const Object& o) {
        if (o.id.window < 0) return -1;
        return o.id.child >= 0 ? o.id.child : shown_index(o.id.window);
    }

    // A window's place among the application's children: the shown ones.
    [[gnu::cold]] int shown_index(int window) {
        std::vector<Window> all = windows();
        int i = 0;
        for (int w = 0; w < window && w < static_cast<int>(all.size()); ++w) i += all[w].shown;
        return i;
    }

    [[gnu::cold]] WindowLook look_of(const Object& o) {
        if (o.id.window < 0) return {};
        return {.shown = o.all[o.id.window].shown, .active = o.id.window == active};
    }

    std::string name_of(const Object& o) { return o.self ? std::string(o.self->name) : program; }
    std::string text_of(const Object& o) { return o.self ? std::string(o.self->text) : std::string(); }

    [[gnu::cold]] void reference(Writer& out, ObjectId id) {
        out.reference(d->dbus_bus_get_unique_name(readers), path_of(id));
    }

    [[gnu::cold]] void parent_reference(Writer& out, const Object& o) {
        if (o.id.window < 0) out.reference(desktop_name, desktop_path);
        else reference(out, {o.id.child < 0 ? -1 : o.id.window, -1});
    }

    [[gnu::cold]] bool answers(const Object& o, std::string_view interface) {
        if (interface == properties_interface || interface == "org.freedesktop.DBus.Introspectable") return true;
        std::vector<std::string_view> all = o.self ? interfaces_of(*o.self) : interfaces_of_application();
        for (std::string_view i : all)
            if (i == interface) return true;
        return false;
    }

    // ------------------------------------------------ calls

    [[gnu::cold]] void answer(DBusMessage* call) {
        const char* path = d->dbus_message_get_path(call);
        const char* interface = d->dbus_message_get_interface(call);
        const char* member = d->dbus_message_get_member(call);
        std::optional<ObjectId> id = parse_path(path ? path : "");
        Object o;
        if (id) find(*id, o);
        DBusMessage* reply = nullptr;
        if (path && std::string_view(path) == cache_path && member && std::string_view(member) == "GetItems") {
            // Nothing up front: readers ask each object as they go.
            reply = d->dbus_message_new_method_return(call);
            Writer(*d, reply).open(DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)").close();
        } else if (o.gone && member && std::string_view(member) == "GetState") {
            // As a toolkit answers for an object that is gone.
            reply = d->dbus_message_new_method_return(call);
            StateSet set{};
            set[0] |= 1u << static_cast<std::uint32_t>(State::defunct);
            Writer(*d, reply).open(DBUS_TYPE_ARRAY, "u").uint32(set[0]).uint32(set[1]).close();
        } else if (!o.known) {
            reply = d->dbus_message_new_error(call, "org.freedesktop.DBus.Error.UnknownObject", "no such object");
        } else if (interface && member && answers(o, interface)) {
            reply = d->dbus_message_new_method_return(call);
            Reader in(*d, call);
            Writer out(*d, reply);
            if (!method(o, interface, member, in, out)) {
                d->dbus_message_unref(reply);
                reply = d->dbus_message_new_error(call, "org.freedesktop.DBus.Error.UnknownMethod", member);
            }
        } else {
            reply = d->dbus_message_new_error(call, "org.freedesktop.DBus.Error.UnknownMethod",
                                              member ? member : "");
        }
        if (d->dbus_message_get_no_reply(call)) {
            d->dbus_message_unref(reply);
            return;
        }
        send(readers, reply);
    }

    // False if the object has no such method.
    [[gnu::cold]] bool method(const Object& o, std::string_view interface, std::string_view member, Reader& in, Writer& out) {
        if (interface == properties_interface) return properties(o, member, in, out);
        if (interface == accessible_interface) return accessible(o, member, in, out);
        if (interface == application_interface) return application(member, in, out);
        if (interface == component_interface) return component(o, member, in, out);
        if (interface == action_interface) return action(o, member, in, out);
        if (interface == text_interface) return text(o, member, in, out);
        if (interface == "org.freedesktop.DBus.Introspectable" && member == "Introspect") {
            out.string("<node/>");
            return true;
        }
        return false;
    }

    [[gnu::cold]] bool properties(const Object& o, std::string_view member, Reader& in, Writer& out) {
        std::string interface = in.string();
        if (member == "Get") {
            std::string name = in.string();
            return answers(o, interface) && property(o, interface, name, out, true);
        }
        if (member == "GetAll") {
            out.open(DBUS_TYPE_ARRAY, "{sv}");
            if (answers(o, interface))
                for (const char* name : property_names(interface)) {
                    out.open(DBUS_TYPE_DICT_ENTRY).string(name);
                    property(o, interface, name, out, true);
                    out.close();
                }
            out.close();
            return true;
        }
        if (member == "Set") {
            // The registry numbers the applications it holds.
            std::string name = in.string();
            if (interface == application_interface && name == "Id") application_id = in.recurse().int32();
            return interface == application_interface && name == "Id";
        }
        return false;
    }

    [[gnu::cold]] static std::vector<const char*> property_names(std::string_view interface) {
        if (interface == accessible_interface) return {"Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId", "HelpText"};
        if (interface == application_interface) return {"ToolkitName", "Version", "AtspiVersion", "Id"};
        if (interface == action_interface) return {"NActions"};
        if (interface == text_interface) return {"CharacterCount", "CaretOffset"};
        return {};
    }

    // Writes the property as a variant; false if there is none such.
    [[gnu::cold]] bool property(const Object& o, std::string_view interface, std::string_view name, Writer& out, bool) {
        auto string = [&](std::string_view s) { out.open(DBUS_TYPE_VARIANT, "s").string(s).close(); return true; };
        auto int32 = [&](std::int32_t i) { out.open(DBUS_TYPE_VARIANT, "i").int32(i).close(); return true; };
        if (interface == accessible_interface) {
            if (name == "Name") return string(name_of(o));
            if (name == "Description") return string(o.self ? o.self->description : std::string_view());
            if (name == "HelpText") return string("");
            if (name == "Locale") return string(player_locale());
            if (name == "AccessibleId") return string(o.self && o.self->element ? o.self->element->name : "");
            if (name == "ChildCount") return int32(static_cast<std::int32_t>(children_of(o).size()));
            if (name == "Parent") {
                out.open(DBUS_TYPE_VARIANT, "(so)");
                parent_reference(out, o);
                out.close();
                return true;
            }
        } else if (interface == application_interface) {
            if (name == "ToolkitName") return string("screens");
            if (name == "Version") return string("1");
            if (name == "AtspiVersion") return string("2.1");
            if (name == "Id") return int32(application_id);
        } else if (interface == action_interface) {
            if (name == "NActions") return int32(1);
        } else if (interface == text_interface) {
            if (name == "CharacterCount") return int32(character_count(text_of(o)));
            if (name == "CaretOffset") return int32(0);
        }
        return false;
    }

    [[gnu::cold]] bool accessible(const Object& o, std::string_view member, Reader& in, Writer& out) {
        const Role role = o.self ? role_of(o.self->role) : Role::application;
        if (member == "GetChildAtIndex") {
            std::int32_t i = in.int32();
            std::vector<ObjectId> children = children_of(o);
            if (i >= 0 && i < static_cast<std::int32_t>(children.size())) reference(out, children[i]);
            else out.reference(d->dbus_bus_get_unique_name(readers), null_path);
        } else if (member == "GetChildren") {
            out.open(DBUS_TYPE_ARRAY, "(so)");
            for (ObjectId child : children_of(o)) reference(out, child);
            out.close();
        } else if (member == "GetIndexInParent") {
            out.int32(index_in_parent(o));
        } else if (member == "GetRelationSet") {
            out.open(DBUS_TYPE_ARRAY, "(ua(so))").close();
        } else if (member == "GetRole") {
            out.uint32(static_cast<std::uint32_t>(role));
        } else if (member == "GetRoleName" || member == "GetLocalizedRoleName") {
            out.string(role_name(role));
        } else if (member == "GetState") {
            StateSet set = o.self ? states_of(*o.self, look_of(o)) : StateSet{};
            out.open(DBUS_TYPE_ARRAY, "u").uint32(set[0]).uint32(set[1]).close();
        } else if (member == "GetAttributes") {
            out.open(DBUS_TYPE_ARRAY, "{ss}").close();
        } else if (member == "GetApplication") {
            reference(out, {});
        } else if (member == "GetInterfaces") {
            out.open(DBUS_TYPE_ARRAY, "s");
            for (std::string_view i : o.self ? interfaces_of(*o.self) : interfaces_of_application()) out.string(i);
            out.close();
        } else {
            return false;
        }
        return true;
    }

    [[gnu::cold]] bool application(std::string_view member, Reader&, Writer& out) {
        if (member == "GetLocale") out.string(player_locale());
        // No connection of its own: readers stay on the accessibility bus.
        else if (member == "GetApplicationBusAddress") out.string("");
        else return false;
        return true;
    }

    [[gnu::cold]] Rect parent_box(const Object& o) {
        return o.id.child >= 0 ? o.screen.self.box : Rect{};
    }

    [[gnu::cold]] bool component(const Object& o, std::string_view member, Reader& in, Writer& out) {
        const Rect window = o.screen.self.box;
        auto box = [&](std::uint32_t coords) { return box_in(o.self->box, static_cast<Coords>(coords), window, parent_box(o)); };
        if (member == "GetExtents") {
            Rect b = box(in.uint32());
            out.open(DBUS_TYPE_STRUCT).int32(b.left).int32(b.top).int32(b.width).int32(b.height).close();
        } else if (member == "GetPosition") {
            Rect b = box(in.uint32());
            out.int32(b.left).int32(b.top);
        } else if (member == "GetSize") {
            out.int32(o.self->box.width).int32(o.self->box.height);
        } else if (member == "Contains" || member == "GetAccessibleAtPoint") {
            std::int32_t x = in.int32(), y = in.int32();
            const std::uint32_t coords = in.uint32();
            auto inside = [&](Rect r) { return x >= r.left && y >= r.top && x < r.left + r.width && y < r.top + r.height; };
            if (member == "Contains") {
                out.boolean(inside(box(coords)));
                return true;
            }
            // The top-most element there: the core's stacking order, not reading order.
            std::optional<ObjectId> hit;
            if (o.id.child < 0)
                for (int i = 0; i < static_cast<int>(o.screen.children.size()); ++i) {
                    Rect r = box_in(o.screen.children[i].box, static_cast<Coords>(coords), window, window);
                    if (inside(r) && (!hit || o.screen.children[i].element < o.screen.children[hit->child].element))
                        hit = ObjectId{o.id.window, i};
                }
            if (hit) reference(out, *hit);
            else out.reference(d->dbus_bus_get_unique_name(readers), null_path);
        } else if (member == "GetLayer") {
            out.uint32(o.id.child < 0 ? 7 : 3);  // a window, a widget
        } else if (member == "GrabFocus") {
            out.boolean(false);
        } else if (member == "GetAlpha") {
            out.real(1.0);
        } else {
            return false;
        }
        return true;
    }

    [[gnu::cold]] bool action(const Object& o, std::string_view member, Reader& in, Writer& out) {
        if (member == "GetName" || member == "GetLocalizedName") {
            out.string(in.int32() == 0 ? "click" : "");
        } else if (member == "GetDescription") {
            out.string(in.int32() == 0 ? "Presses the button" : "");
        } else if (member == "GetKeyBinding") {
            out.string("");
        } else if (member == "GetActions") {
            out.open(DBUS_TYPE_ARRAY, "(sss)");
            out.open(DBUS_TYPE_STRUCT).string("click").string("Presses the button").string("").close();
            out.close();
        } else if (member == "DoAction") {
            const bool ok = in.int32() == 0 && o.self->element;
            // Pressed once this call is answered: what it shows may hide this window.
            if (ok) presses.emplace_back(o.all[o.id.window].screen, o.self->element);
            out.boolean(ok);
        } else {
            return false;
        }
        return true;
    }

    // The box around the characters from start to end, as drawn.
    [[gnu::cold]] static Rect text_box(const Object& o, int start, int end) {
        const std::vector<Rect>& boxes = o.lines.boxes;
        if (boxes.empty()) return o.self->box;
        start = std::clamp(start, 0, static_cast<int>(boxes.size()) - 1);
        end = std::clamp(end, start + 1, static_cast<int>(boxes.size()));
        int left = boxes[start].left, top = boxes[start].top, right = left, bottom = top;
        for (int i = start; i < end; ++i) {
            const Rect& r = boxes[i];
            left = std::min(left, r.left), top = std::min(top, r.top);
            right = std::max(right, r.left + r.width), bottom = std::max(bottom, r.top + r.height);
        }
        return {left, top, right - left, bottom - top};
    }

    [[gnu::cold]] bool text(const Object& o, std::string_view member, Reader& in, Writer& out) {
        const std::string all = text_of(o);
        const std::span<const int> lines = o.lines.line_starts;
        auto range = [&](const TextRange& r) { out.string(r.text).int32(r.start).int32(r.end); };
        if (member == "GetText") {
            std::int32_t start = in.int32(), end = in.int32();
            out.string(slice(all, start, end));
        } else if (member == "GetTextAtOffset" || member == "GetTextBeforeOffset" || member == "GetTextAfterOffset") {
            std::int32_t offset = in.int32();
            const auto boundary = static_cast<Boundary>(in.uint32());
            if (boundary > Boundary::line_end) return false;
            TextRange at = text_at(all, offset, boundary, lines);
            if (member == "GetTextBeforeOffset") at = at.start > 0 ? text_at(all, at.start - 1, boundary, lines) : TextRange{};
            if (member == "GetTextAfterOffset") at = text_at(all, at.end, boundary, lines);
            range(at);
        } else if (member == "GetStringAtOffset") {
            std::int32_t offset = in.int32();
            const std::uint32_t granularity = in.uint32();
            std::optional<Boundary> boundary = boundary_of_granularity(granularity);
            if (!boundary) return false;
            // A paragraph ends at a line feed, not where the label wraps.
            range(text_at(all, offset, *boundary, granularity == 4 ? std::span<const int>() : lines));
        } else if (member == "GetCharacterAtOffset") {
            std::string c = slice(all, in.int32(), -1);
            out.int32(c.empty() ? 0 : code_point(c));
        } else if (member == "GetCharacterExtents" || member == "GetRangeExtents") {
            // Each character's box as drawn; the element's whole box for what has none.
            const std::int32_t start = in.int32();
            const std::int32_t end = member == "GetRangeExtents" ? in.int32() : start + 1;
            Rect b = text_box(o, start, end);
            b = box_in(b, static_cast<Coords>(in.uint32()), o.screen.self.box, parent_box(o));
            out.int32(b.left).int32(b.top).int32(b.width).int32(b.height);
        } else if (member == "GetOffsetAtPoint") {
            std::int32_t x = in.int32(), y = in.int32();
            const Rect origin = box_in({}, static_cast<Coords>(in.uint32()), o.screen.self.box, parent_box(o));
            x -= origin.left, y -= origin.top;
            std::int32_t hit = -1;
            const std::vector<Rect>& boxes = o.lines.boxes;
            for (std::size_t i = 0; i < boxes.size() && hit < 0; ++i)
                if (x >= boxes[i].left && x < boxes[i].left + boxes[i].width && y >= boxes[i].top &&
                    y < boxes[i].top + boxes[i].height)
                    hit = static_cast<std::int32_t>(i);
            out.int32(hit);
        } else if (member == "GetNSelections") {
            out.int32(0);
        } else if (member == "GetSelection") {
            out.int32(0).int32(0);
        } else if (member == "SetCaretOffset" || member == "AddSelection" || member == "RemoveSelection" || member == "SetSelection") {
            out.boolean(false);
        } else if (member == "GetAttributes" || member == "GetAttributeRun") {
            out.open(DBUS_TYPE_ARRAY, "{ss}").close().int32(0).int32(character_count(all));
        } else if (member == "GetDefaultAttributes" || member == "GetDefaultAttributeSet") {
            out.open(DBUS_TYPE_ARRAY, "{ss}").close();
        } else if (member == "GetAttributeValue") {
            out.string("");
        } else {
            return false;
        }
        return true;
    }

    [[gnu::cold]] static std::int32_t code_point(std::string_view c) {
        auto b = [&](std::size_t i) { return static_cast<unsigned char>(c[i]); };
        if (b(0) < 0x80) return b(0);
        if (b(0) < 0xE0 && c.size() >= 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        if (b(0) < 0xF0 && c.size() >= 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        if (c.size() >= 4) return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        return 0xFFFD;
    }

    // ------------------------------------------------ events

    // Object:StateChanged, Focus:Focus, Window:Activate and the like, as
    // readers hear them: (detail, detail1, detail2, any data, properties).
    [[gnu::cold]] void emit(ObjectId source, const char* kind, const char* member, std::string_view detail, int detail1, int detail2,
              const std::function<void(Writer&)>& any) {
        const std::string path = path_of(source);
        const std::string interface = std::string("org.a11y.atspi.Event.") + kind;
        DBusMessage* m = d->dbus_message_new_signal(path.c_str(), interface.c_str(), member);
        Writer out(*d, m);
        out.string(detail).int32(detail1).int32(detail2);
        any(out);
        out.open(DBUS_TYPE_ARRAY, "{sv}").close();
        send(readers, m);
    }

    static void no_data(Writer& out) { out.open(DBUS_TYPE_VARIANT, "i").int32(0).close(); }

    [[gnu::cold]] void remember_texts(int w, const Window& window) {
        for (const ElementSpec& e : window.screen->declared().elements)
            if (e.kind == ElementKind::label) texts[{w, &e}] = std::string(window.screen->text(e));
    }

    [[gnu::cold]] int child_index(const AccessibleScreen& screen, const ElementSpec& element) {
        const AccessibleElement* found = screen.find(element);
        return found ? static_cast<int>(found - screen.children.data()) : -1;
    }

    [[gnu::cold]] void announce(int w, const ScreenState& screen, const ElementSpec* element, AccessibleChange change) {
        std::vector<Window> all = windows();
        if (w < 0 || w >= static_cast<int>(all.size())) return;
        const AccessibleScreen described = describe(screen, all[w].place);
        const ObjectId window{w, -1};
        auto child_data = [&](Writer& out) {
            out.open(DBUS_TYPE_VARIANT, "(so)");
            reference(out, window);
            out.close();
        };
        switch (change) {
        case AccessibleChange::shown: {
            if (active >= 0 && active != w) {
                emit({active, -1}, "Object", "StateChanged", "active", 0, 0, no_data);
                emit({active, -1}, "Window", "Deactivate", "", 0, 0, no_data);
            }
            active = w;
            remember_texts(w, all[w]);
            emit({}, "Object", "ChildrenChanged", "add", shown_index(w), 0, child_data);
            emit(window, "Object", "StateChanged", "showing", 1, 0, no_data);
            emit(window, "Object", "StateChanged", "active", 1, 0, no_data);
            emit(window, "Window", "Activate", "", 0, 0, no_data);
            break;
        }
        case AccessibleChange::hidden:
            emit(window, "Object", "StateChanged", "showing", 0, 0, no_data);
            if (active == w) {
                emit(window, "Object", "StateChanged", "active", 0, 0, no_data);
                emit(window, "Window", "Deactivate", "", 0, 0, no_data);
                active = -1;
            }
            emit({}, "Object", "ChildrenChanged", "remove", shown_index(w), 0, child_data);
            if (focused.window == w) focused = {-2, -2};
            break;
        case AccessibleChange::focus: {
            if (!element) break;
            const ObjectId now{w, child_index(described, *element)};
            if (now.child < 0) break;
            focus_on(now);
            break;
        }
        case AccessibleChange::text: {
            if (!element) break;
            const ObjectId label{w, child_index(described, *element)};
            if (label.child < 0) break;
            std::string& before = texts[{w, element}];
            const std::string now(screen.text(*element));
            auto text_data = [](const std::string& s) {
                return [&s](Writer& out) { out.open(DBUS_TYPE_VARIANT, "s").string(s).close(); };
            };
            if (!before.empty()) emit(label, "Object", "TextChanged", "delete", 0, character_count(before), text_data(before));
            emit(label, "Object", "TextChanged", "insert", 0, character_count(now), text_data(now));
            emit(label, "Object", "PropertyChange", "accessible-name", 0, 0, text_data(now));
            before = now;
            break;
        }
        }
    }

    // ------------------------------------------------ keys

    // The registry's device event: what readers match their commands on.
    [[gnu::cold]] bool key_taken(XKeyEvent& x) {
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

    // ------------------------------------------------ the loop's side

    [[gnu::cold]] void pump_one(DBusConnection* c) {
        if (!c) return;
        d->dbus_connection_read_write(c, 0);
        while (d->dbus_connection_get_dispatch_status(c) == DBUS_DISPATCH_DATA_REMAINS) d->dbus_connection_dispatch(c);
    }

    [[gnu::cold]] void pump(bool status_readable) {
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
};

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
