/*
 * Tests load_library, which opens a shared library by path and fills a table of name and
 * function-pointer pairs, returning a LibraryLoad with a loaded flag and an error text.
 * LOADED_LIBRARY is the path of a fixture library built from tests/fixtures/loaded_library.cpp.
 * The cases cover a full fill, a missing library, a missing function, and a library that appears
 * only after a failed load.
 */
#include "screens/posix/run_time_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

// LOADED_LIBRARY: tests/fixtures/loaded_library.cpp, built as a shared library.

namespace {

using screens::load_library;
using screens::LibraryLoad;

using Answer = int();

TEST(RunTimeLibrary, FillsTheTableFromTheLibrary) {
    Answer* answer = nullptr;
    // The test reads answer back afterwards, so a successful load must write the looked-up address
    // into the variable named in the table.
    LibraryLoad load = load_library(LOADED_LIBRARY, {{"fixture_answer", answer}});
    ASSERT_TRUE(load.loaded) << load.error;
    EXPECT_EQ(load.error, "");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    // A second table from the same library: the same function.
    Answer* again = nullptr;
    // A second load of the same path still reports success and gives back the same address.
    ASSERT_TRUE(load_library(LOADED_LIBRARY, {{"fixture_answer", again}}).loaded);
    EXPECT_EQ(again, answer);
}

TEST(RunTimeLibrary, NamesALibraryThatIsNotThere) {
    Answer* answer = nullptr;
    LibraryLoad load = load_library("libtovik-no-such-library.so.1", {{"fixture_answer", answer}});
    EXPECT_FALSE(load.loaded);
    // Ours, then the loader's reason.
    EXPECT_EQ(load.error.rfind("libtovik-no-such-library.so.1 is not there (", 0), 0u) << load.error;
    // Only a fragment of the loader's own reason is checked.
    EXPECT_NE(load.error.find("cannot open shared object file"), std::string::npos) << load.error;
}

TEST(RunTimeLibrary, NamesTheFirstFunctionItLacks) {
    Answer* answer = nullptr;
    Answer* absent = nullptr;
    // fixture_absent is listed before fixture_gone, so the error names fixture_absent.
    LibraryLoad load = load_library(
        LOADED_LIBRARY, {{"fixture_answer", answer}, {"fixture_absent", absent}, {"fixture_gone", absent}});
    EXPECT_FALSE(load.loaded);
    EXPECT_EQ(load.error, std::string(LOADED_LIBRARY) + " lacks fixture_absent");
    EXPECT_EQ(absent, nullptr);
}

// A library is opened at most once: one that was not there is not looked
// for again, even once it is.
TEST(RunTimeLibrary, OpensALibraryOnce) {
    namespace fs = std::filesystem;
    // The process id keeps folders of separate test runs apart.
    const fs::path folder = fs::temp_directory_path() / ("run_time_library_test." + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string later = (folder / "libtovik-later.so").string();

    Answer* answer = nullptr;
    LibraryLoad first = load_library(later.c_str(), {{"fixture_answer", answer}});
    ASSERT_FALSE(first.loaded);

    // The library now exists at that path, yet the second load repeats the first error and leaves
    // answer null.
    fs::copy_file(LOADED_LIBRARY, later);
    LibraryLoad second = load_library(later.c_str(), {{"fixture_answer", answer}});
    EXPECT_FALSE(second.loaded);
    EXPECT_EQ(second.error, first.error);
    EXPECT_EQ(answer, nullptr);
    fs::remove_all(folder);
}

}  // namespace
