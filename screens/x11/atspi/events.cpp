// The events readers hear: a window shown or hidden, the focus moved, a
// label's text changed; and, once the registry holds the application, where
// the player is.
#include "screens/x11/atspi/connections.h"

namespace screens::x11::atspi {

// Embedded: readers learn where the player is as a toolkit tells them of
// a window activated with its focus set.
[[gnu::cold]] void Bridge::Connections::joined() {
    // A snapshot of the windows; nothing is said unless active names one of them that is shown.
    std::vector<Window> all = windows();
    if (active < 0 || active >= static_cast<int>(all.size()) || !all[active].shown) return;
    // A child of -1 makes the id the window itself rather than one of its elements.
    const ObjectId window{active, -1};
    emit(window, "Object", "StateChanged", "active", 1, 0, no_data);
    emit(window, "Window", "Activate", "", 0, 0, no_data);
    const AccessibleScreen shown = describe(*all[active].screen, all[active].place);
    // Each element the description marks focused gets the focus in turn, so the last one in order
    // keeps it.
    for (int i = 0; i < static_cast<int>(shown.children.size()); ++i)
        if (shown.children[i].states.focused) focus_on({active, i});
}

[[gnu::cold]] void Bridge::Connections::focus_on(ObjectId now) {
    // The old focus hears it lost the focus only if it is a real object and not the one focused
    // now; focusing the same object twice sends focused 1 again without a 0.
    if (focused.window >= 0 && focused != now) emit(focused, "Object", "StateChanged", "focused", 0, 0, no_data);
    focused = now;
    emit(now, "Object", "StateChanged", "focused", 1, 0, no_data);
    emit(now, "Focus", "Focus", "", 0, 0, no_data);
}

// Object:StateChanged, Focus:Focus, Window:Activate and the like, as
// readers hear them: (detail, detail1, detail2, any data, properties).
[[gnu::cold]] void Bridge::Connections::emit(ObjectId source, const char* kind, const char* member, std::string_view detail,
                                             int detail1, int detail2, const std::function<void(Writer&)>& any) {
    const std::string path = path_of(source);
    const std::string interface = std::string("org.a11y.atspi.Event.") + kind;
    DBusMessage* m = d->dbus_message_new_signal(path.c_str(), interface.c_str(), member);
    Writer out(*d, m);
    out.string(detail).int32(detail1).int32(detail2);
    any(out);
    // Opened and closed at once: an empty a{sv}, as no properties are sent.
    out.open(DBUS_TYPE_ARRAY, "{sv}").close();
    send(readers, m);
}

// The last text of each label, keyed by window and element, so a later text change can first
// report the old text deleted.
[[gnu::cold]] void Bridge::Connections::remember_texts(int w, const Window& window) {
    for (const ElementSpec& e : window.screen->declared().elements)
        if (e.kind == ElementKind::label) texts[{w, &e}] = std::string(window.screen->text(e));
}

[[gnu::cold]] int Bridge::Connections::child_index(const AccessibleScreen& screen, const ElementSpec& element) {
    const AccessibleElement* found = screen.find(element);
    // The element's offset in children is its index; -1 when the description does not hold it.
    return found ? static_cast<int>(found - screen.children.data()) : -1;
}

[[gnu::cold]] void Bridge::Connections::announce(int w, const ScreenState& screen, const ElementSpec* element, AccessibleChange change) {
    std::vector<Window> all = windows();
    if (w < 0 || w >= static_cast<int>(all.size())) return;
    const AccessibleScreen described = describe(screen, all[w].place);
    const ObjectId window{w, -1};
    // ChildrenChanged's extra data: a variant holding the (so) reference to the window.
    auto child_data = [&](Writer& out) {
        out.open(DBUS_TYPE_VARIANT, "(so)");
        reference(out, window);
        out.close();
    };
    switch (change) {
    case AccessibleChange::shown: {
        // Another window that was active is deactivated first, so readers hear it lose that state
        // before the new one gains it.
        if (active >= 0 && active != w) {
            emit({active, -1}, "Object", "StateChanged", "active", 0, 0, no_data);
            emit({active, -1}, "Window", "Deactivate", "", 0, 0, no_data);
        }
        active = w;
        remember_texts(w, all[w]);
        // Sent from the application, an empty id, with the window's place among the shown windows.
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
        // shown_index counts only windows before w, so the index is the same whether or not w is
        // already marked hidden.
        emit({}, "Object", "ChildrenChanged", "remove", shown_index(w), 0, child_data);
        // A negative window means no focus, so the next focus_on sends no lost focus for the
        // hidden window.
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
        // A label never remembered gets an empty entry here, and an empty old text sends no
        // delete.
        std::string& before = texts[{w, element}];
        const std::string now(screen.text(*element));
        // Each sender holds a reference to its string, which must outlive the emit; before and now
        // both do.
        auto text_data = [](const std::string& s) {
            return [&s](Writer& out) { out.open(DBUS_TYPE_VARIANT, "s").string(s).close(); };
        };
        // From "Ready" to "Go": delete at 0 with 5 characters, insert at 0 with 2, then the new
        // name.
        if (!before.empty()) emit(label, "Object", "TextChanged", "delete", 0, character_count(before), text_data(before));
        emit(label, "Object", "TextChanged", "insert", 0, character_count(now), text_data(now));
        emit(label, "Object", "PropertyChange", "accessible-name", 0, 0, text_data(now));
        before = now;
        break;
    }
    }
}

}  // namespace screens::x11::atspi
