// Paths and names from outside: drive paths resolve inside their drive, a
// joined outside name stays one entry of its folder, and names fold and match
// consistently.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/os/FileSystem.h"

namespace {

namespace fs = std::filesystem;
using namespace tov;

// An abort counts as a crash, so the fuzzer keeps the input; a thrown Error would be swallowed by
// the handlers below.
void Require(bool holds) {
  if (!holds) std::abort();
}

fs::path MakeDrive() {
  std::string pattern = (fs::temp_directory_path() / "tov-path-fuzz-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so after this call pattern holds the name of the new
  // folder.
  Require(::mkdtemp(pattern.data()) != nullptr);
  const fs::path root = pattern;
  fs::create_directories(root / "Data" / "Sub");
  fs::create_directories(root / "data2");
  fs::create_directory_symlink(root / "Data", root / "Link");
  return root;
}

bool Inside(const fs::path& native, const fs::path& folder) {
  const std::string n = native.lexically_normal().string();
  const std::string f = folder.lexically_normal().string();
  // The added slash keeps siblings out: with folder /tmp/a, the path /tmp/ab shares the prefix but
  // does not start with /tmp/a/.
  return n == f || n.starts_with(f.back() == '/' ? f : f + "/");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path root = MakeDrive();
  static const os::FileSystem files(os::FileSystem::Options{.drives = {{'C', root}}});

  const std::string input(reinterpret_cast<const char*>(data), size);
  try {
    Require(Inside(files.Resolve("C:\\" + input), root));
  } catch (const Error&) {
  }
  try {
    const std::string joined = os::JoinName("C:\\Data", input);
    fs::path native;
    try {
      native = files.Resolve(joined);
    } catch (const Error&) {
      return 0;  // a name no Windows file may have
    }
    // Stricter than Inside: a separator let through, as in Sub/x, would make the parent Data/Sub
    // and fail here.
    Require(native.parent_path() == root / "Data");
  } catch (const Error&) {
  }

  const std::string folded = os::text::Fold(input);
  Require(os::text::Fold(folded) == folded);
  // Sorting needs a strict order, in which nothing comes before itself.
  Require(!os::ListingLess(input, input));
  if (input.find_first_of("*?") == std::string::npos) Require(os::MatchesPattern(input, input));
  return 0;
}
