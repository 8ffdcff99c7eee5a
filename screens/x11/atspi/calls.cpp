// Readers' calls: each answered on the object its path names, by interface;
// here the properties and the Accessible and Application interfaces.
#include "screens/x11/atspi/connections.h"

#include "screens/language.h"

namespace screens::x11::atspi {

namespace {
// Readers ask this path for GetItems; the answer is an empty array, so they learn the tree by
// calling each object instead.
constexpr std::string_view cache_path = "/org/a11y/atspi/cache";

// The player's language, for readers' voices. The one place it is answered.
std::string_view player_locale() { return current_language(); }
}  // namespace

// Each call finds its object afresh from the path and answers it; the reply always goes out
// through send(), which also lets go of it. The cases are checked in order: the cache, then a gone
// object's GetState, then unknown objects, then the object's own interfaces.
[[gnu::cold]] void Bridge::Connections::answer(DBusMessage* call) {
    const char* path = d->dbus_message_get_path(call);
    const char* interface = d->dbus_message_get_interface(call);
    const char* member = d->dbus_message_get_member(call);
    // A null path becomes an empty one; if it parses to no id, find() is skipped and o keeps known
    // false, so the call gets UnknownObject.
    std::optional<ObjectId> id = parse_path(path ? path : "");
    Object o;
    if (id) find(*id, o);
    DBusMessage* reply = nullptr;
    if (path && std::string_view(path) == cache_path && member && std::string_view(member) == "GetItems") {
        // Nothing up front: readers ask each object as they go.
        reply = d->dbus_message_new_method_return(call);
        // Opening and closing the array writes no items, but the array keeps the item signature
        // readers expect for the cache.
        Writer(*d, reply).open(DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)").close();
    } else if (o.gone && member && std::string_view(member) == "GetState") {
        // As a toolkit answers for an object that is gone.
        reply = d->dbus_message_new_method_return(call);
        // The set starts zeroed, so the first word carries only defunct's bit and the second word
        // is empty.
        StateSet set{};
        set[0] |= 1u << static_cast<std::uint32_t>(State::defunct);
        Writer(*d, reply).open(DBUS_TYPE_ARRAY, "u").uint32(set[0]).uint32(set[1]).close();
    } else if (!o.known) {
        reply = d->dbus_message_new_error(call, "org.freedesktop.DBus.Error.UnknownObject", "no such object");
    } else if (interface && member && answers(o, interface)) {
        reply = d->dbus_message_new_method_return(call);
        Reader in(*d, call);
        Writer out(*d, reply);
        // The half-written return is dropped and an error takes its place, so a partly filled
        // reply never reaches a reader.
        if (!method(o, interface, member, in, out)) {
            d->dbus_message_unref(reply);
            reply = d->dbus_message_new_error(call, "org.freedesktop.DBus.Error.UnknownMethod", member);
        }
    } else {
        // The error needs a C string for its message, so a missing member is sent as an empty one.
        reply = d->dbus_message_new_error(call, "org.freedesktop.DBus.Error.UnknownMethod",
                                          member ? member : "");
    }
    // A reply is built even when none is wanted; it is only freed here.
    if (d->dbus_message_get_no_reply(call)) {
        d->dbus_message_unref(reply);
        return;
    }
    // send() lets go of the reply; its serial is not needed.
    send(readers, reply);
}

// False if the object has no such method.
[[gnu::cold]] bool Bridge::Connections::method(const Object& o, std::string_view interface, std::string_view member, Reader& in, Writer& out) {
    // answer() has already checked that the object answers the interface, so each handler only has
    // to know its members.
    if (interface == properties_interface) return properties(o, member, in, out);
    if (interface == accessible_interface) return accessible(o, member, in, out);
    if (interface == application_interface) return application(member, in, out);
    if (interface == component_interface) return component(o, member, in, out);
    if (interface == action_interface) return action(o, member, in, out);
    if (interface == text_interface) return text(o, member, in, out);
    if (interface == "org.freedesktop.DBus.Introspectable" && member == "Introspect") {
        // An empty node: nothing about the objects is described through introspection.
        out.string("<node/>");
        return true;
    }
    return false;
}

[[gnu::cold]] bool Bridge::Connections::properties(const Object& o, std::string_view member, Reader& in, Writer& out) {
    // Every Properties method takes the interface name first, so it is read before the member is
    // looked at.
    std::string interface = in.string();
    if (member == "Get") {
        std::string name = in.string();
        // False for an interface the object lacks or a name it lacks, which answer() turns into an
        // UnknownMethod error.
        return answers(o, interface) && property(o, interface, name, out, true);
    }
    if (member == "GetAll") {
        out.open(DBUS_TYPE_ARRAY, "{sv}");
        // An interface the object lacks yields an empty dictionary rather than an error.
        // property_names lists only names that property() writes, so each entry gets its variant;
        // a name added to one must be added to the other.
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
        // The value comes wrapped in a variant, hence recurse(); any other Set fails with
        // UnknownMethod.
        if (interface == application_interface && name == "Id") application_id = in.recurse().int32();
        return interface == application_interface && name == "Id";
    }
    return false;
}

[[gnu::cold]] std::vector<const char*> Bridge::Connections::property_names(std::string_view interface) {
    // An interface with no properties, or an unknown one, gives an empty list.
    if (interface == accessible_interface) return {"Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId", "HelpText"};
    if (interface == application_interface) return {"ToolkitName", "Version", "AtspiVersion", "Id"};
    if (interface == action_interface) return {"NActions"};
    if (interface == text_interface) return {"CharacterCount", "CaretOffset"};
    return {};
}

// Writes the property as a variant; false if there is none such.
[[gnu::cold]] bool Bridge::Connections::property(const Object& o, std::string_view interface, std::string_view name, Writer& out, bool) {
    // Each helper wraps its value in a variant and returns true, so a branch can return it
    // directly.
    auto string = [&](std::string_view s) { out.open(DBUS_TYPE_VARIANT, "s").string(s).close(); return true; };
    auto int32 = [&](std::int32_t i) { out.open(DBUS_TYPE_VARIANT, "i").int32(i).close(); return true; };
    if (interface == accessible_interface) {
        if (name == "Name") return string(name_of(o));
        if (name == "Description") return string(o.self ? o.self->description : std::string_view());
        if (name == "HelpText") return string("");
        if (name == "Locale") return string(player_locale());
        // Empty for the application and for an element without a spec.
        if (name == "AccessibleId") return string(o.self && o.self->element ? o.self->element->name : "");
        // Counted from the same children_of() list that GetChildren sends, so the two agree.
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
        // Whatever the registry last Set, or 0 before it does.
        if (name == "Id") return int32(application_id);
    } else if (interface == action_interface) {
        // One action: action() names only index 0.
        if (name == "NActions") return int32(1);
    } else if (interface == text_interface) {
        if (name == "CharacterCount") return int32(character_count(text_of(o)));
        // The caret never moves; SetCaretOffset is refused in text().
        if (name == "CaretOffset") return int32(0);
    }
    // Reached by an unknown name, or by a name asked under the wrong interface.
    return false;
}

[[gnu::cold]] bool Bridge::Connections::accessible(const Object& o, std::string_view member, Reader& in, Writer& out) {
    // The application has no element, so it gets the application role.
    const Role role = o.self ? role_of(o.self->role) : Role::application;
    if (member == "GetChildAtIndex") {
        std::int32_t i = in.int32();
        std::vector<ObjectId> children = children_of(o);
        // An index out of range gets a reference to the null path on this connection's name, not
        // an error.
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
        // Both give the same role name; no translation is made.
        out.string(role_name(role));
    } else if (member == "GetState") {
        // The application reports an empty state set.
        StateSet set = o.self ? states_of(*o.self, look_of(o)) : StateSet{};
        out.open(DBUS_TYPE_ARRAY, "u").uint32(set[0]).uint32(set[1]).close();
    } else if (member == "GetAttributes") {
        out.open(DBUS_TYPE_ARRAY, "{ss}").close();
    } else if (member == "GetApplication") {
        // Every object answers with the same reference, built from a default ObjectId.
        reference(out, {});
    } else if (member == "GetInterfaces") {
        out.open(DBUS_TYPE_ARRAY, "s");
        // The application lists its own interfaces, since it has no element to ask.
        for (std::string_view i : o.self ? interfaces_of(*o.self) : interfaces_of_application()) out.string(i);
        out.close();
    } else {
        return false;
    }
    return true;
}

[[gnu::cold]] bool Bridge::Connections::application(std::string_view member, Reader&, Writer& out) {
    // The same locale as the Accessible Locale property.
    if (member == "GetLocale") out.string(player_locale());
    // No connection of its own: readers stay on the accessibility bus.
    else if (member == "GetApplicationBusAddress") out.string("");
    else return false;
    return true;
}

}  // namespace screens::x11::atspi
