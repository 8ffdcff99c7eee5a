// What screen readers read on Windows beyond the native buttons: each label
// and picture is a child window of the system's STATIC class, holding the
// label's text. Readers reach them the way they reach any dialog's text,
// through the standard objects user32 and oleacc make for every window, in
// MSAA and in UI Automation alike, so nothing is loaded for them here.
//
// What the platform forces: a visible child window takes its box out of its
// parent's painting (WS_CLIPCHILDREN), and draws itself there. These have
// an empty window region instead: they cover no pixel and catch no pointer,
// so the window paints all of the screen as before and the hint still
// follows the pointer; their window rectangles keep their boxes for readers.
// They take no focus: no tab stop, and the dialog manager's arrows pass over
// static controls.

#include <algorithm>

#include "screens/accessible.h"
#include "screens/win32/wide.h"
#include "screens/win32/win32_host.h"

namespace screens::win32 {

// Readers follow the children's order (the order they were made in): the
// core's reading order, but for the buttons, which keep their tab order among
// themselves, as the dialog manager's arrows go by it. Each label and picture
// goes before the first button that is read after it.
std::vector<const ElementSpec*> child_order(const ScreenState& screen) {
    const std::vector<AccessibleElement> read = describe_accessible(screen, {}, false).children;
    std::vector<const ElementSpec*> order(screen.focus.order().begin(), screen.focus.order().end());
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (read[i].role == AccessibleRole::push_button) continue;
        auto at = order.end();
        for (std::size_t j = i + 1; j < read.size(); ++j)
            if (read[j].role == AccessibleRole::push_button)
                at = std::min(at, std::find(order.begin(), order.end(), read[j].element));
        order.insert(at, read[i].element);
    }
    return order;
}

HWND make_static(HWND parent, const ScreenState& screen, const ElementSpec& e, Rect box) {
    // A picture is an image without a name (SS_BITMAP, and no bitmap: the
    // window draws it); a label's text is its name, no '&' taken as a mnemonic.
    bool picture = e.kind == ElementKind::picture;
    DWORD style = WS_CHILD | WS_VISIBLE | (picture ? SS_BITMAP : SS_LEFT | SS_NOPREFIX);
    std::wstring text = picture ? std::wstring() : widen(screen.text(e));
    HWND child = CreateWindowExW(0, L"STATIC", text.c_str(), style, box.left, box.top, box.width, box.height, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(-1)), GetModuleHandleW(nullptr),
                                 nullptr);
    // The system owns the region from here on.
    if (child && !SetWindowRgn(child, CreateRectRgn(0, 0, 0, 0), FALSE)) {
        DestroyWindow(child);
        return nullptr;
    }
    return child;
}

void text_changed(HWND label, const ScreenState& screen, const ElementSpec& e) {
    std::wstring text = widen(screen.text(e));
    SetWindowTextW(label, text.c_str());
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, label, OBJID_CLIENT, CHILDID_SELF);
}

}  // namespace screens::win32
