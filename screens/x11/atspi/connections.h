// What the bridge holds while it serves readers, shared by the files that
// carry each concern: the connection's life (bridge.cpp), the objects a call
// names (objects.cpp), the calls by interface (calls*.cpp), the events
// (events.cpp) and the keys (keys.cpp). Only for those files.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screens/x11/atspi/bridge.h"
#include "screens/x11/atspi/dbus.h"
#include "screens/x11/atspi/status.h"
#include "screens/x11/atspi/tree.h"

namespace screens::x11::atspi {

inline constexpr const char* properties_interface = "org.freedesktop.DBus.Properties";
inline constexpr const char* registry_name = "org.a11y.atspi.Registry";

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

    // ------------------------------------------------ the connection (bridge.cpp)

    [[gnu::cold]] void close(DBusConnection*& c);
    [[gnu::cold]] DBusConnection* open(const std::string& address, DBusHandleMessageFunction filter);
    // Sends and lets go of the message; its serial.
    [[gnu::cold]] dbus_uint32_t send(DBusConnection* c, DBusMessage* m);
    // The session bus says whether readers are on, and where their bus is.
    [[gnu::cold]] void heard(const StatusWatch::Heard& h);
    [[gnu::cold]] void serve(const std::string& address);
    [[gnu::cold]] static DBusHandlerResult on_readers(DBusConnection*, DBusMessage* m, void* self);
    [[gnu::cold]] DBusHandlerResult readers_message(DBusMessage* m);
    [[gnu::cold]] void pump_one(DBusConnection* c);
    [[gnu::cold]] void pump(bool status_readable);

    // ------------------------------------------------ the objects (objects.cpp)

    // An object as a call finds it, described afresh from the live state.
    // Not copied: self points into screen.
    struct Object {
        ObjectId id;
        std::vector<Window> all;
        AccessibleScreen screen;  // of the window, for a window or an element
        const AccessibleElement* self = nullptr;  // none for the application
        bool known = false;
        bool gone = false;  // of a window hidden now: out of the tree
        AccessibleTextLayout lines;  // a label's, as drawn
    };
    [[gnu::cold]] void find(ObjectId id, Object& o);
    [[gnu::cold]] std::vector<ObjectId> children_of(const Object& o);
    [[gnu::cold]] int index_in_parent(const Object& o);
    // A window's place among the application's children: the shown ones.
    [[gnu::cold]] int shown_index(int window);
    [[gnu::cold]] WindowLook look_of(const Object& o);
    std::string name_of(const Object& o) { return o.self ? std::string(o.self->name) : program; }
    std::string text_of(const Object& o) { return o.self ? std::string(o.self->text) : std::string(); }
    [[gnu::cold]] void reference(Writer& out, ObjectId id);
    [[gnu::cold]] void parent_reference(Writer& out, const Object& o);
    [[gnu::cold]] bool answers(const Object& o, std::string_view interface);
    [[gnu::cold]] Rect parent_box(const Object& o);

    // ------------------------------------------------ calls (calls*.cpp)

    [[gnu::cold]] void answer(DBusMessage* call);
    // False if the object has no such method.
    [[gnu::cold]] bool method(const Object& o, std::string_view interface, std::string_view member, Reader& in, Writer& out);
    [[gnu::cold]] bool properties(const Object& o, std::string_view member, Reader& in, Writer& out);
    [[gnu::cold]] static std::vector<const char*> property_names(std::string_view interface);
    // Writes the property as a variant; false if there is none such.
    [[gnu::cold]] bool property(const Object& o, std::string_view interface, std::string_view name, Writer& out, bool);
    [[gnu::cold]] bool accessible(const Object& o, std::string_view member, Reader& in, Writer& out);
    [[gnu::cold]] bool application(std::string_view member, Reader&, Writer& out);
    [[gnu::cold]] bool component(const Object& o, std::string_view member, Reader& in, Writer& out);
    [[gnu::cold]] bool action(const Object& o, std::string_view member, Reader& in, Writer& out);
    // The box around the characters from start to end, as drawn.
    [[gnu::cold]] static Rect text_box(const Object& o, int start, int end);
    [[gnu::cold]] bool text(const Object& o, std::string_view member, Reader& in, Writer& out);
    [[gnu::cold]] static std::int32_t code_point(std::string_view c);

    // ------------------------------------------------ events (events.cpp)

    // Embedded: readers learn where the player is as a toolkit tells them of
    // a window activated with its focus set.
    [[gnu::cold]] void joined();
    [[gnu::cold]] void focus_on(ObjectId now);
    // Object:StateChanged, Focus:Focus, Window:Activate and the like, as
    // readers hear them: (detail, detail1, detail2, any data, properties).
    [[gnu::cold]] void emit(ObjectId source, const char* kind, const char* member, std::string_view detail, int detail1,
                            int detail2, const std::function<void(Writer&)>& any);
    static void no_data(Writer& out) { out.open(DBUS_TYPE_VARIANT, "i").int32(0).close(); }
    [[gnu::cold]] void remember_texts(int w, const Window& window);
    [[gnu::cold]] int child_index(const AccessibleScreen& screen, const ElementSpec& element);
    [[gnu::cold]] void announce(int w, const ScreenState& screen, const ElementSpec* element, AccessibleChange change);

    // ------------------------------------------------ keys (keys.cpp)

    // The registry's device event: what readers match their commands on.
    [[gnu::cold]] bool key_taken(XKeyEvent& x);
};

}  // namespace screens::x11::atspi
