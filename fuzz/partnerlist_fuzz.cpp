// The partner list files of the LAN server through the LAN discovery: the
// server's "CnfComputers.txt" and the "Cnf.txt" of a partner's folder, as
// anyone who can write the share may leave them. The input is the list,
// optionally followed by a line "%%cnf%%" and PC2's "Cnf.txt" (an input
// that starts with that line leaves the list out). PC1 runs the
// discovery on a fresh world each time: its own folders, PC2's and PC3's on
// the share, a message waiting in each, a partner key for each.
//
// The discovery may take or refuse what it reads, and may delete the folders
// of a computer that left the list, but never anything outside the share,
// and it ends: no error leaves it and nothing stays uncaught.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/computers/Computers_testing.h"
#include "engine/computers/clsComputers.h"
#include "fuzz/FuzzFixture.h"
#include "platform/core/Error.h"
#include "platform/os/Machine_testing.h"

namespace {

namespace fs = std::filesystem;
using tov::fuzz::Require;

constexpr std::string_view kCnfMark = "\n%%cnf%%\n";
constexpr const char* kServer = "\\\\SERVER\\ToviServer";

struct World : tov::testing::ComputersWorld {
  World() {
    for (const char* a : {"PC1", "PC2", "PC3"})
      for (const char* b : {"PC1", "PC2", "PC3"})
        fs::create_directories(std::string(a) == b ? server / a : server / a / b);
    tov::os::testing::WriteFile(server / "PC2" / "PC1" / "000001.txt", "SYNBEG#$\r\n");
    tov::os::testing::WriteFile(server / "PC3" / "PC1" / "000001.txt", "SYNBEG#$\r\n");
    tov::os::testing::WriteFile(outside, "not the share's");
    lan.AddHost("SERVER").Guest(true);
    g().goManager = services.NewManager(g());
    g().gofldmon = services.NewFolderMonitor(g());
    g().gbInitReady = true;
    for (const char* id : {"L002", "L003"}) {
      reg().SetStringValue(kHkcu, Sub(id), "MachineName",
                           std::string("\\\\PC") + (id[3] == '2' ? "2" : "3"));
      reg().SetLongValue(kHkcu, Sub(id), "ConnectMode", 0);
    }
    comps = std::make_unique<tov::clsComputers>(g());
    comps->CSsrvName("SERVER");
    comps->CSsrvPath(kServer);
    comps->CSlocalPath("C:\\Queue");
  }

  const fs::path server = tmp.path() / "server";
  const fs::path outside = tmp.path() / "outside" / "keep.txt";
  tov::testing::FakeServices services;
  std::unique_ptr<tov::clsComputers> comps;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tov::fuzz::QuietFixtures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t mark = input.find(kCnfMark);
  World world;
  // Without a list the discovery makes one from the folders and their Cnf.txt.
  if (mark != 0)
    tov::os::testing::WriteFile(world.server / "CnfComputers.txt", input.substr(0, mark));
  if (mark != std::string_view::npos)
    tov::os::testing::WriteFile(world.server / "PC2" / "Cnf.txt",
                                input.substr(mark + kCnfMark.size()));
  try {
    world.comps->GetCScomputersLAN();
    world.pc().loop().RunPending();
  } catch (const tov::Error& e) {
    std::fprintf(stderr, "fuzz: error %d left the discovery: %s\n", e.Number(),
                 e.Description().c_str());
    std::abort();
  }
  Require(fs::exists(world.outside), "nothing outside the share is deleted");
  Require(fs::is_directory(world.server), "the share's data folder stays");
  Require(fs::exists(world.pc().files().Resolve("C:\\")), "this computer's drive stays");
  return 0;
}
