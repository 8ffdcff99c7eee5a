// Stands in for a level program in the end-to-end tests. Appends one record
// per start to "started.txt" next to itself: the command line exactly as it
// arrived, between brackets, the show mode it was asked for and its working
// folder. Opens no window and exits at once.
#include <windows.h>

#include <string>
#include <vector>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    std::vector<wchar_t> self(32768);
    DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    std::wstring path(self.data(), n);
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"started.txt";

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    std::wstring record = L"command=[" + std::wstring(GetCommandLineW()) + L"]\n";
    record += L"uses_show_window=" + std::to_wstring((startup.dwFlags & STARTF_USESHOWWINDOW) ? 1 : 0) + L"\n";
    record += L"show=" + std::to_wstring(startup.wShowWindow) + L"\n";
    std::vector<wchar_t> cwd(GetCurrentDirectoryW(0, nullptr) + 1);
    DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
    record += L"cwd=" + std::wstring(cwd.data(), length < cwd.size() ? length : 0) + L"\n";

    int bytes = WideCharToMultiByte(CP_UTF8, 0, record.data(), static_cast<int>(record.size()), nullptr, 0, nullptr,
                                    nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, record.data(), static_cast<int>(record.size()), utf8.data(), bytes, nullptr,
                        nullptr);
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    BOOL ok = WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(file);
    return ok ? 0 : 1;
}
