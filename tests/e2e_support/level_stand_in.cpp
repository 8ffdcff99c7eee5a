// Stands in for a level program in the launcher's and the end-to-end tests of
// both hosts. It appends one record per start to "<its own file>.record"
// beside itself, in one write (so launches that race still give whole
// records): lines of key=value, then "end". A script cannot do this job on
// Linux: the kernel replaces a script's argument zero with its path.
//
// Linux: its arguments, process, session and group ids, working folder,
// descriptors and environment; if a file "hold-seconds" lies beside it, it
// then stays alive that long, so a test can see that nobody waited for it.
// Windows: its command line exactly as it arrived, between brackets, the show
// mode it was asked for, its working folder and process id; no window.
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

std::wstring own_file() {
    std::vector<wchar_t> self(32768);
    DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    return std::wstring(self.data(), n);
}

std::string record() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    std::vector<wchar_t> cwd(GetCurrentDirectoryW(0, nullptr) + 1);
    DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
    std::string out = "command=[" + utf8(GetCommandLineW()) + "]\n";
    out += "uses_show_window=" + std::to_string((startup.dwFlags & STARTF_USESHOWWINDOW) ? 1 : 0) + "\n";
    out += "show=" + std::to_string(startup.wShowWindow) + "\n";
    out += "cwd=" + utf8(std::wstring(cwd.data(), length < cwd.size() ? length : 0)) + "\n";
    out += "pid=" + std::to_string(GetCurrentProcessId()) + "\n";
    return out;
}

bool append(const std::string& text) {
    HANDLE file = CreateFileW((own_file() + L".record").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == text.size();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return append(record() + "end\n") ? 0 : 1; }

#else
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

extern char** environ;

namespace {

std::string own_file() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
}

std::string record(int argc, char** argv) {
    std::string out = "argc=" + std::to_string(argc) + "\n";
    for (int i = 0; i < argc; ++i) out += "argv" + std::to_string(i) + "=" + argv[i] + "\n";
    out += "pid=" + std::to_string(getpid()) + "\n";
    out += "sid=" + std::to_string(getsid(0)) + "\n";
    out += "pgid=" + std::to_string(getpgid(0)) + "\n";
    char* cwd = getcwd(nullptr, 0);  // any length
    out += "cwd=" + std::string(cwd ? cwd : "") + "\n";
    free(cwd);
    std::string fds;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.' || std::atoi(e->d_name) == dirfd(d)) continue;
            fds += (fds.empty() ? "" : ",") + std::string(e->d_name);
        }
        closedir(d);
    }
    out += "fds=" + fds + "\n";
    for (char** e = environ; *e; ++e) out += std::string("env.") + *e + "\n";
    return out;
}

bool append(const std::string& self, const std::string& text) {
    int fd = open((self + ".record").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    std::string self = own_file();
    if (self.empty()) return 3;
    bool written = append(self, record(argc, argv) + "end\n");
    int hold = 0;
    if (std::ifstream in(self.substr(0, self.rfind('/')) + "/hold-seconds"); in >> hold && hold > 0)
        sleep(static_cast<unsigned>(hold < 30 ? hold : 30));
    return written ? 0 : 3;
}
#endif
