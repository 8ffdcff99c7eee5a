// What screen readers read on Windows beyond the native buttons: each label
// and picture is a child window of the system's STATIC class, holding the
// label's text. Readers reach them the way they reach any dialog's text,
// through the standard objects Windows makes for every window, in MSAA and
// in UI Automation alike; only the screen's own name and the buttons'
// descriptions are ours (below).
//
// What the platform forces: a visible child window takes its box out of its
// parent's painting (WS_CLIPCHILDREN) and paints it itself. These have a
// window region wholly outside their box, so the window still paints all of
// the screen as before and the pointer passes through them to it, and they
// paint nothing (Wine lets a child paint outside its region). Their window
// rectangles keep their boxes for readers. They take no focus: no tab stop,
// and the dialog manager's arrows pass over static controls.

#include <oleacc.h>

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
    const std::vector<AccessibleElement> read = describe_accessible(screen, {}, {}).children;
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

namespace {

WNDPROC static_class_proc = nullptr;

// Paints nothing, not even as its text changes: the class's own WM_SETTEXT
// paints at once, past WM_PAINT.
LRESULT CALLBACK silent_static(HWND child, UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: ValidateRect(child, nullptr); return 0;
    case WM_SETTEXT: return DefWindowProcW(child, message, wp, lp);
    }
    return CallWindowProcW(static_class_proc, child, message, wp, lp);
}

}  // namespace

HWND make_static(HWND parent, const ScreenState& screen, const ElementSpec& e, Rect box) {
    // A picture is an image without a name (SS_BITMAP, and no bitmap: the
    // window draws it; the box kept as it is); a label's text is its name, no
    // '&' taken as a mnemonic.
    bool picture = e.kind == ElementKind::picture;
    DWORD style = WS_CHILD | WS_VISIBLE | (picture ? SS_BITMAP | SS_REALSIZECONTROL : SS_LEFT | SS_NOPREFIX);
    std::wstring text = picture ? std::wstring() : widen(screen.text(e));
    HWND child = CreateWindowExW(0, L"STATIC", text.c_str(), style, box.left, box.top, box.width, box.height, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(-1)), GetModuleHandleW(nullptr),
                                 nullptr);
    if (!child) return nullptr;
    // A region wholly outside the window, as an empty one means none to Wine;
    // the system owns it once it is set.
    HRGN outside = CreateRectRgn(-1, -1, 0, 0);
    if (!SetWindowRgn(child, outside, FALSE)) {
        DeleteObject(outside);
        DestroyWindow(child);
        return nullptr;
    }
    // Every static has the class's procedure, so one copy of it serves all.
    static_class_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(silent_static)));
    return child;
}

void text_changed(HWND label, const ScreenState& screen, const ElementSpec& e) {
    std::wstring text = widen(screen.text(e));
    SetWindowTextW(label, text.c_str());
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, label, OBJID_CLIENT, CHILDID_SELF);
}

// ---------------------------------------------------------------- the screen's name, the buttons' hints

// A screen is named by its heading, the first label read in it, while its
// window keeps the title declared for it, which Alt+Tab shows; a menu button
// is described by its hint. Windows' own objects for the windows name a
// screen by its title and describe no button, so each window answers a
// reader's WM_GETOBJECT with its own object wrapped: a screen's renamed by
// the heading, a button's with the hint as its description and its help
// (which UI Automation gives as help text), the rest of each the system's.
// Served here rather than through MSAA's annotation service: the objects
// answer from the core's description as it is at each question, and Wine's
// annotation service stores nothing (SetHwndPropStr answers E_NOTIMPL).
//
// What the platform forces: the object reaches the reader through COM, so
// the thread joins a single-threaded apartment (the reader's calls then come
// in through the message loop, on this thread, where the screen's state may
// be read) and oleacc is loaded. Both happen at a reader's first question
// and never before: a program no reader asks loads nothing for them.

namespace {

struct Oleacc {
    decltype(&CreateStdAccessibleObject) standard_object = nullptr;
    decltype(&LresultFromObject) result_from_object = nullptr;
    decltype(&SysAllocStringLen) allocate_string = nullptr;
    bool tried = false;
};

// Used on the program's thread alone: loaded once, and kept to the end.
Oleacc loaded;

template <class F>
F function(HMODULE module, const char* name) {
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

HMODULE system_library(const wchar_t* name) { return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32); }

// Null where any part is missing.
const Oleacc* oleacc() {
    Oleacc& o = loaded;
    if (!o.tried) {
        o.tried = true;
        HMODULE ole32 = system_library(L"ole32.dll");
        auto init = function<decltype(&CoInitializeEx)>(ole32, "CoInitializeEx");
        if (!init || FAILED(init(nullptr, COINIT_APARTMENTTHREADED))) return nullptr;
        HMODULE acc = system_library(L"oleacc.dll");
        o.standard_object = function<decltype(o.standard_object)>(acc, "CreateStdAccessibleObject");
        o.result_from_object = function<decltype(o.result_from_object)>(acc, "LresultFromObject");
        o.allocate_string = function<decltype(o.allocate_string)>(system_library(L"oleaut32.dll"), "SysAllocStringLen");
    }
    return o.standard_object && o.result_from_object && o.allocate_string ? &o : nullptr;
}

bool is_self(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// What the core says of one of our windows now: a screen's heading, or a
// button's hint; empty where the system's own answer stands (the window is
// gone, or the button has no hint).
enum class Said { name, description };
std::string_view core_says(HWND window, Said what) {
    if (what == Said::name) {
        const ScreenWindow* w = window_of(window);
        return w ? w->host.describe(*w).self.name : std::string_view();
    }
    const ScreenWindow* w = window_of(GetParent(window));
    const ElementSpec* button = w ? w->element_of(window) : nullptr;
    if (!button) return {};
    const AccessibleScreen described = w->host.describe(*w);
    const AccessibleElement* e = described.find(*button);
    return e ? e->description : std::string_view();
}

// The system's object for the window, but for what the core says of it.
class CoreObject final : public IAccessible {
public:
    CoreObject(HWND window, IAccessible* system, const Oleacc& o) : window_(window), system_(system), oleacc_(o) {}
    CoreObject(const CoreObject&) = delete;
    CoreObject& operator=(const CoreObject&) = delete;

    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (answered(child, name, Said::name)) return S_OK;
        return system_->get_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
        if (answered(child, text, Said::description)) return S_OK;
        return system_->get_accDescription(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        if (answered(child, help, Said::description)) return S_OK;
        return system_->get_accHelp(child, help);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        // The window's handle (IOleWindow), its children's enumeration and the rest.
        return system_->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return system_->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
        return system_->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override {
        return system_->GetIDsOfNames(iid, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* wrong) override {
        return system_->Invoke(id, iid, locale, flags, params, result, exception, wrong);
    }

    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return system_->get_accParent(parent); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override { return system_->get_accChildCount(count); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        return system_->get_accChild(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return system_->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        return system_->get_accRole(child, role);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return system_->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
        return system_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
        return system_->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return system_->get_accFocus(child); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
        return system_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return system_->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override { return system_->accSelect(flags, child); }
    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override {
        return system_->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
        return system_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override {
        return system_->accHitTest(x, y, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override { return system_->accDoDefaultAction(child); }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override { return system_->put_accName(child, name); }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        return system_->put_accValue(child, value);
    }

private:
    ~CoreObject() { system_->Release(); }

    // The core's answer about the object itself, where it has one.
    bool answered(const VARIANT& child, BSTR* out, Said what) {
        if (!is_self(child) || !out) return false;
        std::string_view said = core_says(window_, what);
        if (said.empty()) return false;
        std::wstring text = widen(said);
        *out = oleacc_.allocate_string(text.data(), static_cast<UINT>(text.size()));
        return *out != nullptr;
    }

    HWND window_;
    IAccessible* system_;
    const Oleacc& oleacc_;
    LONG references_ = 1;
};

}  // namespace

LRESULT answer_reader(HWND window, WPARAM wp, LPARAM lp) {
    if (static_cast<DWORD>(lp) != static_cast<DWORD>(OBJID_CLIENT)) return 0;
    const Oleacc* o = oleacc();
    IAccessible* system = nullptr;
    if (!o || FAILED(o->standard_object(window, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&system))))
        return 0;
    auto* object = new CoreObject(window, system, *o);
    LRESULT result = o->result_from_object(__uuidof(IAccessible), wp, object);
    object->Release();  // the result holds its own reference
    return result;
}

}  // namespace screens::win32
