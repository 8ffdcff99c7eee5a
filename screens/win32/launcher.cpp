#include "screens/win32/launcher.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "screens/launch.h"
#include "screens/win32/wide.h"

namespace screens {

std::wstring own_folder() {
    // A path may be up to 32,767 characters. When the buffer is too small the
    // path is cut to fit and the whole buffer is used, so only a shorter
    // answer is known to be whole.
    constexpr std::size_t most = 32768;
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            std::wstring path(buffer.data(), n);
            std::size_t slash = path.find_last_of(L"\\/");
            return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
        }
        if (buffer.size() >= most) return {};
        buffer.resize(std::min(buffer.size() * 2, most));
    }
}

std::string system_message(unsigned long error) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0 || !text) return "error " + std::to_string(error);
    std::wstring message(text, n);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    return narrow(message);
}

LaunchResult launch_from(const std::wstring& folder, std::string_view command_line, ShowMode mode) {
    LaunchResult result = prepare_launch(command_line, !folder.empty());
    if (!result.reason.empty()) return result;
    std::wstring path = folder + L"\\" + widen(result.program);
    result.path = narrow(path);
    // A level opens its own files by relative names, so it runs in its
    // folder; "C:" alone would mean drive C's current folder, not its root.
    std::wstring working_folder = folder.back() == L':' ? folder + L"\\" : folder;

    // CreateProcessW may write into the command line, so it gets a copy.
    std::wstring arguments = widen(command_line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(mode);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), arguments.data(), nullptr, nullptr, FALSE, 0, nullptr, working_folder.c_str(),
                        &startup, &process)) {
        result.reason = system_message(GetLastError());
        return result;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result.started = true;
    result.process_id = static_cast<long>(process.dwProcessId);
    return result;
}

}  // namespace screens
