// Memory: what the program keeps resident. A canvas takes its pages from the
// system in one call; pages of code and constant data that will not be read
// again go back (see forget_pages in pages.h).
//
// What the platform forces: a page fault is dear on some machines (a virtual
// one can take over 10 us each), and the kernel maps a library's pages
// around each one it faults in, so a library touched once at start-up stays
// resident in blocks of 64 KB for the rest of the run unless handed back.
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "screens/x11/pages.h"

namespace screens::x11 {

Canvas fresh_canvas(Rect size) {
    Canvas canvas;
    const std::size_t count = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
    canvas.pixels.reserve(count);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(canvas.pixels.data());
    const std::uintptr_t first = (start + page - 1) & ~(page - 1), end = (start + count * sizeof(Pixel)) & ~(page - 1);
    // Where the kernel cannot (before Linux 5.14), the pages come as touched.
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
    canvas.pixels.resize(count);
    canvas.width = size.width;
    canvas.height = size.height;
    return canvas;
}

bool Room::take(std::size_t bytes) {
    give_back();
    void* at = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) return false;
    at_ = at;
    bytes_ = bytes;
    return true;
}

void Room::give_back() {
    if (at_) munmap(at_, bytes_);
    at_ = nullptr;
}

void forget_pages(const std::function<bool(std::string_view file)>& which, bool code) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    struct Wanted {
        const std::function<bool(std::string_view)>& which;
        bool code;
        std::uintptr_t page;
    } wanted{which, code, page};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            const auto& w = *static_cast<const Wanted*>(data);
            std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            if (!w.which(name.substr(name.rfind('/') + 1))) return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) || ((segment.p_flags & PF_X) && !w.code))
                    continue;
                std::uintptr_t first = (info->dlpi_addr + segment.p_vaddr + w.page - 1) & ~(w.page - 1);
                std::uintptr_t end = (info->dlpi_addr + segment.p_vaddr + segment.p_memsz) & ~(w.page - 1);
                // Never a page a writable segment shares: its data is the program's own.
                for (int j = 0; j < info->dlpi_phnum; ++j) {
                    const ElfW(Phdr)& other = info->dlpi_phdr[j];
                    if (other.p_type != PT_LOAD || !(other.p_flags & PF_W)) continue;
                    std::uintptr_t from = (info->dlpi_addr + other.p_vaddr) & ~(w.page - 1);
                    std::uintptr_t to = (info->dlpi_addr + other.p_vaddr + other.p_memsz + w.page - 1) & ~(w.page - 1);
                    if (from < end && to > first) end = std::max(first, std::min(end, from));
                }
                if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
            }
            return 0;
        },
        &wanted);
}

bool is_program(std::string_view file) { return file.empty(); }

void forget_start_up_libraries() {
    // The loop runs the C library, Xlib and XCB, FreeType and the C++
    // run-time; fontconfig (and expat) run in the font look-up's child
    // process only. The program itself and the kernel's vDSO are not
    // libraries.
    static constexpr std::string_view kept[] = {"libc.so", "libX11.so", "libxcb.so", "libfreetype.so",
                                                "libstdc++.so", "ld-linux", "linux-vdso", "linux-gate"};
    forget_pages(
        [](std::string_view file) {
            return !file.empty() &&
                   std::none_of(std::begin(kept), std::end(kept), [&](std::string_view k) { return file.starts_with(k); });
        },
        true);
}

}  // namespace screens::x11
