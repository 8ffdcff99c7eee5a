/*
 * Opens each soname once per process under a mutex and fills a table of function pointers from it.
 * The map keeps the handle or the failure text, so later calls repeat the first outcome.
 */
#include "screens/posix/run_time_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace screens {

namespace {

struct Opened {
    void* handle = nullptr;
    std::string error;  // why it did not open
};

}  // namespace

LibraryLoad load_library(const char* soname, std::initializer_list<LibraryFunction> functions) {
    static std::mutex mutex;
    static std::map<std::string, Opened, std::less<>> opened;
    std::lock_guard lock(mutex);
    auto [at, first] = opened.try_emplace(soname);
    Opened& library = at->second;
    if (first) {
        // Local: its symbols are for the table alone, not for libraries
        // loaded after it.
        library.handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!library.handle) {
            // dlerror can return null, so a fallback reason is used.
            const char* reason = dlerror();
            library.error = std::string(soname) + " is not there (" + (reason ? reason : "no reason given") + ")";
        }
    }
    if (!library.handle) return {.loaded = false, .error = library.error};
    for (const LibraryFunction& function : functions) {
        void* address = dlsym(library.handle, function.name());
        // Stops at the first missing name; pointers earlier in the table are already set.
        if (!address) return {.loaded = false, .error = std::string(soname) + " lacks " + function.name()};
        function.set(address);
    }
    return {.loaded = true};
}

}  // namespace screens
