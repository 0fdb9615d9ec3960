// An item file (".msg") as a partner leaves it beside a message, through the
// store's import and save. A file the import refuses raises 0x8004011B and
// leaves the item as it was; one it takes saves, and the saved file imported
// into another item saves to the same bytes again: nothing is lost or
// changed on the next journey.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/FuzzFixture.h"
#include "platform/core/Error.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/os/Machine_testing.h"

namespace {

namespace fs = std::filesystem;
using tov::fuzz::Require;

// Items made before the world is made anew.
constexpr int kFilesPerWorld = 2000;

struct World {
  World()
      : machine(lan.AddMachine({.name = "PC1", .zone = "Europe/Berlin"})),
        w(machine),
        s(w.StandardProfile()),
        dir(machine.files().Resolve("C:\\")) {
    fs::create_directories(dir);
  }

  // A new item of the folder's kind, saved as a person leaves it.
  tov::ol::mapi::Message Target(const tov::ol::mapi::Folder& folder, int32_t kind) {
    return w.NewItem(folder, kind).Set("Subject", "Keep").Save();
  }

  // 0 when taken, else the error the import raised.
  static int32_t Import(const tov::ol::mapi::Message& item, const std::string& path) {
    try {
      item.Import(path, tov::ol::ItemBase::kSaveAsMsg);
      return 0;
    } catch (const tov::Error& e) {
      return e.Number();
    }
  }

  std::string SaveAs(const tov::ol::mapi::Message& item, const std::string& name) {
    item.SaveAs("C:\\" + name, tov::ol::ItemBase::kSaveAsMsg);
    return tov::os::testing::ReadFile(dir / name);
  }

  void Run(std::string_view text) {
    ++files;
    const bool task = text.find("IPM.Task") != std::string_view::npos;
    const tov::ol::mapi::Folder first = task ? s.tasks : s.calendar;
    const tov::ol::mapi::Folder second = task ? s.tasks : s.archiveCalendar;
    const int32_t kind = task ? 3 : 1;

    tov::os::testing::WriteFile(dir / "in.msg", text);
    const tov::ol::mapi::Message item = Target(first, kind);
    const int32_t refused = Import(item, "C:\\in.msg");
    if (refused != 0) {
      Require(refused == tov::ol::hr::kCorruptData, "a refused file raises 0x8004011B");
      Require(item.Subject() == "Keep" && !item.live()->dirty(), "a refused file changes nothing");
      item.Delete();
      return;
    }
    item.Save();
    const std::string saved = SaveAs(item, "once.msg");

    const tov::ol::mapi::Message copy = Target(second, kind);
    Require(Import(copy, "C:\\once.msg") == 0, "a saved file imports again");
    copy.Save();
    const std::string again = SaveAs(copy, "twice.msg");
    if (again != saved) {
      std::fprintf(stderr, "fuzz: saved once:\n%s\nsaved again:\n%s\n", saved.c_str(),
                   again.c_str());
      std::abort();
    }
    item.Delete();
    copy.Delete();
  }

  tov::os::testing::TempDir tmp;
  tov::os::testing::Lan lan{tmp.path()};
  tov::os::Machine& machine;
  tov::ol::testing::OutlookWorld w;
  tov::ol::testing::Standard s;
  fs::path dir;
  int files = 0;
};

// Never destroyed: at exit the libraries' own statics may be gone first.
World* world = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tov::fuzz::QuietFixtures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (world != nullptr && world->files >= kFilesPerWorld) {
    delete world;
    world = nullptr;
  }
  if (world == nullptr) world = new World;
  world->Run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
