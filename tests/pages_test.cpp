// Handing pages back (the Linux host's forget_pages): only pages that the file
// gives back as they were go, never the program's own data, and they do go.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>

#include "screens/x11/pages.h"

namespace screens::x11 {
namespace {

int changed_at_run_time = 42;                   // writable data
const char* const relocated = "still pointing";  // a constant the loader relocates
const std::string_view table[] = {"a", "b"};    // constants that point at constants

long resident_file_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssFile:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

TEST(ForgetPages, TheProgramsDataStaysWhileItsCodeAndConstantsGoBack) {
    changed_at_run_time = 43;
    const long before = resident_file_kb();
    forget_pages(is_program, true);
    const long after = resident_file_kb();
    EXPECT_EQ(changed_at_run_time, 43);
    EXPECT_STREQ(relocated, "still pointing");
    EXPECT_EQ(table[1], "b");
    EXPECT_LT(after, before - 64) << "nothing of the test program's code went back";
    // Code that runs again comes back from the file.
    forget_pages(is_program, true);
    changed_at_run_time += 1;
    EXPECT_EQ(changed_at_run_time, 44);
}

TEST(ForgetPages, OnlyTheObjectsPickedByName) {
    const long before = resident_file_kb();
    forget_pages([](std::string_view file) { return file == "no-such-library.so"; }, true);
    EXPECT_GE(resident_file_kb(), before - 16);  // what the call itself let go, at most
}

}  // namespace
}  // namespace screens::x11
