// Run under Wine: lobby's menu is moved to a display of 144 DPI the way
// Windows moves a window dragged onto one (WM_DPICHANGED, sent here from a
// second thread, as Wine has one DPI for all its displays). The menu must
// take that scale: its place from the message, its size, its buttons' boxes
// and caption fonts, its labels' and picture's boxes, and its drawing.
// Prints each failure; exits non-zero if any.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "lobby/lobby.h"
#include "lobby/menu.h"
#include "screens/geometry.h"
#include "screens/run.h"
#include "tests/windows/expect.h"

namespace {

using wine_checks::expect;
using wine_checks::failures;

std::string text_of(screens::Rect r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

screens::Rect child_box(HWND parent, HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

HWND shown_menu() {
    for (int i = 0; i < 400; ++i, Sleep(25))
        if (HWND menu = FindWindowW(L"TovikScreen", L"Form1"); menu && IsWindowVisible(menu)) return menu;
    return nullptr;
}

DWORD WINAPI move_to_144_dpi(void* program_thread_id) {
    DWORD program_thread = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(program_thread_id));
    using screens::Scale;
    const Scale scale{144};
    HWND menu = shown_menu();
    expect(menu != nullptr, "the menu is shown");
    if (!menu) {
        PostThreadMessageW(program_thread, WM_QUIT, 0, 0);
        return 0;
    }

    RECT suggested{40, 30, 40 + 640, 30 + 480};  // Windows' guess; the size is the program's own
    SendMessageW(menu, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));

    RECT window, client;
    GetWindowRect(menu, &window);
    GetClientRect(menu, &client);
    screens::Rect size = screen_rect(lobby::form1, scale);
    expect(window.left == 40 && window.top == 30, "the menu keeps the place Windows suggests",
           std::to_string(window.left) + "," + std::to_string(window.top));
    expect(client.right == size.width && client.bottom == size.height, "the menu takes its size at 144 DPI",
           std::to_string(client.right) + "x" + std::to_string(client.bottom) + ", expected " +
               std::to_string(size.width) + "x" + std::to_string(size.height));

    for (const screens::ElementSpec& e : lobby::form1.elements) {
        if (e.kind != screens::ElementKind::button) continue;
        std::wstring caption(e.text.begin(), e.text.end());
        HWND button = FindWindowExW(menu, nullptr, L"BUTTON", caption.c_str());
        expect(button != nullptr, "each button is there", std::string(e.text));
        if (!button) continue;
        screens::Rect want = pixel_rect(e, scale), got = child_box(menu, button);
        expect(got == want, "a button's box at 144 DPI",
               std::string(e.text) + ": " + text_of(got) + ", expected " + text_of(want));
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)), sizeof font, &font);
        expect(-font.lfHeight == scale.font_pixels(e.font), "a caption's font at 144 DPI",
               std::string(e.text) + ": " + std::to_string(-font.lfHeight) + " px");
    }

    // The labels' and the picture's windows, whose boxes readers show, at 144 DPI too.
    std::vector<std::string> want_boxes, got_boxes;
    for (const screens::ElementSpec& e : lobby::form1.elements)
        if (e.kind == screens::ElementKind::label || e.kind == screens::ElementKind::picture)
            want_boxes.push_back(text_of(pixel_rect(e, scale)));
    for (HWND c = FindWindowExW(menu, nullptr, L"Static", nullptr); c; c = FindWindowExW(menu, c, L"Static", nullptr))
        got_boxes.push_back(text_of(child_box(menu, c)));
    std::sort(want_boxes.begin(), want_boxes.end());
    std::sort(got_boxes.begin(), got_boxes.end());
    std::string got_text;
    for (const std::string& b : got_boxes) got_text.append(b).append("; ");
    expect(got_boxes == want_boxes, "the labels' and the picture's boxes at 144 DPI", got_text);

    // Drawn again at the new scale: the menu panel reaches where it ends at
    // 144 DPI, and the window's colour fills what was beyond it at 96.
    UpdateWindow(menu);
    HDC dc = GetDC(menu);
    COLORREF panel = GetPixel(dc, 260, 400), corner = GetPixel(dc, size.width - 4, size.height - 4);
    ReleaseDC(menu, dc);
    expect(panel == RGB(255, 255, 0), "the menu panel is drawn at 144 DPI", std::to_string(panel));
    expect(corner == RGB(0xB5, 0xED, 0xFF), "the whole window is drawn at 144 DPI", std::to_string(corner));

    PostMessageW(menu, WM_CLOSE, 0, 0);
    return 0;
}

}  // namespace

int main() {
    void* program_thread = reinterpret_cast<void*>(static_cast<UINT_PTR>(GetCurrentThreadId()));
    HANDLE mover = CreateThread(nullptr, 0, move_to_144_dpi, program_thread, 0, nullptr);
    int status = screens::run(lobby::program);
    WaitForSingleObject(mover, INFINITE);
    CloseHandle(mover);
    expect(status == 0, "lobby ends with status 0 when its menu is closed", std::to_string(status));
    if (failures == 0) std::printf("dpi change: ok\n");
    return failures == 0 ? 0 : 1;
}
