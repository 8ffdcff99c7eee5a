// Readers' calls on the Component interface (where an object lies) and the
// Action interface (a button pressed).
#include "screens/x11/atspi/connections.h"

#include <optional>

namespace screens::x11::atspi {

// The window's own box frames window-relative coordinates; box() converts the element's box into
// whichever frame the reader's coordinate type asks for, against that window and the parent's box.
[[gnu::cold]] bool Bridge::Connections::component(const Object& o, std::string_view member, Reader& in, Writer& out) {
    const Rect window = o.screen.self.box;
    auto box = [&](std::uint32_t coords) { return box_in(o.self->box, static_cast<Coords>(coords), window, parent_box(o)); };
    if (member == "GetExtents") {
        Rect b = box(in.uint32());
        out.open(DBUS_TYPE_STRUCT).int32(b.left).int32(b.top).int32(b.width).int32(b.height).close();
    } else if (member == "GetPosition") {
        Rect b = box(in.uint32());
        out.int32(b.left).int32(b.top);
    } else if (member == "GetSize") {
        // A size is the same in every frame, so no coordinate type is read.
        out.int32(o.self->box.width).int32(o.self->box.height);
    } else if (member == "Contains" || member == "GetAccessibleAtPoint") {
        std::int32_t x = in.int32(), y = in.int32();
        const std::uint32_t coords = in.uint32();
        // Half-open: a box at left 10 with width 5 holds x from 10 to 14, but not 15.
        auto inside = [&](Rect r) { return x >= r.left && y >= r.top && x < r.left + r.width && y < r.top + r.height; };
        if (member == "Contains") {
            out.boolean(inside(box(coords)));
            return true;
        }
        // The top-most element there: the core's stacking order, not reading order.
        std::optional<ObjectId> hit;
        // Only an object whose child number is below zero searches the screen's children; any
        // other finds no hit and answers with the null reference.
        if (o.id.child < 0)
            for (int i = 0; i < static_cast<int>(o.screen.children.size()); ++i) {
                Rect r = box_in(o.screen.children[i].box, static_cast<Coords>(coords), window, window);
                // On overlap the child with the lower ElementSpec address wins: for two children
                // both holding the point, with specs at a and b where a < b, the one at a is
                // answered.
                if (inside(r) && (!hit || o.screen.children[i].element < o.screen.children[hit->child].element))
                    hit = ObjectId{o.id.window, i};
            }
        if (hit) reference(out, *hit);
        else out.reference(d->dbus_bus_get_unique_name(readers), null_path);
    } else if (member == "GetLayer") {
        out.uint32(o.id.child < 0 ? 7 : 3);  // a window, a widget
    } else if (member == "GrabFocus") {
        // Focus is never moved on a reader's request.
        out.boolean(false);
    } else if (member == "GetAlpha") {
        out.real(1.0);
    } else {
        return false;
    }
    return true;
}

[[gnu::cold]] bool Bridge::Connections::action(const Object& o, std::string_view member, Reader& in, Writer& out) {
    if (member == "GetName" || member == "GetLocalizedName") {
        // Only action 0 has a name; any other index gets an empty string.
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
        // Only index 0 on an object with a spec is pressed; anything else answers false and queues
        // nothing.
        const bool ok = in.int32() == 0 && o.self->element;
        // Pressed once this call is answered: what it shows may hide this window.
        if (ok) presses.emplace_back(o.all[o.id.window].screen, o.self->element);
        out.boolean(ok);
    } else {
        return false;
    }
    return true;
}

}  // namespace screens::x11::atspi
