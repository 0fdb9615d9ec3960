// The partner list files as anyone who can write the share, or a partner's
// folder, may leave them: the LAN server's "CnfComputers.txt" and the
// "Cnf.txt" of a partner's folder, read by the LAN discovery; the same list
// as this computer adds its own line to it (the connection wizard), drops a
// partner's and changes its prefix in it; and the list in this computer's
// data folder, read by the peer-to-peer discovery. The input is the list,
// optionally followed by a line "%%cnf%%" and PC2's "Cnf.txt" (an input
// that starts with that line leaves the list out). Each reader runs on a
// fresh world: PC1's own folders, PC2's and PC3's on the share, a message
// waiting in each, a partner key for each.
//
// A reader may take or refuse what it reads, and the discovery may delete
// the folders of a computer that left the list, but never anything outside
// the share, and each ends: no error leaves it and nothing stays uncaught.
// A line this computer added is in the list afterwards.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

// Whether a line of the list begins so, its lines read as the lists'
// reader reads them: each ended by CR LF or CR, a lone LF kept in its line.
bool HasLine(const std::string& list, const std::string& start) {
  for (size_t at = 0; at < list.size();) {
    const size_t end = std::min(list.find('\r', at), list.size());
    if (end - at >= start.size() && list.compare(at, start.size(), start) == 0) return true;
    at = end + (list.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return false;
}

void Guarded(const char* what, const std::function<void()>& run) {
  try {
    run();
  } catch (const tov::Error& e) {
    std::fprintf(stderr, "fuzz: error %d left %s: %s\n", e.Number(), what,
                 e.Description().c_str());
    std::abort();
  }
}

void Discover(std::string_view list, std::string_view cnf, bool with_list, bool with_cnf) {
  World world;
  // Without a list the discovery makes one from the folders and their Cnf.txt.
  if (with_list) tov::os::testing::WriteFile(world.server / "CnfComputers.txt", list);
  if (with_cnf) tov::os::testing::WriteFile(world.server / "PC2" / "Cnf.txt", cnf);
  Guarded("the discovery", [&] {
    world.comps->GetCScomputersLAN();
    world.pc().loop().RunPending();
  });
  Require(fs::exists(world.outside), "nothing outside the share is deleted");
  Require(fs::is_directory(world.server), "the share's data folder stays");
  Require(fs::exists(world.pc().files().Resolve("C:\\")), "this computer's drive stays");
}

void Update(std::string_view list) {
  World world;
  const fs::path file = world.server / "CnfComputers.txt";
  tov::os::testing::WriteFile(file, list);
  world.g().geConnectMode = 0;
  Guarded("the wizard's line", [&] {
    std::string path = std::string(kServer) + "\\CnfComputers.txt", name = "PC1", friendly = "Me",
                prefix = "ME", id;
    int32_t on = 0;
    if (world.comps->AddCompToCnfFile(path, on, name, friendly, prefix, id))
      Require(HasLine(tov::os::testing::ReadFile(file), world.g().compIDthis + "=PC1#$"),
              "the line added is a line of the list");
  });
  auto pc2 = std::make_shared<tov::clsComputer>(world.g());
  pc2->ID("L002");
  pc2->Name("PC2");
  world.comps->Computers() = {pc2};
  tov::os::testing::WriteFile(file, list);
  Guarded("the removal", [&] { world.comps->DelCompFromCnfFile("L002"); });
  tov::os::testing::WriteFile(file, list);
  world.g().ownPrefix = "AB";
  Guarded("the prefix change", [&] { world.comps->ChangePrefixInCnfComputers(""); });
  world.pc().loop().RunPending();
  Require(fs::exists(world.outside), "nothing outside the share is deleted");
}

void DiscoverPeers(std::string_view list) {
  World world;
  constexpr const char* kData = "C:\\Tovimer_Data";
  world.g().gbCSmode = false;
  world.g().geConnectMode = 3;
  for (const char* machine : {"LAPTOP", "DESK"}) {
    const std::string key = world.Sub(machine[0] == 'L' ? "P001" : "P002");
    world.reg().SetStringValue(world.kHkcu, key, "MachineName", std::string("\\\\") + machine);
    world.reg().SetLongValue(world.kHkcu, key, "Login", 0);
    world.reg().SetStringValue(world.kHkcu, key, "PathToData",
                               std::string("\\\\") + machine + "\\Tovimer_Data\\PC1");
    fs::create_directories(world.Native(std::string(kData) + "\\" + machine));
  }
  tov::os::testing::WriteFile(world.Native(std::string(kData) + "\\CnfComputers.txt"), list);
  tov::clsComputers comps(world.g());
  comps.P2PdataPath(kData);
  Guarded("the peer-to-peer discovery", [&] {
    bool shown = false;
    comps.GetP2PComputers(shown);
    world.pc().loop().RunPending();
  });
  Require(fs::is_directory(world.Native(kData)), "the data folder stays");
  Require(fs::exists(world.outside), "nothing outside the data folder is deleted");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tov::fuzz::QuietFixtures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t mark = input.find(kCnfMark);
  const std::string_view list = input.substr(0, mark);
  const std::string_view cnf =
      mark == std::string_view::npos ? std::string_view() : input.substr(mark + kCnfMark.size());
  Discover(list, cnf, mark != 0, mark != std::string_view::npos);
  Update(list);
  DiscoverPeers(list);
  return 0;
}
