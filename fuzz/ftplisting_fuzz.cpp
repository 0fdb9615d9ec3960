// Lines of an FTP server's folder listing, as the FTP helpers read them to
// tell folders from files and the FTP component takes each line's name and
// size for its records: a line the server sends may hold anything. The
// input is a listing, cut into lines as the transfer cuts it (LF, a CR
// before it dropped). A name taken from a line is a part of that line with
// no line break or blank in it, and the same line reads the same way again;
// the component's name is the end of its line.
//
// The recursive delete of a folder from its listing is left out: the names
// it may walk into are checked there.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/computers/Computers_testing.h"
#include "engine/ftp/clsFTPutils.h"
#include "fuzz/FuzzFixture.h"
#include "platform/ftp/Ftpx.h"

namespace {

using tov::fuzz::Require;

bool Clean(const std::string& name) { return name.find_first_of("\n ") == std::string::npos; }

struct World : tov::testing::ComputersWorld {
  World() : utils(g()) { utils.UseStandardLogger(false); }
  tov::clsFTPutils utils;
};

// Never destroyed: at exit the libraries' own statics may be gone first.
World* world = nullptr;

void Line(const std::string& line) {
  std::string as_folder = line;
  if (tov::clsFTPutils::IsDirectory(as_folder)) {
    Require(line.find(as_folder) != std::string::npos, "a folder name comes from its line");
    Require(Clean(as_folder), "a folder name holds no break or blank");
    std::string again = line;
    Require(tov::clsFTPutils::IsDirectory(again) && again == as_folder, "a line reads alike");
  } else {
    Require(as_folder == line, "a line that is no folder stays as it was");
  }
  Require(line.ends_with(tov::os::ftp::ListingName(line)), "the component's name ends its line");
  Require(tov::os::ftp::ListingSize(line) >= 0, "a size is never negative");
  std::string as_file = line;
  if (world->utils.IsFile(as_file)) {
    Require(line.find(as_file) != std::string::npos, "a file name comes from its line");
    Require(Clean(as_file), "a file name holds no break or blank");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tov::fuzz::QuietFixtures();
  world = new World;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view listing(reinterpret_cast<const char*>(data), size);
  for (size_t at = 0; at <= listing.size();) {
    size_t end = listing.find('\n', at);
    if (end == std::string_view::npos) end = listing.size();
    std::string line(listing.substr(at, end - at));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) Line(line);
    at = end + 1;
  }
  return 0;
}
