/*
 * Checks how Library maps a DLL name to a file, which error number and text each failure gives,
 * and that a bound library outlives its Library object. The fixture gives each test a folder of
 * its own, which stays empty, gets a text file or gets a loadable copy of SQLite. ExpectError then
 * asks for an entry, which starts the load on first use, and compares the Error raised.
 */
#include "platform/os/Library.h"

#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/Error.h"

namespace tov::os {
namespace {

namespace fs = std::filesystem;

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart and the test name keeps the tests of one run apart.
    folder_ = fs::temp_directory_path() /
              ("tov-library-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A private copy of SQLite, a library with plain C entry points, under the
  // name the system would ask for as "sqlite3.dll".
  fs::path CopySqliteAs(const std::string& fileName) const {
    Dl_info info{};
    // dladdr finds the loaded object that contains the address of sqlite3_libversion, so dli_fname
    // is the file to copy.
    EXPECT_NE(dladdr(reinterpret_cast<void*>(&sqlite3_libversion), &info), 0);
    const fs::path copy = folder_ / fileName;
    fs::copy_file(info.dli_fname, copy);
    return copy;
  }

  fs::path folder_;
};

void ExpectError(Library& library, const std::string& entry, int32_t number,
                 const std::string& description) {
  try {
    library.Entry(entry);
    ADD_FAILURE() << "no error for " << entry;
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), number);
    EXPECT_EQ(e.Description(), description);
  }
}

TEST_F(LibraryTest, DefaultsToTheProgramFolder) {
  const Library library("ciphlet.dll");
  EXPECT_EQ(library.Path(), fs::read_symlink("/proc/self/exe").parent_path() / "libciphlet.so");
  // The suffix matches in either case, while the rest of the name keeps its own: "Other.DLL" loses
  // four characters and becomes "libOther.so".
  EXPECT_EQ(Library("Other.DLL", "/x").Path(), fs::path("/x/libOther.so"));
}

TEST_F(LibraryTest, MissingLibraryIsFileNotFound) {
  Library library("ciphlet.dll", folder_);
  ExpectError(library, "InitKey", err::kFileNotFound, "File not found: ciphlet.dll");
  // A relative folder never falls back on the loader's search path.
  Library relative("ciphlet.dll", "bin");
  ExpectError(relative, "InitKey", err::kFileNotFound, "File not found: ciphlet.dll");
}

TEST_F(LibraryTest, UnloadableFileIsErrorInLoading) {
  { std::ofstream(folder_ / "libciphlet.so") << "not a library"; }
  // A regular file passes the existence check, so it is dlopen that fails here, giving 48 rather
  // than the file-not-found number.
  Library library("ciphlet.dll", folder_);
  ExpectError(library, "InitKey", 48, "Error in loading DLL");
}

TEST_F(LibraryTest, BindsEntriesByNameAndStaysLoaded) {
  const fs::path copy = CopySqliteAs("libsqlite3.so");
  {
    Library library("sqlite3.dll", folder_);
    auto* version = library.Function<const char*()>("sqlite3_libversion");
    EXPECT_STREQ(version(), sqlite3_libversion());
    ExpectError(library, "InitKey", err::kDllEntryPoint,
                "Can't find DLL entry point InitKey in sqlite3.dll");
  }
  // RTLD_NOLOAD gives a handle only for a library that is already mapped, so a non-null result
  // after the Library's scope has closed shows that it stayed. The dlclose below balances this
  // extra handle.
  void* still = dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(still, nullptr);
  if (still != nullptr) dlclose(still);
}

}  // namespace
}  // namespace tov::os
