// A shared library opened at run time by its soname, never linked: the
// programs map SDL, libdbus, FreeType and fontconfig only when they need
// them. Each user lists the functions it calls in a table; a library that is
// not there, or lacks one of them, is one message naming what is missing.
#pragma once

#include <initializer_list>
#include <string>
#include <type_traits>

namespace screens {

// One function of a table: its name in the library, and the pointer that
// takes its address.
class LibraryFunction {
public:
    template <typename Function>
        requires std::is_function_v<Function>
    LibraryFunction(const char* name, Function*& pointer)
        : name_(name), pointer_(&pointer), set_([](void* to, void* address) {
              *static_cast<Function**>(to) = reinterpret_cast<Function*>(address);
          }) {}

    const char* name() const { return name_; }
    void set(void* address) const { set_(pointer_, address); }

private:
    const char* name_;
    void* pointer_;
    void (*set_)(void* to, void* address);
};

struct LibraryLoad {
    bool loaded = false;
    // Why not: the library and the loader's reason, or the first function of
    // the table it lacks.
    std::string error;
};

// Opens soname, or finds it opened already, and points every function of
// the table at the library's. The library is opened at the first call for
// its soname in the process, from any thread; later calls find that one
// again, or its failure, and open nothing (a library installed since is
// not looked for). Where it fails, the table's pointers are not to be used.
LibraryLoad load_library(const char* soname, std::initializer_list<LibraryFunction> functions);

}  // namespace screens
