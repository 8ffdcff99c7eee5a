// Run under Wine: lobby's menu and its first storyline page as a screen
// reader reads them through MSAA (oleacc), from a second thread while the
// program runs on the first: every child window's object in the order a
// reader walks them (AccessibleObjectFromWindow on each, as Wine's client
// object lists no children), their names, kinds, boxes and focus; the focus
// and its event after Tab, the hint's name change after a hover, a button
// pressed through its object, and no focus left on the menu hidden behind
// the page. Prints each failure; exits non-zero if any.
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "lobby/lobby.h"
#include "screens/run.h"
#include "tests/windows/expect.h"

namespace {

using wine_checks::expect;
using wine_checks::failures;

enum class Kind { text, picture, button };

// What a reader should meet, in order, with each box in the window at 96 DPI.
struct Expected {
    Kind kind;
    const wchar_t* name;
    RECT box;  // left, top, width, height
};

const Expected menu[] = {
    {Kind::text, L"Tovik's Adventure...", {8, 0, 393, 49}},
    {Kind::text, L"Main menu...", {16, 56, 145, 41}},
    {Kind::picture, L"", {200, 56, 221, 218}},
    {Kind::button, L"Play game", {16, 88, 153, 33}},
    {Kind::button, L"Credits", {16, 152, 153, 33}},
    {Kind::button, L"Storyline", {16, 120, 153, 33}},
    {Kind::text, L"Select a mode from the menu...", {16, 288, 265, 25}},
    {Kind::button, L"Quit", {304, 288, 113, 25}},
};

const Expected story1[] = {
    {Kind::text, L"Storyline...", {8, 0, 393, 49}},
    {Kind::picture, L"", {240, 40, 188, 229}},
    {Kind::text, L"Once upon a time, our hero, Tovik, lived a happy life with his friends...", {16, 56, 217, 105}},
    {Kind::text, L"He had not a care in the world...", {16, 168, 217, 49}},
    {Kind::text, L"Story 1 / 3, click to continue...", {16, 288, 265, 25}},
    {Kind::button, L"Next", {304, 288, 113, 25}},
};

std::string narrow(const std::wstring& w) {
    std::string out;
    for (wchar_t c : w) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// What a reader gets from one window's object.
struct Read {
    HWND window = nullptr;
    bool found = false;
    std::wstring name;
    long role = 0;
    long state = 0;
    RECT box{};  // in the screen's window
};

VARIANT self() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = CHILDID_SELF;
    return v;
}

IAccessible* object_of(HWND window) {
    IAccessible* object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&object))))
        return nullptr;
    return object;
}

Read read(HWND window, HWND screen) {
    Read r{.window = window};
    IAccessible* object = object_of(window);
    if (!object) return r;
    r.found = true;
    BSTR name = nullptr;
    if (object->get_accName(self(), &name) == S_OK && name) r.name = name;
    SysFreeString(name);
    VARIANT v;
    VariantInit(&v);
    if (object->get_accRole(self(), &v) == S_OK && v.vt == VT_I4) r.role = v.lVal;
    VariantClear(&v);
    if (object->get_accState(self(), &v) == S_OK && v.vt == VT_I4) r.state = v.lVal;
    VariantClear(&v);
    long x = 0, y = 0, w = 0, h = 0;
    if (object->accLocation(&x, &y, &w, &h, self()) == S_OK) {
        POINT at{x, y};
        ScreenToClient(screen, &at);
        r.box = {at.x, at.y, w, h};
    }
    object->Release();
    return r;
}

// The screen's children, each read on its own, in the order readers walk them.
std::vector<Read> children(HWND screen) {
    std::vector<Read> out;
    for (HWND c = GetWindow(screen, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(read(c, screen));
    return out;
}

// The kind a reader is told. Windows' own objects give it as their role,
// which they take from the window's class and style; Wine's give every
// window ROLE_SYSTEM_CLIENT, so there the class and style are read instead.
bool kind_is(const Read& r, Kind kind) {
    long role = r.role;
    if (role == ROLE_SYSTEM_CLIENT) {
        wchar_t name[32] = L"";
        GetClassNameW(r.window, name, 32);
        LONG_PTR style = GetWindowLongPtrW(r.window, GWL_STYLE);
        if (lstrcmpiW(name, L"Static") == 0)
            role = (style & SS_TYPEMASK) == SS_BITMAP ? ROLE_SYSTEM_GRAPHIC : ROLE_SYSTEM_STATICTEXT;
        else if (lstrcmpiW(name, L"Button") == 0 && (style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON)
            role = ROLE_SYSTEM_PUSHBUTTON;
    }
    switch (kind) {
    case Kind::text: return role == ROLE_SYSTEM_STATICTEXT;
    case Kind::picture: return role == ROLE_SYSTEM_GRAPHIC;
    case Kind::button: return role == ROLE_SYSTEM_PUSHBUTTON;
    }
    return false;
}

std::string box_text(const RECT& b) {
    return std::to_string(b.left) + "," + std::to_string(b.top) + " " + std::to_string(b.right) + "x" +
           std::to_string(b.bottom);
}

// Reads the screen and checks it against what a reader should meet; the
// buttons' reads by name, for the later steps.
std::vector<Read> check_reading(const char* screen_name, HWND screen, const Expected* expected, std::size_t count) {
    std::vector<Read> got = children(screen);
    std::string heard = screen_name;
    for (const Read& r : got) heard.append(" [").append(narrow(r.name)).append("]");
    expect(got.size() == count, "a reader meets each label, picture and button once", heard);
    for (std::size_t i = 0; i < got.size() && i < count; ++i) {
        const Read& r = got[i];
        const Expected& e = expected[i];
        std::string which = screen_name;
        which.append(" #").append(std::to_string(i)).append(" [").append(narrow(r.name)).append("]");
        expect(r.found, "each child has an object", which);
        expect(r.name == e.name, "in reading order, by name", which + ", expected [" + narrow(e.name) + "]");
        expect(kind_is(r, e.kind), "of its kind", which + ": role " + std::to_string(r.role) + ", state " +
                                                       std::to_string(r.state));
        expect(EqualRect(&r.box, &e.box), "in its box", which + ": " + box_text(r.box) + ", expected " +
                                                            box_text(e.box));
        expect(!(r.state & STATE_SYSTEM_INVISIBLE), "shown to the reader", which);
    }
    return got;
}

const Read* by_name(const std::vector<Read>& reads, const wchar_t* name) {
    for (const Read& r : reads)
        if (r.name == name) return &r;
    return nullptr;
}

// The focused child's name, as its object says.
std::wstring focused_name(const std::vector<Read>& reads) {
    std::wstring out;
    for (const Read& r : reads)
        if (r.state & STATE_SYSTEM_FOCUSED) out += (out.empty() ? L"" : L", ") + r.name;
    return out;
}

// ---------------------------------------------------------------- events

struct Heard {
    DWORD event;
    HWND window;
};
std::vector<Heard> heard;

void CALLBACK on_event(HWINEVENTHOOK, DWORD event, HWND window, LONG, LONG, DWORD, DWORD) {
    heard.push_back({event, window});
}

// Takes messages (the events come with them) until done, or the time is up.
bool wait_for(const std::function<bool()>& done, DWORD milliseconds = 5000) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < milliseconds;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (done()) return true;
        Sleep(20);
    }
    return false;
}

bool heard_of(DWORD event, HWND window) {
    for (const Heard& h : heard)
        if (h.event == event && h.window == window) return true;
    return false;
}

HWND shown(const wchar_t* title) {
    HWND found = nullptr;
    wait_for([&] { return (found = FindWindowW(L"TovikScreen", title)) && IsWindowVisible(found); });
    return found;
}

void press_key(WORD vk) {
    INPUT in[2]{};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vk;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof in[0]);
}

void move_pointer_to(POINT p) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = MulDiv(p.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    in.mi.dy = MulDiv(p.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof in);
}

void move_pointer_to(HWND window, const RECT& box) {
    POINT p{box.left + box.right / 2, box.top + box.bottom / 2};
    ClientToScreen(window, &p);
    move_pointer_to(p);
}

void read_lobby() {
    HWND form1 = shown(L"Form1");
    expect(form1 != nullptr, "the menu is shown");
    if (!form1) return;
    expect(wait_for([&] { return GetForegroundWindow() == form1; }), "the menu is in the foreground");

    std::wstring name = read(form1, form1).name;
    expect(name == L"Tovik's Adventure...", "the menu is named by its heading", narrow(name));
    std::vector<Read> reads = check_reading("menu", form1, menu, std::size(menu));
    expect(focused_name(reads) == L"Play game", "Play game has the focus", narrow(focused_name(reads)));
    const Read* credits = by_name(reads, L"Credits");
    const Read* storyline = by_name(reads, L"Storyline");
    const Read* hint = by_name(reads, L"Select a mode from the menu...");
    if (!credits || !storyline || !hint) return;

    press_key(VK_TAB);
    expect(wait_for([&] { return heard_of(EVENT_OBJECT_FOCUS, credits->window); }),
           "Tab: the reader hears of the focus on Credits");
    reads = children(form1);
    expect(focused_name(reads) == L"Credits", "after Tab, Credits has the focus", narrow(focused_name(reads)));

    // From the title, which sets no hint, so the pointer surely moves onto Storyline.
    move_pointer_to(form1, menu[0].box);
    wait_for([] { return false; }, 300);
    heard.clear();
    move_pointer_to(form1, storyline->box);
    expect(wait_for([&] { return heard_of(EVENT_OBJECT_NAMECHANGE, hint->window); }),
           "a hover: the reader hears of the hint's new name");
    std::wstring now = read(hint->window, form1).name;
    expect(now == L"Learn a bit of history...", "the hint reads as it shows", narrow(now));

    // Storyline pressed the way a reader presses it: its default action.
    IAccessible* button = object_of(storyline->window);
    expect(button != nullptr, "Storyline has an object");
    HRESULT pressed = button ? button->accDoDefaultAction(self()) : E_FAIL;
    if (button) button->Release();
    if (pressed == E_NOTIMPL) SendMessageW(storyline->window, BM_CLICK, 0, 0);  // Wine's: what Windows' does
    expect(pressed == S_OK || pressed == E_NOTIMPL, "Storyline's default action", std::to_string(pressed));

    HWND page = shown(L"Form3");
    expect(page != nullptr, "the first storyline page is shown");
    if (!page) return;
    // The menu hidden behind the page keeps no focus: only the page has it.
    expect(wait_for([&] { return !IsWindowVisible(form1); }), "the menu is hidden");
    for (const Read& r : children(form1))
        expect(!(r.state & STATE_SYSTEM_FOCUSED), "a hidden screen's child has no focus", narrow(r.name));
    name = read(page, page).name;
    expect(name == L"Storyline...", "the page is named by its heading", narrow(name));
    reads = check_reading("first storyline page", page, story1, std::size(story1));
    expect(wait_for([&] { return focused_name(children(page)) == L"Next"; }), "Next has the focus",
           narrow(focused_name(children(page))));
    PostMessageW(page, WM_CLOSE, 0, 0);
}

DWORD WINAPI reader(void* program_thread_id) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_NAMECHANGE, nullptr, on_event,
                                         GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    expect(hook != nullptr, "a win event hook");
    read_lobby();
    if (failures) PostThreadMessageW(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(program_thread_id)), WM_QUIT, 0, 0);
    if (hook) UnhookWinEvent(hook);
    CoUninitialize();
    return 0;
}

}  // namespace

int main() {
    // Off the menu, which opens centred: a hint set by a pointer left over a button would read instead.
    move_pointer_to(POINT{0, 0});
    void* program_thread = reinterpret_cast<void*>(static_cast<UINT_PTR>(GetCurrentThreadId()));
    HANDLE thread = CreateThread(nullptr, 0, reader, program_thread, 0, nullptr);
    int status = screens::run(lobby::program);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    expect(failures || status == 0, "lobby ends with status 0 when its page is closed", std::to_string(status));
    if (failures == 0) std::printf("screen reader: ok\n");
    return failures == 0 ? 0 : 1;
}
