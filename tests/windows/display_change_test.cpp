// Run under Wine on the session's 1024x768 screen, offered 640x480 too: with
// lobby's menu shown, the display changes to 640x480 (ChangeDisplaySettingsExW
// from a second thread; Windows tells the windows with WM_DISPLAYCHANGE). The
// menu must move inside the smaller screen, the least needed, and the
// briefing Play game opens must be placed on it. The mode found is set again
// at the end. Prints each failure; exits non-zero if any.
#include <windows.h>

#include <cstdio>
#include <string>

#include "lobby/lobby.h"
#include "lobby/menu.h"
#include "screens/geometry.h"
#include "screens/run.h"
#include "tests/windows/expect.h"

namespace {

using wine_checks::expect;
using wine_checks::failures;

std::string text_of(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

// The shown screen titled Form1 of this size, waited for.
HWND shown_form1(int width, int height) {
    for (int i = 0; i < 400; ++i, Sleep(25))
        for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, L"TovikScreen", L"Form1"));) {
            RECT r;
            if (IsWindowVisible(w) && GetWindowRect(w, &r) && r.right - r.left == width && r.bottom - r.top == height)
                return w;
        }
    return nullptr;
}

// Waits until the window's top-left corner is there; its rectangle then.
RECT waited_at(HWND window, POINT at) {
    RECT r{};
    for (int i = 0; i < 200; ++i, Sleep(25))
        if (GetWindowRect(window, &r) && r.left == at.x && r.top == at.y) break;
    return r;
}

bool set_mode(DEVMODEW mode) {
    return ChangeDisplaySettingsExW(nullptr, &mode, nullptr, CDS_FULLSCREEN, nullptr) == DISP_CHANGE_SUCCESSFUL;
}

DEVMODEW mode_of(int width, int height) {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = static_cast<DWORD>(width);
    mode.dmPelsHeight = static_cast<DWORD>(height);
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    return mode;
}

DWORD WINAPI change_the_mode(void* program_thread_id) {
    DWORD program_thread = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(program_thread_id));
    const screens::Rect menu_size = screen_rect(lobby::form1);
    HWND menu = shown_form1(menu_size.width, menu_size.height);
    expect(menu != nullptr, "the menu is shown");
    if (!menu) {
        PostThreadMessageW(program_thread, WM_QUIT, 0, 0);
        return 0;
    }
    RECT before = waited_at(menu, {(1024 - menu_size.width) / 2, (768 - menu_size.height) / 2});
    expect(before.left == 295 && before.top == 219, "the menu opens centred on 1024x768", text_of(before));

    DEVMODEW found{};
    found.dmSize = sizeof found;
    EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &found);
    expect(set_mode(mode_of(640, 480)), "the display changes to 640x480");
    // Its right and bottom edges at the smaller screen's, moved the least.
    RECT after = waited_at(menu, {640 - menu_size.width, 480 - menu_size.height});
    expect(after.left == 207 && after.top == 151, "the menu moves inside 640x480", text_of(after));

    // Play game, as its click tells the menu.
    HWND play = FindWindowExW(menu, nullptr, L"BUTTON", L"Play game");
    expect(play != nullptr, "the menu has Play game");
    if (play) PostMessageW(menu, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(play), BN_CLICKED), reinterpret_cast<LPARAM>(play));
    HWND briefing = shown_form1(529, 361);
    expect(briefing != nullptr, "Play game opens the briefing");
    if (briefing) {
        RECT placed = waited_at(briefing, {(640 - 529) / 2, (480 - 361) / 2});
        expect(placed.left == 55 && placed.top == 59, "the briefing opens centred on 640x480", text_of(placed));
    }

    set_mode(mode_of(static_cast<int>(found.dmPelsWidth), static_cast<int>(found.dmPelsHeight)));
    PostMessageW(briefing ? briefing : menu, WM_CLOSE, 0, 0);
    return 0;
}

}  // namespace

int main() {
    void* program_thread = reinterpret_cast<void*>(static_cast<UINT_PTR>(GetCurrentThreadId()));
    HANDLE changer = CreateThread(nullptr, 0, change_the_mode, program_thread, 0, nullptr);
    int status = screens::run(lobby::program);
    WaitForSingleObject(changer, INFINITE);
    CloseHandle(changer);
    expect(status == 0, "lobby ends with status 0 when its briefing is closed", std::to_string(status));
    if (failures == 0) std::printf("display change: ok\n");
    return failures == 0 ? 0 : 1;
}
