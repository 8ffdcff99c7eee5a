// The object a reader's call names, found afresh in the live state: the
// application, a shown window or one of its elements; a hidden window's are
// gone.
#include "screens/x11/atspi/connections.h"

namespace screens::x11::atspi {

// The application is any negative window and is known only with a negative child; a window past
// the list is neither known nor gone, and a hidden one is gone.
[[gnu::cold]] void Bridge::Connections::find(ObjectId id, Object& o) {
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
    // Described afresh from the window's current screen, so self points into o.screen and lives as
    // long as o does.
    o.screen = describe(*w.screen, w.place);
    if (id.child < 0) o.self = &o.screen.self;
    else if (id.child < static_cast<int>(o.screen.children.size())) o.self = &o.screen.children[id.child];
    o.known = o.self != nullptr;
    // Only labels with an element get laid-out lines, for the text queries.
    if (o.self && o.self->role == AccessibleRole::label && o.self->element)
        o.lines = lay_out_accessible_text(*w.screen, *o.self->element, w.place, measure);
}

[[gnu::cold]] std::vector<ObjectId> Bridge::Connections::children_of(const Object& o) {
    std::vector<ObjectId> out;
    // The application's children are its shown windows, a window's are its described elements; an
    // element has none.
    if (o.id.window < 0) {
        for (int w = 0; w < static_cast<int>(o.all.size()); ++w)
            if (o.all[w].shown) out.push_back({w, -1});
    } else if (o.id.child < 0) {
        for (int i = 0; i < static_cast<int>(o.screen.children.size()); ++i) out.push_back({o.id.window, i});
    }
    return out;
}

[[gnu::cold]] int Bridge::Connections::index_in_parent(const Object& o) {
    if (o.id.window < 0) return -1;
    return o.id.child >= 0 ? o.id.child : shown_index(o.id.window);
}

// A window's place among the application's children: the shown ones.
[[gnu::cold]] int Bridge::Connections::shown_index(int window) {
    std::vector<Window> all = windows();
    int i = 0;
    // Shown windows before this one: with windows shown, hidden, shown, window 2 is at 1.
    for (int w = 0; w < window && w < static_cast<int>(all.size()); ++w) i += all[w].shown;
    return i;
}

[[gnu::cold]] WindowLook Bridge::Connections::look_of(const Object& o) {
    if (o.id.window < 0) return {};
    return {.shown = o.all[o.id.window].shown, .active = o.id.window == active};
}

[[gnu::cold]] void Bridge::Connections::reference(Writer& out, ObjectId id) {
    out.reference(d->dbus_bus_get_unique_name(readers), path_of(id));
}

[[gnu::cold]] void Bridge::Connections::parent_reference(Writer& out, const Object& o) {
    // The application's parent is the desktop, a window's is the application and an element's is
    // its window.
    if (o.id.window < 0) out.reference(desktop_name, desktop_path);
    else reference(out, {o.id.child < 0 ? -1 : o.id.window, -1});
}

[[gnu::cold]] bool Bridge::Connections::answers(const Object& o, std::string_view interface) {
    // Properties and Introspectable are answered for any object.
    if (interface == properties_interface || interface == "org.freedesktop.DBus.Introspectable") return true;
    std::vector<std::string_view> all = o.self ? interfaces_of(*o.self) : interfaces_of_application();
    for (std::string_view i : all)
        if (i == interface) return true;
    return false;
}

[[gnu::cold]] Rect Bridge::Connections::parent_box(const Object& o) {
    // An element's parent is its window, whose box this is; windows and the application get an
    // empty rect.
    return o.id.child >= 0 ? o.screen.self.box : Rect{};
}

}  // namespace screens::x11::atspi
