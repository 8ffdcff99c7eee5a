#!/usr/bin/env python3
"""The core is standard C++ only: every symbol its archive needs from outside
is the C++ run-time's or ISO C's. A call to POSIX, X11, FreeType or any other
platform library fails here, named, even where the C library would link it.

Usage: core_symbols.py NM ARCHIVE"""
import subprocess
import sys

# ISO C's functions, and what the compiler's own run-time provides.
C_AND_RUN_TIME = {
    "_GLOBAL_OFFSET_TABLE_", "_Unwind_Resume", "__dso_handle", "__stack_chk_fail", "__gxx_personality_v0",
    "__cxa_allocate_exception", "__cxa_begin_catch", "__cxa_end_catch", "__cxa_free_exception",
    "__cxa_guard_abort", "__cxa_guard_acquire", "__cxa_guard_release", "__cxa_pure_virtual", "__cxa_rethrow",
    "__cxa_throw", "__cxa_atexit", "__tls_get_addr",
    "abort", "abs", "atof", "atoi", "atol", "bsearch", "calloc", "exit", "fclose", "fflush", "fopen", "fprintf",
    "fputc", "fputs", "fread", "free", "fwrite", "getenv", "isalnum", "isalpha", "isdigit", "isspace", "malloc",
    "memchr", "memcmp", "memcpy", "memmove", "memset", "printf", "putc", "puts", "qsort", "realloc", "snprintf",
    "sprintf", "strchr", "strcmp", "strcpy", "strlen", "strncmp", "strncpy", "strrchr", "strstr", "strtod",
    "strtof", "strtol", "strtoul", "tolower", "toupper", "vsnprintf",
    "ceil", "ceilf", "floor", "floorf", "lround", "lroundf", "pow", "powf", "round", "roundf", "sqrt", "sqrtf",
}
# Demangled names from the C++ standard library and its ABI.
CXX_PREFIXES = ("std::", "__gnu_cxx::", "__cxxabiv1::", "operator new", "operator delete",
                "typeinfo for std::", "typeinfo for __cxxabiv1::", "vtable for std::", "vtable for __cxxabiv1::",
                "VTT for std::", "guard variable for std::")


def symbols(nm, archive, *flags):
    out = subprocess.run([nm, *flags, archive], check=True, capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.strip() and not line.endswith(":")}


def main():
    nm, archive = sys.argv[1], sys.argv[2]
    needed = symbols(nm, archive, "--undefined-only") - symbols(nm, archive, "--defined-only")
    mangled = sorted(s for s in needed if s.startswith("_Z"))
    names = subprocess.run(["c++filt"], input="\n".join(mangled), check=True, capture_output=True,
                           text=True).stdout.splitlines() if mangled else []
    foreign = sorted(s for s in needed if not s.startswith("_Z") and s not in C_AND_RUN_TIME)
    foreign += sorted(n for n in names if not n.startswith(CXX_PREFIXES))
    if foreign:
        print("the core needs what is not standard C++:\n  " + "\n  ".join(foreign))
        return 1
    print(f"the core needs {len(needed)} symbols, all the C++ run-time's or ISO C's")
    return 0


if __name__ == "__main__":
    sys.exit(main())
