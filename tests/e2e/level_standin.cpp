// A stand-in level program for the launcher's tests. A script cannot do this
// job: the kernel replaces a script's argument zero with its path.
//
// It appends one record to "<its own file>.record" beside itself: its
// arguments, process and session ids, its working folder and the descriptors
// it was given. If a file "hold-seconds" lies beside it, it then stays alive
// that long, so a test can see that nobody waited for it.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return 3;
    std::string self(exe, static_cast<std::size_t>(n));
    std::string dir = self.substr(0, self.rfind('/'));

    std::string record = "argc=" + std::to_string(argc) + "\n";
    for (int i = 0; i < argc; ++i) record += "argv" + std::to_string(i) + "=" + argv[i] + "\n";
    record += "pid=" + std::to_string(getpid()) + "\n";
    record += "sid=" + std::to_string(getsid(0)) + "\n";
    record += "pgid=" + std::to_string(getpgid(0)) + "\n";
    char* cwd = getcwd(nullptr, 0);  // any length
    record += "cwd=" + std::string(cwd ? cwd : "") + "\n";
    free(cwd);
    std::string fds;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.' || std::atoi(e->d_name) == dirfd(d)) continue;
            fds += (fds.empty() ? "" : ",") + std::string(e->d_name);
        }
        closedir(d);
    }
    record += "fds=" + fds + "\n";
    for (char** e = environ; *e; ++e) record += std::string("env.") + *e + "\n";
    record += "end\n";

    // One write in append mode, so launches that race still give whole records.
    int fd = open((self + ".record").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return 3;
    bool written = write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    close(fd);

    int hold = 0;
    if (std::ifstream in(dir + "/hold-seconds"); in >> hold && hold > 0) sleep(static_cast<unsigned>(hold < 30 ? hold : 30));
    return written ? 0 : 3;
}
