// An archive of the FTP transfer's zip mode as it comes from the server,
// unpacked as the transfer unpacks it: into a staging folder of its own
// under the zip folder's "temp", with the zip password. An archive is taken
// whole or refused whole: a refusal raises one of the numbers Unzip names
// and leaves no file in the staging folder; what is taken is the plain file
// names it reports, each once, and nothing else. What was taken, packed
// again by the transfer's own packer, unpacks to the same files.
//
// TOVIMER_FUZZ_SEEDS=<folder> writes archives of message files as the
// transfer packs them into the folder and ends: the seed corpus.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/FuzzFixture.h"
#include "platform/core/Error.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Machine_testing.h"
#include "platform/zip/Zip.h"

namespace {

namespace fs = std::filesystem;
namespace zip = tov::os::zip;
using tov::fuzz::Require;

constexpr const char* kPassword = "Secret1";
constexpr const char* kArchive = "C:\\IN\\Zip\\000001.zip";
constexpr const char* kStaging = "C:\\IN\\Zip\\temp\\.files.000001.zip";
constexpr const char* kRepacked = "C:\\IN\\Zip\\000002.zip";
constexpr const char* kAgain = "C:\\IN\\Zip\\temp\\.files.000002.zip";

struct World {
  World() : files(tov::os::FileSystem::Options{.drives = {{'C', tmp.path()}}}) {
    fs::create_directories(tmp.path() / "IN" / "Zip" / "temp");
  }

  fs::path Native(std::string_view path) const { return files.Resolve(path); }

  // Every entry of a folder, hidden ones too, by name with its content.
  std::map<std::string, std::string> Contents(std::string_view folder) const {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Native(folder), ec))
      out[entry.path().filename().string()] =
          entry.is_regular_file() ? tov::os::testing::ReadFile(entry.path()) : "<not a file>";
    return out;
  }

  void Clear() {
    for (const char* path : {kArchive, kRepacked}) fs::remove(Native(path));
    for (const char* path : {kStaging, kAgain}) fs::remove_all(Native(path));
  }

  void Run(std::string_view archive) {
    Clear();
    tov::os::testing::WriteFile(Native(kArchive), archive);
    zip::Unpacked got;
    try {
      got = zip::Unzip(files, kArchive, kStaging, kPassword);
    } catch (const tov::Error& e) {
      const int32_t n = e.Number();
      if (n != zip::kArchiveRefused)
        std::fprintf(stderr, "fuzz: error %d %s\n", n, e.Description().c_str());
      Require(n == zip::kArchiveRefused || n == tov::err::kFileExists ||
                  n == tov::err::kPathFileAccess,
              "a refused archive raises one of the numbers of the unpacker");
      Require(Contents(kStaging).empty(), "a refused archive leaves nothing behind");
      return;
    }
    const std::map<std::string, std::string> taken = Contents(kStaging);
    std::set<std::string> names;
    for (const std::string& name : got.names) {
      Require(names.insert(name).second, "each name is unpacked once");
      Require(taken.count(name) == 1, "each name reported is a file of the folder");
      bool plain = true;
      try {
        tov::os::JoinName(kStaging, name);
      } catch (const tov::Error&) {
        plain = false;
      }
      Require(plain, "each name is a plain file name");
    }
    Require(taken.size() == names.size(), "nothing but the names reported is left");
    if (names.empty()) return;

    // The hidden ones the packer leaves where they are.
    std::map<std::string, std::string> packed;
    for (const auto& [name, content] : taken)
      if (!name.starts_with(".")) packed[name] = content;
    if (packed.empty()) return;
    Require(zip::ZipAndRemove(files, kStaging, kRepacked, kPassword) ==
                static_cast<int32_t>(packed.size()),
            "every plain file is packed");
    const zip::Unpacked again = zip::Unzip(files, kRepacked, kAgain, kPassword);
    Require(again.skipped.empty(), "a packed name unpacks again");
    Require(Contents(kAgain) == packed, "a packed archive unpacks to the same files");
  }

  // Archives of a partner's message files, as the transfer packs them.
  void WriteSeeds(const fs::path& to) {
    fs::create_directories(to);
    const fs::path out = tmp.path() / "OUT";
    const std::map<std::string, std::map<std::string, std::string>> seeds = {
        {"seed1", {{"000001.txt", "SYNBEG#$START SYNC PROCESS\r\n"}}},
        {"seed2",
         {{"000001.txt",
           "APPDEL#$PCA_000003#%Personal Folders0#$Calendar1#*PCA0001#%3/1/2024 9:00:03 AM\r\n"},
          {"000002.txt",
           "APPNEW#$SYN#$PCA_000004#$A#$-#$600#%3/1/2024 9:00:02 AM#%4/1/2024#$4/2/2024#$#$"
           "Bank holiday#%Personal Folders0#$Calendar1#*PCA0001#% #%0#%3/1/2024 9:00:00 AM#%"
           "False#%-#%#%-#%-#%0#%4/1/20244/2/2024Bank holiday\r\nSubject #$# Bank holiday\r\n"
           "AllDayEvent #$# 1\r\nStart #$# 4/1/2024\r\nEnd #$# 4/2/2024\r\n"},
          {"000002.msg",
           "TOVMSG 1\nclass \"IPM.Appointment\"\nprop 0x0037 0x001E \"Bank holiday\"\n"}}},
        {"seed3",
         {{"000007.txt", "CMPBEG#$START FOLDER COMPARE PROCESS\r\n"},
          {"z_PCA0001.txt", "all sync msgs ready"},
          {"000008.txt", std::string(3000, 'x')}}},
    };
    int n = 0;
    for (const auto& [seed, entries] : seeds) {
      fs::create_directories(out);
      for (const auto& [name, content] : entries)
        tov::os::testing::WriteFile(out / name, content);
      const std::string archive = "C:\\seed" + std::to_string(++n) + ".zip";
      zip::ZipAndRemove(files, "C:\\OUT", archive, kPassword);
      fs::copy_file(Native(archive), to / seed, fs::copy_options::overwrite_existing);
    }
    std::printf("fuzz: %d seeds written to %s\n", n, to.c_str());
  }

  tov::os::testing::TempDir tmp;
  tov::os::FileSystem files;
};

// Never destroyed: at exit the libraries' own statics may be gone first.
World* world = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  world = new World;
  if (const char* seeds = std::getenv("TOVIMER_FUZZ_SEEDS")) {
    world->WriteSeeds(seeds);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  world->Run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
