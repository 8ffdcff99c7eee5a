// Runs lobby under the language Wine gives the process (from LANG, as the
// test's environment sets it) and reads the menu's push-button captions
// back from the windows, as another program would, and a button's
// description as a screen reader reads it (MSAA).
//   language_test LANGUAGE CAPTION[=DESCRIPTION]... (in tab order)
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "lobby/lobby.h"
#include "screens/language.h"
#include "screens/run.h"
#include "tests/windows/expect.h"

using wine_checks::expect;
using wine_checks::failures;

namespace {

// Filled by main from the arguments before the reader thread starts; each caption must appear
// among the buttons read back from the menu.
std::vector<std::string> expected;
// Only arguments holding '=' add a pair here, so a caption may be checked without a description.
std::vector<std::pair<std::string, std::string>> descriptions;  // caption, description
std::string expected_language;

// The first call returns the byte count including the terminating null, so the string gets n - 1
// bytes; the second call writes all n into std::string's buffer, whose extra slot takes the null.
std::string narrow(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

// Polls 500 times, 20 ms apart, about ten seconds, for a visible window of the program's class
// with this title; null if none shows.
HWND shown(const wchar_t* title) {
    for (int i = 0; i < 500; ++i) {
        HWND found = FindWindowW(L"TovikScreen", title);
        if (found && IsWindowVisible(found)) return found;
        Sleep(20);
    }
    return nullptr;
}

// Called for each child of the menu; always returns TRUE so enumeration goes on past other kinds
// of child.
BOOL CALLBACK collect(HWND child, LPARAM into) {
    wchar_t kind[32]{};
    GetClassNameW(child, kind, 32);
    if (lstrcmpiW(kind, L"Button") != 0) return TRUE;
    wchar_t text[256]{};
    // Through the window's own message, as another program reads a caption.
    SendMessageTimeoutW(child, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, nullptr);
    // If the message times out, text stays zeroed and an empty caption is recorded.
    reinterpret_cast<std::vector<std::string>*>(into)->push_back(narrow(text));
    return TRUE;
}

// The button's description, as a screen reader gets it.
std::string description_of(HWND form1, const std::string& caption) {
    // A UTF-8 caption never needs more UTF-16 units than it has bytes, so its size plus one holds
    // the converted text with its null; resize then drops the null.
    std::wstring wide(caption.size() + 1, L'\0');
    wide.resize(MultiByteToWideChar(CP_UTF8, 0, caption.c_str(), -1, wide.data(), static_cast<int>(wide.size())) - 1);
    HWND button = FindWindowExW(form1, nullptr, L"Button", wide.c_str());
    IAccessible* object = nullptr;
    if (!button ||
        FAILED(AccessibleObjectFromWindow(button, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&object))))
        return "(no object)";
    // CHILDID_SELF asks for the button object itself rather than one of its children.
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    std::string out;
    if (object->get_accDescription(self, &text) == S_OK && text) out = narrow(text);
    SysFreeString(text);
    object->Release();
    return out;
}

// Runs beside screens::run, which owns the message loop on the main thread.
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
    // The MSAA calls need COM initialised on this thread; the caption reading above needs only
    // window messages.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (const auto& [caption, description] : descriptions) {
        std::string got = description_of(form1, caption);
        expect(got == description, "a button's description is its hint, translated", caption + ": [" + got + "]");
    }
    CoUninitialize();
    // Closing the menu ends screens::run, so main can collect the status.
    PostMessageW(form1, WM_CLOSE, 0, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Needs the language and at least one caption; the usage error exits 2, apart from 1 for
    // failed checks.
    if (argc < 3) {
        std::printf("usage: language_test LANGUAGE CAPTION[=DESCRIPTION]...\n");
        return 2;
    }
    expected_language = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // Splits at the first '=': "Play game=Starts" expects caption "Play game" with description
        // "Starts"; without '=', substr(0, npos) keeps the whole argument.
        std::size_t is = arg.find('=');
        expected.push_back(arg.substr(0, is));
        if (is != std::string::npos) descriptions.emplace_back(arg.substr(0, is), arg.substr(is + 1));
    }
    HANDLE thread = CreateThread(nullptr, 0, reader, nullptr, 0, nullptr);
    int status = screens::run(lobby::program);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    expect(status == 0, "lobby ends with status 0 when its menu is closed", std::to_string(status));
    if (failures == 0) std::printf("language: ok\n");
    return failures == 0 ? 0 : 1;
}
