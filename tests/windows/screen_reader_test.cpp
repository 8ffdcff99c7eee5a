// Run under Wine: lobby as a screen reader reads it through MSAA (oleacc),
// from a second thread while the program runs on the first: every child
// window's object in the order a reader walks them (AccessibleObjectFromWindow
// on each, as Wine's client object lists no children), their names, kinds,
// boxes and focus; the focus and its event after Tab; each menu button's
// hint as its description; each screen heard as it comes up; the storyline
// pages, the menu again, the briefing and the failure box, with nothing of a
// hidden screen left in the reader's view and one focused object at a time.
// Prints each failure; exits non-zero if any.
#include <windows.h>
#include <oleacc.h>

#include <algorithm>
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
    std::wstring description;
    std::wstring help;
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
    BSTR text = nullptr;
    if (object->get_accDescription(self(), &text) == S_OK && text) r.description = text;
    SysFreeString(text);
    text = nullptr;
    if (object->get_accHelp(self(), &text) == S_OK && text) r.help = text;
    SysFreeString(text);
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

// The focused objects' names, as their objects say.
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
// Filled on the reader's thread, from its own message loop.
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

// The window came up for the reader: Windows sends the foreground event;
// Wine sends none (nor for a plain window of its own), only the focus
// moving into the window, which a reader follows the same way.
bool came_up(HWND window) {
    for (const Heard& h : heard)
        if ((h.event == EVENT_SYSTEM_FOREGROUND && h.window == window) ||
            (h.event == EVENT_OBJECT_FOCUS && h.window && (h.window == window || GetParent(h.window) == window)))
            return true;
    return false;
}

std::string what_was_heard() {
    std::string out;
    for (const Heard& h : heard) {
        if (h.event != EVENT_SYSTEM_FOREGROUND && h.event != EVENT_OBJECT_FOCUS) continue;
        wchar_t text[64] = L"";
        GetWindowTextW(h.window, text, 64);
        out += (h.event == EVENT_OBJECT_FOCUS ? " focus[" : " foreground[") + narrow(text) + "]";
    }
    return out.empty() ? "nothing" : out;
}

bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Every screen window, shown or hidden, as a reader walking the desktop meets them.
std::vector<HWND> all_screens() {
    std::vector<HWND> out;
    for (HWND w = FindWindowExW(nullptr, nullptr, L"TovikScreen", nullptr); w;
         w = FindWindowExW(nullptr, w, L"TovikScreen", nullptr))
        out.push_back(w);
    return out;
}

// A shown screen named heading, other than the one given.
HWND shown(const wchar_t* heading, HWND other = nullptr) {
    HWND found = nullptr;
    wait_for([&] {
        for (HWND w : all_screens())
            if (w != other && IsWindowVisible(w) && read(w, w).name == heading) return (found = w) != nullptr;
        return false;
    });
    return found;
}

// What the reader sees of every screen's children: each child not in the
// shown screen must be out of its view (invisible, or with no object).
void check_view(const char* when, HWND shown_screen) {
    for (HWND screen : all_screens()) {
        if (screen == shown_screen) continue;
        for (const Read& r : children(screen))
            expect(!r.found || (r.state & STATE_SYSTEM_INVISIBLE), "a hidden screen's child is out of the reader's view",
                   std::string(when) + ": [" + narrow(r.name) + "], state " + std::to_string(r.state));
    }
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

// Pressed the way a reader presses it: its default action; Wine's objects
// have none, so there what Windows' does.
void press(const char* what, HWND button) {
    IAccessible* object = object_of(button);
    expect(object != nullptr, "the button has an object", what);
    HRESULT pressed = object ? object->accDoDefaultAction(self()) : E_FAIL;
    if (object) object->Release();
    if (pressed == E_NOTIMPL) SendMessageW(button, BM_CLICK, 0, 0);
    expect(pressed == S_OK || pressed == E_NOTIMPL, "the button's default action", what + (": " + std::to_string(pressed)));
}

HWND child_named(HWND screen, const wchar_t* name) {
    for (const Read& r : children(screen))
        if (r.name == name) return r.window;
    return nullptr;
}

// The menu buttons' hints, as the hint line shows them after a hover.
struct Hint {
    const wchar_t* button;
    const wchar_t* hint;
};
const Hint hints[] = {
    {L"Play game", L"Play Tovik's Adventure..."},
    {L"Credits", L"About the creators..."},
    {L"Storyline", L"Learn a bit of history..."},
};

// Each menu button is described by the hint its hover shows, read from the
// button's own object; Quit, which sets no hint, by nothing.
void check_hints(HWND form1, const std::vector<Read>& reads) {
    const Read* hint = by_name(reads, L"Select a mode from the menu...");
    expect(hint != nullptr, "the hint line is read");
    if (!hint) return;
    for (const Hint& h : hints) {
        const Read* button = by_name(reads, h.button);
        expect(button != nullptr, "the button is read", narrow(h.button));
        if (!button) continue;
        // From the title, which sets no hint, so the pointer surely moves onto the button.
        move_pointer_to(form1, menu[0].box);
        wait_for([] { return false; }, 300);
        heard.clear();
        move_pointer_to(form1, button->box);
        expect(wait_for([&] { return heard_of(EVENT_OBJECT_NAMECHANGE, hint->window); }),
               "a hover: the reader hears of the hint's new name", narrow(h.button));
        std::wstring shows = read(hint->window, form1).name;
        expect(shows == h.hint, "the hint reads as it shows", narrow(shows));
        Read now = read(button->window, form1);
        expect(now.description == shows, "a menu button's description is its hint",
               narrow(h.button) + ": [" + narrow(now.description) + "]");
        expect(now.help == shows, "a menu button's help is its hint", narrow(h.button) + ": [" + narrow(now.help) + "]");
    }
    if (const Read* quit = by_name(reads, L"Quit")) {
        Read now = read(quit->window, form1);
        expect(now.description.empty(), "Quit, with no hint, has no description", narrow(now.description));
    }
}

// The failure box over the briefing: the reader hears it come up, and it
// alone has the focus among every object of the program's windows.
void check_box(HWND briefing) {
    HWND box = nullptr;
    expect(wait_for([&] { return (box = FindWindowW(L"#32770", L"lobby")) && IsWindowVisible(box); }),
           "the failure box is shown");
    if (!box) return;
    expect(wait_for([&] { return came_up(box); }), "the reader hears the box come up", what_was_heard());
    wait_for([] { return false; }, 300);  // any focus still on its way
    std::wstring focused;
    int count = 0;
    for (HWND window : {briefing, box}) {
        std::vector<Read> reads = children(window);
        reads.push_back(read(window, window));
        for (const Read& r : reads)
            if (r.state & STATE_SYSTEM_FOCUSED) ++count, focused += L"[" + r.name + L"]";
    }
    expect(count == 1, "one focused object while the box is up", narrow(focused));
    expect(focused == L"[OK]", "the box's OK has the focus", narrow(focused));
    // The last focus a reader heard of is in the box.
    HWND last = nullptr;
    for (const Heard& h : heard)
        if (h.event == EVENT_OBJECT_FOCUS) last = h.window;
    expect(last && (last == box || GetParent(last) == box), "the last focus heard of is in the box", what_was_heard());
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

void read_lobby() {
    HWND form1 = shown(L"Tovik's Adventure...");
    expect(form1 != nullptr, "the menu is shown");
    if (!form1) return;
    expect(wait_for([&] { return GetForegroundWindow() == form1; }), "the menu is in the foreground");
    // Wine drops the focus event of a process's first activation, a plain
    // window's as ours (the focus set in WM_ACTIVATE), and sends no
    // foreground event: there a reader learns of the menu by asking.
    if (wait_for([&] { return came_up(form1); }) || !under_wine())
        expect(came_up(form1), "the reader hears the menu come up", what_was_heard());
    else
        std::printf("note: under Wine, nothing is heard of the first screen coming up\n");

    std::vector<Read> reads = check_reading("menu", form1, menu, std::size(menu));
    expect(focused_name(reads) == L"Play game", "Play game has the focus", narrow(focused_name(reads)));
    const Read* credits = by_name(reads, L"Credits");
    const Read* storyline = by_name(reads, L"Storyline");
    expect(credits && storyline, "Credits and Storyline are read");
    if (!credits || !storyline) return;

    heard.clear();
    press_key(VK_TAB);
    expect(wait_for([&] { return heard_of(EVENT_OBJECT_FOCUS, credits->window); }),
           "Tab: the reader hears of the focus on Credits");
    expect(focused_name(children(form1)) == L"Credits", "after Tab, Credits has the focus",
           narrow(focused_name(children(form1))));

    check_hints(form1, reads);

    heard.clear();
    press("Storyline", storyline->window);
    HWND page = shown(L"Storyline...");
    expect(page != nullptr, "the first storyline page is shown");
    if (!page) return;
    expect(wait_for([&] { return !IsWindowVisible(form1); }), "the menu is hidden");
    expect(wait_for([&] { return came_up(page); }), "the reader hears the first page come up", what_was_heard());
    check_view("first page", page);
    for (const Read& r : children(form1))
        expect(!(r.state & STATE_SYSTEM_FOCUSED), "a hidden screen's child has no focus", narrow(r.name));
    check_reading("first storyline page", page, story1, std::size(story1));
    expect(wait_for([&] { return focused_name(children(page)) == L"Next"; }), "Next has the focus",
           narrow(focused_name(children(page))));

    // Page 2's Next has the name and the box of page 1's: only the shown one is in view.
    heard.clear();
    press("Next", child_named(page, L"Next"));
    HWND page2 = shown(L"Storyline...", page);
    expect(page2 != nullptr, "the second storyline page is shown");
    if (!page2) return;
    expect(wait_for([&] { return !IsWindowVisible(page); }), "the first page is hidden");
    expect(wait_for([&] { return came_up(page2); }), "the reader hears the second page come up", what_was_heard());
    check_view("second page", page2);

    // On to the last page, and Back to the menu, whose children come back into view.
    press("Next", child_named(page2, L"Next"));
    HWND page3 = nullptr;
    expect(wait_for([&] { return (page3 = child_named(GetForegroundWindow(), L"Back")) != nullptr; }),
           "the last page is shown");
    if (!page3) return;
    heard.clear();
    press("Back", page3);
    expect(wait_for([&] { return IsWindowVisible(form1) && GetForegroundWindow() == form1; }), "the menu is back");
    expect(wait_for([&] { return came_up(form1); }), "the reader hears the menu come up again", what_was_heard());
    // As before, but for the hint line, which shows the last hint.
    Expected again[std::size(menu)];
    std::copy(std::begin(menu), std::end(menu), again);
    again[6].name = L"Learn a bit of history...";
    reads = check_reading("menu again", form1, again, std::size(again));
    check_view("menu again", form1);
    std::wstring focus = focused_name(reads);
    expect(!focus.empty() && focus.find(L',') == std::wstring::npos, "one button of the menu has the focus",
           narrow(focus));

    // Play game: the briefing, whose Continue finds no level beside the
    // test program, so the failure box comes up over it.
    const Read* play = by_name(reads, L"Play game");
    expect(play != nullptr, "Play game is read");
    if (!play) return;
    heard.clear();
    press("Play game", play->window);
    HWND briefing = shown(L"Level 1... Deep green sea...");
    expect(briefing != nullptr, "the briefing is shown");
    if (!briefing) return;
    expect(wait_for([&] { return came_up(briefing); }), "the reader hears the briefing come up", what_was_heard());
    check_view("briefing", briefing);
    heard.clear();
    press("Continue", child_named(briefing, L"Continue"));
    check_box(briefing);
}

HANDLE hooked = nullptr;

DWORD WINAPI reader(void* program_thread_id) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, on_event, GetCurrentProcessId(), 0,
                                         WINEVENT_OUTOFCONTEXT);
    expect(hook != nullptr, "a win event hook");
    // Off the menu, which opens centred: a hint set by a pointer left over a button would read instead.
    move_pointer_to(POINT{0, 0});
    SetEvent(hooked);
    read_lobby();
    if (failures) PostThreadMessageW(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(program_thread_id)), WM_QUIT, 0, 0);
    if (hook) UnhookWinEvent(hook);
    CoUninitialize();
    return 0;
}

}  // namespace

int main() {
    // The reader listens before the program starts, as a running reader does; and
    // before this thread's first call to user32, as Wine tells a thread of hooks
    // set after that only late, and drops its events meanwhile.
    hooked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    void* program_thread = reinterpret_cast<void*>(static_cast<UINT_PTR>(GetCurrentThreadId()));
    HANDLE thread = CreateThread(nullptr, 0, reader, program_thread, 0, nullptr);
    WaitForSingleObject(hooked, 5000);
    int status = screens::run(lobby::program);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    expect(failures || status == 2, "lobby ends with status 2 once the failure box is closed", std::to_string(status));
    if (failures == 0) std::printf("screen reader: ok\n");
    return failures == 0 ? 0 : 1;
}
