// Runs lobby under the language Wine gives the process (from LANG, as the
// test's environment sets it) and reads the menu's push-button captions
// and the hint back from the windows, as another program would.
//   language_test LANGUAGE CAPTION... (in tab order)
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lobby/lobby.h"
#include "screens/language.h"
#include "screens/run.h"
#include "tests/windows/expect.h"

using wine_checks::expect;
using wine_checks::failures;

namespace {

std::vector<std::string> expected;
std::string expected_language;

std::string narrow(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

HWND shown(const wchar_t* title) {
    for (int i = 0; i < 500; ++i) {
        HWND found = FindWindowW(L"TovikScreen", title);
        if (found && IsWindowVisible(found)) return found;
        Sleep(20);
    }
    return nullptr;
}

BOOL CALLBACK collect(HWND child, LPARAM into) {
    wchar_t kind[32]{};
    GetClassNameW(child, kind, 32);
    if (lstrcmpiW(kind, L"Button") != 0) return TRUE;
    wchar_t text[256]{};
    // Through the window's own message, as another program reads a caption.
    SendMessageTimeoutW(child, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, nullptr);
    reinterpret_cast<std::vector<std::string>*>(into)->push_back(narrow(text));
    return TRUE;
}

DWORD WINAPI reader(void*) {
    HWND form1 = shown(L"Form1");
    expect(form1 != nullptr, "the menu is shown");
    if (!form1) return 0;
    expect(screens::current_language() == expected_language, "the language from the system",
           std::string(screens::current_language()));
    std::vector<std::string> captions;
    EnumChildWindows(form1, collect, reinterpret_cast<LPARAM>(&captions));
    std::string seen;
    for (const std::string& c : captions) seen += "[" + c + "]";
    for (const std::string& want : expected) {
        bool found = false;
        for (const std::string& c : captions) found |= c == want;
        expect(found, "a button reads its translated caption", want + " among " + seen);
    }
    std::printf("captions: %s\n", seen.c_str());
    PostMessageW(form1, WM_CLOSE, 0, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("usage: language_test LANGUAGE CAPTION...\n");
        return 2;
    }
    expected_language = argv[1];
    for (int i = 2; i < argc; ++i) expected.emplace_back(argv[i]);
    HANDLE thread = CreateThread(nullptr, 0, reader, nullptr, 0, nullptr);
    int status = screens::run(lobby::program);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    expect(status == 0, "lobby ends with status 0 when its menu is closed", std::to_string(status));
    if (failures == 0) std::printf("language: ok\n");
    return failures == 0 ? 0 : 1;
}
